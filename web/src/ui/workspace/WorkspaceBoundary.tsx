// Catches a throw while the workspace renders (a work that cannot be read, such as an invalid card
// brought by sync or a copy) and shows the opening failure screen in its place: a retry and the other
// works. It only renders: nothing stored is touched.
import { Component, type ComponentChildren } from 'preact';
import type { BookChoice } from '../../model';
import { readPreferences } from '../preferences';
import { OpeningFailureScreen } from './OpeningFailureScreen';

export interface WorkspaceBoundaryProps {
  listBooks: () => Promise<BookChoice[]>;
  /** Makes that work the active one; the boundary then renders the workspace again. */
  openBook: (id: string) => Promise<void>;
  retry: () => void;
  children: ComponentChildren;
}

interface BoundaryState {
  failed: boolean;
}

export class WorkspaceBoundary extends Component<WorkspaceBoundaryProps, BoundaryState> {
  state: BoundaryState = { failed: false };

  static getDerivedStateFromError(): BoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    // Kept for whoever looks at the console; the author sees the screen, never the error.
    console.error(error);
  }

  render() {
    const { listBooks, openBook, retry, children } = this.props;
    if (!this.state.failed) return children;
    return (
      <OpeningFailureScreen
        language={readPreferences().language}
        locked={false}
        listBooks={listBooks}
        openBook={async (id) => {
          await openBook(id);
          this.setState({ failed: false });
        }}
        retry={retry}
      />
    );
  }
}
