// "Recovery reader": the keeper on its own, in a prose container.
import { inProsePanel } from '../PanelButton';
import { RecoveryReaderPanel } from './RecoveryReaderPanel';

export const readerContent = inProsePanel(
  (context) => <RecoveryReaderPanel owner={context.work.writer} language={context.chrome.language} />,
  (context) => context.id,
);
