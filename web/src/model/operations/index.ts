/// Operations that change a work's structure rather than its texts. Each one
/// runs every check before its first change, so a refused operation leaves
/// the document untouched and emits no update; each change is one
/// transaction tagged with its origin.

export {
  DEFAULT_SCENE_TITLE,
  findScene,
  nextScenePosition,
  addScene,
  planChapter,
  addChapter,
  renameChapter,
  setWorkTitle,
  renameScene,
  setWorkDetails,
  setSceneTrashed,
  seriesContext,
  moveSeason,
  assignEpisodeSeason,
  replaceSeries,
  type ChapterPlan,
  type SeriesContext,
  createScene,
  SCENE_TITLE_REQUIRED,
} from './outline';
export {
  PLAN_SEASON_LIMIT,
  moveChapter,
  moveScene,
  moveSeasonBefore,
  renameSeason,
  addSeason,
  addPlanChapter,
  setStructureKind,
  planUndoManager,
} from './plan';
export {
  REFERENCE_LIMIT,
  referenceSnapshots,
  validateReferenceSnapshots,
  restoreReferences,
  getReference,
  type ReferenceSnapshot,
  createReference,
  renameReference,
  setReferenceArchived,
  isReferenceKind,
  atReferenceLimit,
} from './references';
export {
  IMPORT_CHAPTER_LIMIT,
  IMPORT_SCENE_LIMIT,
  IMPORT_UNIT_LIMIT,
  importIntoEmptyWork,
  appendDraft,
  cutTitle,
  numberRepeatedChapters,
  type ManuscriptDraft,
  type DraftChapter,
  type DraftScene,
} from './drafts';
export {
  outlineSnapshot,
  workSnapshot,
  snapshotChapterTitle,
  applyOutline,
  restoreWorkSnapshot,
  forkSnapshot,
  validateForkTitle,
  buildForkDocument,
  type OutlineScene,
  type OutlineSnapshot,
  type SnapshotScene,
  type WorkSnapshot,
  type DormantSeries,
  type ForkSnapshot,
} from './snapshots';
