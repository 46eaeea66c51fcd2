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
export { Writer, type SaveState, type VersionReading } from './writer';
export type { VersionKind } from './journal';
export { sampleInstaller, type SampleHost, type SampleInstaller } from './samples/install';
export { countWords } from './manuscript';
export { REPLACEMENT_TEXT_LIMIT, EDIT_COUNT_LIMIT, widenToGraphemes } from './proposed-edits';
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
  plainChapterTitle,
  readReferences,
  type ReferenceCard,
  type ReferenceKind,
  type SceneView,
  type WorkDocument,
  type WorkLanguage,
  type WorkView,
} from './work';
export {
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
export { manuscriptText } from './manuscript';
export { CHAPTER_CAPACITY, SCENE_CAPACITY, WORK_ORIGINS, readWork, type WorkDetails } from './work';
