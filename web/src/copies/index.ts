// Encrypted copies as the rest of the page sees them: the codes, the work copy and the library copy.
export { newRecoveryCode, newWorkshopCode, recoveryCodeKey, workshopCodeKey, type RecoveryCode, type WorkshopCode } from './codes';
export {
  LEGACY_WORK_COPY_MAGIC,
  WORK_COPY_BYTES,
  WORK_COPY_MAGIC,
  checkCopiedWork,
  copyManuscriptText,
  copySummary,
  encryptWorkCopy,
  openWorkCopy,
  replayCopy,
  type DecodedWorkCopy,
  type WrittenWorkCopy,
} from './workCopy';
export {
  WORKSHOP_COPY_BYTES,
  WORKSHOP_COPY_MAGIC,
  encryptWorkshopCopy,
  openWorkshopCopy,
  validateWorkshopBooks,
  type DecodedWorkshopCopy,
  type WorkshopBook,
  type WorkshopWork,
  type WrittenWorkshopCopy,
} from './workshopCopy';
export { exportArchive, exportWorkshop, restoreArchive, restoreWorkshop } from './libraryCopies';
export { openCopyFile, type OpenedCopy } from './openCopyFile';
