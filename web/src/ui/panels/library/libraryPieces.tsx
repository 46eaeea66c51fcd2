// The library's pieces of the composed layouts: the works list of the panel "library", the details
// form inline in the plan, and the panel "details".
import type { PanelContent, PanelContext, PanelPieces } from '../panelContext';
import { ManuscriptLanguageChoice } from '../plan/planContent';
import { LibraryPanel } from './LibraryPanel';
import { WorkDetailsForm } from './WorkDetailsForm';

const activeEntry = (context: PanelContext) => context.work.library.books.find((book) => book.id === context.work.library.activeId);

export const libraryPieces: Pick<PanelPieces, 'libraryPanel' | 'workDetails'> = {
  libraryPanel: (context) => (
    <LibraryPanel
      library={context.work.library}
      language={context.chrome.language}
      onError={context.chrome.setNotice}
      onOpenWork={context.work.onOpenWork}
    />
  ),
  workDetails: (context) => {
    const book = activeEntry(context);
    if (!book) return null;
    return (
      <WorkDetailsForm
        key={book.id}
        book={book}
        library={context.work.library}
        language={context.chrome.language}
        onClose={() => undefined}
        contextual
        inline
      />
    );
  },
};

/** The panel "details": the form for the active work, with the structure and language choices inside. */
export const detailsContent: PanelContent = {
  render: (context) => {
    const book = activeEntry(context);
    if (!book) return null;
    return (
      <WorkDetailsForm book={book} library={context.work.library} language={context.chrome.language} onClose={() => context.navigation.openPanel('plan')}>
        {context.navigation.panels.pieces.structureKind?.(context)}
        <ManuscriptLanguageChoice context={context} classed={false} />
      </WorkDetailsForm>
    );
  },
  key: (context) => context.work.library.activeId,
};
