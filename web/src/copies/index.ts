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
export { AutomaticCopies, COPY_DELAY, type CopiesLibrary, type CopiesWriter, type CopyPhase } from './automaticCopies';
export {
  COPY_DESTINATIONS_DATABASE,
  openCopyDestinations,
  type BrowserDirectory,
  type CopyDestination,
  type CopyDestinationStore,
  type CopyDirectory,
  type NativeDirectory,
} from './copyDestinations';
export {
  browserCopyFiles,
  browserSlotName,
  checkNativeDirectory,
  chooseCopyFiles,
  encodeBase64UrlInSlices,
  nativeCopyFiles,
  writeCopyToFolder,
  type CopyFiles,
} from './copyFiles';
