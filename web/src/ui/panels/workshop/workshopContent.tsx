// "Library copy": the library copy panel on its own, in a prose container.
import { LibraryCopyPanel } from '../archive/LibraryCopyPanel';
import { inProsePanel } from '../PanelButton';

export const workshopContent = inProsePanel((context) => <LibraryCopyPanel library={context.work.library} language={context.chrome.language} />);
