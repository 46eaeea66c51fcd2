// The writing assistant as the rest of the page sees it: the exchange that freezes what may leave the
// device and applies kept edits, and the review of a proposal.
export {
  ASSISTANCE_TASKS,
  CARD_LIMIT,
  DISCLOSED_LIMIT,
  INSTRUCTION_LIMIT,
  OBSERVATION_KINDS,
  OBSERVATION_LIMIT,
  OBSERVATION_TEXT_LIMIT,
  PART_TEXT_LIMIT,
  PROPOSAL_EDIT_LIMIT,
  PROPOSAL_REPLACEMENT_LIMIT,
  PROPOSAL_TOTAL_LIMIT,
  SELECTION_LIMIT,
  AssistanceExchange,
  type AssistanceEdit,
  type AssistanceLanguage,
  type AssistanceObservation,
  type AssistancePart,
  type AssistanceProposal,
  type AssistanceRequest,
  type AssistanceSelection,
  type AssistanceTask,
  type CardPart,
  type ObservationKind,
  type ScenePart,
} from './AssistanceExchange';
export { ProposalReview, type ProposalReviewProps } from './ProposalReview';
export { REVIEW_TEXTS, type ReviewTexts } from './reviewCopy';
export { isFilledText, isText } from './text';
export {
  AUTHORIZATION_URL,
  AssistanceConnector,
  AssistanceHostClient,
  NativeAssistanceHostClient,
  PROVIDER,
  type AssistanceModel,
  type AssistancePhase,
  type AssistanceProfile,
  type AssistanceRetention,
  type ConnectionMetadata,
} from './hostClient';
export { AssistanceConnectionFlows, chooseAssistanceClient, type AssistanceConnection } from './connectionFlows';
