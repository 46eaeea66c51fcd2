// The assistance panel's texts, French and English, with the same keys.
import type { AssistanceTask } from '../../../assistance';
import type { Language } from '../../../shared/language';

export interface AssistanceTexts {
  title: string;
  closingNote: string;
  task: string;
  tasks: Readonly<Record<AssistanceTask, string>>;
  instructions: Readonly<Record<AssistanceTask, string>>;
  instruction: string;
  selectionGuidance: string;
  scope: string;
  selection: string;
  scene: string;
  draftScope: string;
  insertion: string;
  draftHint: string;
  empty: string;
  limited: string;
  responseLanguage: string;
  languages: Readonly<Record<Language, string>>;
  writable: string;
  optional: string;
  addScene: string;
  addReference: string;
  remove: string;
  prepare: string;
  preview: string;
  previousProposal: string;
  previousInstruction: string;
  observations: string;
  proposed: string;
  currentPassage: string;
  insertionPoint: string;
  unsent: string;
  requested: string;
  readonly: string;
  proposals: string;
  edit: string;
  model: string;
  check: string;
  checking: string;
  connected: string;
  checkFailed: string;
  checkHint: string;
  signIn: string;
  signOut: string;
  cancelAuthorization: string;
  remember: string;
  account: string;
  addAccount: string;
  disconnectedAccount: string;
  identityAccount: string;
  remembered: string;
  storageUnavailable: string;
  storageFailed: string;
  authorizing: string;
  identityOnly: string;
  signInFailed: string;
  retryConnection: string;
  revocationUnconfirmed: string;
  send: string;
  sending: string;
  cancel: string;
  permission: string;
  unavailable: string;
  before: string;
  choose: string;
  stale: string;
  failed: string;
  limit: string;
  cancelled: string;
}

const fr: AssistanceTexts = {
  title: 'Un regard sur votre texte',
  closingNote: 'Fermer ce panneau efface la demande et la réponse, pas votre manuscrit.',
  task: 'Demande',
  tasks: {
    language: 'Relire la langue',
    plot: 'Examiner la narration',
    character: 'Vérifier un personnage',
    draft: 'Proposer un passage ou un chapitre',
  },
  instructions: {
    language: 'Relis l’orthographe, la grammaire et la ponctuation. Distingue les erreurs des choix de style et conserve ma voix.',
    plot: 'Examine la progression de l’intrigue et la narration. Signale les incohérences possibles sans les présenter comme des certitudes.',
    character:
      'Vérifie la cohérence des comportements avec les fiches de personnage choisies. Distingue les contradictions des interprétations possibles.',
    draft:
      'Propose un passage ou un chapitre à partir de ma consigne, en respectant le contexte choisi et ma voix. Explique les choix qui demandent ma décision.',
  },
  instruction: 'Consigne',
  selectionGuidance: 'Sélectionnez d’abord un passage dans le texte, ou choisissez la scène entière.',
  scope: 'Portée',
  selection: 'Passage sélectionné',
  scene: 'Scène entière',
  draftScope: 'Emplacement',
  insertion: 'À l’endroit du curseur',
  draftHint:
    'Une scène vide peut recevoir un nouveau passage ou chapitre. Autorisez les propositions si vous souhaitez du texte à relire ; rien ne sera écrit sans votre confirmation.',
  empty: 'Texte vide.',
  limited: 'Ce regard porte uniquement sur les passages et fiches choisis, pas sur tout l’ouvrage.',
  responseLanguage: 'Langue de la réponse',
  languages: { fr: 'français', en: 'anglais' },
  writable: 'Autoriser des propositions de modification',
  optional: 'Contexte facultatif',
  addScene: 'Ajouter une autre scène',
  addReference: 'Ajouter une fiche',
  remove: 'Retirer',
  prepare: 'Préparer la demande',
  preview: 'Ce qui sera envoyé',
  previousProposal: 'Proposition précédente',
  previousInstruction: 'Consigne précédente',
  observations: 'Remarque',
  proposed: 'Modification proposée',
  currentPassage: 'Passage actuel',
  insertionPoint: 'Point d’insertion',
  unsent: 'Rien n’a été envoyé.',
  requested: 'Le manuscrit reste inchangé.',
  readonly: 'lecture seule',
  proposals: 'propositions autorisées',
  edit: 'Modifier la demande',
  model: 'Modèle',
  check: 'Vérifier l’assistant',
  checking: 'Vérification…',
  connected: 'Je suis votre assistant. Je suis connecté.',
  checkFailed: 'Votre assistant n’a pas répondu. La connexion reste à vérifier.',
  checkHint: 'Cette vérification n’envoie aucun passage de votre texte.',
  signIn: 'Continuer avec ChatGPT',
  signOut: 'Se déconnecter',
  cancelAuthorization: 'Annuler l’autorisation',
  remember: 'Rester connecté sur cet appareil',
  account: 'Compte',
  addAccount: 'Ajouter un compte',
  disconnectedAccount: 'à reconnecter',
  identityAccount: 'abonnement non autorisé',
  remembered: 'Connexion conservée sur cet appareil.',
  storageUnavailable: 'La connexion sera fermée lorsque vous quitterez Velm.',
  storageFailed: 'La connexion n’a pas pu être conservée. Connectez-vous à nouveau.',
  authorizing: 'Autorisation en cours dans ChatGPT.',
  identityOnly: 'Compte reconnu, mais utilisation de l’abonnement non autorisée.',
  signInFailed: 'La connexion n’a pas abouti. Votre texte reste sur cet appareil.',
  retryConnection: 'Réessayer la connexion',
  revocationUnconfirmed: 'Le retrait de l’accès n’a pas pu être confirmé. Vérifiez vos réglages ChatGPT.',
  send: 'Envoyer',
  sending: 'Lecture en cours…',
  cancel: 'Annuler l’envoi',
  permission: 'J’autorise l’envoi de ma demande et des passages et fiches affichés à mon assistant.',
  unavailable: 'Connexion ChatGPT indisponible ici pour le moment. Vous pouvez préparer votre demande ; aucun texte ne sera envoyé.',
  before: 'Les propositions ne changeront jamais votre texte sans votre confirmation.',
  choose: 'Sélectionnez un passage dans le texte ou choisissez la scène entière.',
  stale: 'L’ouvrage a changé. Préparez une nouvelle demande avec son texte actuel.',
  failed: 'Demande non aboutie. Le manuscrit reste inchangé.',
  limit: 'Le contexte choisi est trop long. Retirez une scène ou réduisez le passage.',
  cancelled: 'Envoi annulé. Un contenu déjà envoyé ne peut pas être retiré au fournisseur.',
};

const en: AssistanceTexts = {
  title: 'A fresh look at your text',
  closingNote: 'Closing this panel clears the request and the response, not your manuscript.',
  task: 'Request',
  tasks: {
    language: 'Review the language',
    plot: 'Examine the narrative',
    character: 'Check a character',
    draft: 'Suggest a passage or chapter',
  },
  instructions: {
    language: 'Review spelling, grammar and punctuation. Distinguish errors from stylistic choices and preserve my voice.',
    plot: 'Examine plot development and narration. Flag possible inconsistencies without presenting them as certainties.',
    character: 'Check behaviour against the chosen character cards. Distinguish contradictions from possible interpretations.',
    draft: 'Suggest a passage or chapter from my instruction that respects the chosen context and my voice. Explain choices that need my decision.',
  },
  instruction: 'Instruction',
  selectionGuidance: 'First select a passage in your text, or choose the entire scene.',
  scope: 'Scope',
  selection: 'Selected passage',
  scene: 'Entire scene',
  draftScope: 'Place',
  insertion: 'At the cursor',
  draftHint:
    'An empty scene can receive a new passage or chapter. Allow proposals if you want text to review; nothing will be written without your confirmation.',
  empty: 'Empty text.',
  limited: 'This review covers only the chosen passages and cards, not the whole work.',
  responseLanguage: 'Response language',
  languages: { fr: 'French', en: 'English' },
  writable: 'Allow proposed changes',
  optional: 'Optional context',
  addScene: 'Add another scene',
  addReference: 'Add a card',
  remove: 'Remove',
  prepare: 'Prepare request',
  preview: 'What will be sent',
  previousProposal: 'Previous proposal',
  previousInstruction: 'Previous instruction',
  observations: 'Observation',
  proposed: 'Proposed change',
  currentPassage: 'Current passage',
  insertionPoint: 'Insertion point',
  unsent: 'Nothing has been sent.',
  requested: 'The manuscript remains unchanged.',
  readonly: 'read only',
  proposals: 'proposals allowed',
  edit: 'Edit request',
  model: 'Model',
  check: 'Check the assistant',
  checking: 'Checking…',
  connected: 'I am your assistant. I am connected.',
  checkFailed: 'Your assistant did not respond. The connection still needs checking.',
  checkHint: 'This check sends no passage of your text.',
  signIn: 'Continue with ChatGPT',
  signOut: 'Sign out',
  cancelAuthorization: 'Cancel authorization',
  remember: 'Stay signed in on this device',
  account: 'Account',
  addAccount: 'Add an account',
  disconnectedAccount: 'sign in again',
  identityAccount: 'plan use not authorized',
  remembered: 'The connection stays on this device.',
  storageUnavailable: 'The connection will close when you quit Velm.',
  storageFailed: 'The connection could not be kept. Sign in again.',
  authorizing: 'Authorization in progress with ChatGPT.',
  identityOnly: 'Account recognized, but plan use is not authorized.',
  signInFailed: 'The connection did not complete. Your text stays on this device.',
  retryConnection: 'Retry connection',
  revocationUnconfirmed: 'Removal of access could not be confirmed. Check your ChatGPT settings.',
  send: 'Send',
  sending: 'Reading…',
  cancel: 'Cancel request',
  permission: 'I allow my request and the displayed passages and cards to be sent to my assistant.',
  unavailable: 'ChatGPT connection is not available here yet. You can prepare your request; no text will be sent.',
  before: 'Proposals will never change your text without your confirmation.',
  choose: 'Select a passage in the text or choose the entire scene.',
  stale: 'The work has changed. Prepare a new request using its current text.',
  failed: 'The request did not complete. The manuscript remains unchanged.',
  limit: 'The chosen context is too long. Remove a scene or shorten the passage.',
  cancelled: 'Request cancelled. Content already sent cannot be withdrawn from the provider.',
};

export const ASSISTANCE_TEXTS: Readonly<Record<Language, AssistanceTexts>> = { fr, en };
