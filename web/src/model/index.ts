// The model as the rest of the page sees it: the Library and its Writer, the read model of a work, and
// the operations through which every change to a work is made. Nothing here hands out the document's
// layout; a write the interface needs is an operation of its own.
export {
  Library,
  type BookChoice,
  type ContinuityPresence,
  type ContinuitySession,
  type ContinuityStarter,
  type LibraryOptions,
  type PairingReceiver,
  type PendingFork,
} from './library';
export {
  applyRemoteUpdate,
  checkReceivedWork,
  checkRemoteUpdate,
  trialMergeCopy,
  type ReceivedWork,
  type TrialCounts,
} from './remote-update';
export { Writer, type EditResult, type SaveState, type VersionReading, type WriterJournal } from './writer';
export type { CatalogEntry } from './catalog';
export type { VersionKind } from './journal';
export { sampleInstaller, type SampleHost, type SampleInstaller } from './samples/install';
export { countWords } from './manuscript';
export {
  REPLACEMENT_TEXT_LIMIT,
  EDIT_COUNT_LIMIT,
  GraphemeBoundaries,
  widenToGraphemes,
  type ProposedEdit,
} from './proposed-edits';
export { SEARCH_QUERY_LIMIT } from './search/matcher';
export {
  SEARCH_PAGE_LIMIT,
  SEARCH_PAGE_SIZE,
  searchWork,
  type SearchCursor,
  type SearchItem,
  type SearchPage,
  type SearchPort,
  type SearchServices,
} from './search/searchWork';
export { createWordTally, type WordFigures, type WordTally } from './word-tally';
export {
  REFERENCE_KINDS,
  TITLE_LIMIT,
  compareIds,
  chapterDisplayTitle,
  groupChaptersBySeason,
  plainChapterTitle,
  readReferences,
  type ReferenceCard,
  type ReferenceKind,
  type SceneView,
  type SeasonGroup,
  type StructureKind,
  type WorkDocument,
  type WorkLanguage,
  type WorkView,
} from './work';
export {
  addPlanChapter,
  addScene,
  addSeason,
  assignEpisodeSeason,
  moveChapter,
  moveScene,
  moveSeasonBefore,
  planUndoManager,
  renameChapter,
  renameScene,
  renameSeason,
  setStructureKind,
  SCENE_TITLE_REQUIRED,
  atReferenceLimit,
  createReference,
  createScene,
  isReferenceKind,
  referenceSnapshots,
  renameReference,
  setReferenceArchived,
  setSceneTrashed,
  setWorkDetails,
  setWorkTitle,
  snapshotChapterTitle,
  cutTitle,
  numberRepeatedChapters,
  IMPORT_CHAPTER_LIMIT,
  IMPORT_SCENE_LIMIT,
  IMPORT_UNIT_LIMIT,
  type ManuscriptDraft,
  type SnapshotScene,
  type WorkSnapshot,
} from './operations';
export {
  ARCHIVE_BYTES,
  ARCHIVE_UPDATES,
  ARCHIVE_VERSIONS,
  copyArchiveData,
  defaultPacing,
  replayUpdates,
  validateArchiveData,
  validateVersionRecord,
  type ArchiveData,
  type Pacing,
  type VersionRecord,
} from './journal';
export { MANUSCRIPT_MARKER, manuscriptText } from './manuscript';
export { AUTHOR_LIMIT, CHAPTER_CAPACITY, SCENE_CAPACITY, SUMMARY_LIMIT, WORK_ORIGINS, readWork, type WorkDetails } from './work';
export { compactJson, compactBytes, type CompactValue } from './signed/compact-json';
export { VerificationCache, keyFingerprint, signStatement, verifyStatement } from './signed/statements';
export {
  CONTRIBUTION_BODY_LIMIT,
  CONTRIBUTION_KINDS,
  CONTRIBUTION_LIMIT,
  CONTRIBUTION_NAME_LIMIT,
  PASSAGE_LIMIT,
  hashScene,
  listContributions,
  resolvePassage,
  validateContribution,
  validatePassage,
  verifyContribution,
  type ContributionEntry,
  type ContributionKind,
  type ContributionListing,
  type ListedContribution,
  type PassageAnchor,
  type ResolvedPassage,
} from './signed/contributions';
export {
  OPINION_BODY_LIMIT,
  OPINION_KINDS,
  OPINION_NAME_LIMIT,
  PUBLICATION_LIMIT,
  publicationWorkHash,
  readReviewState,
  validateOpinion,
  type OpinionKind,
  type Reviewer,
  type ReviewerStatus,
  type ReviewOpinion,
  type ReviewState,
} from './signed/publication';
export {
  METADATA,
  destinationPurpose,
  inTransaction,
  loadDatabaseKey,
  openLocalDatabase,
  requestResult,
} from './database';
