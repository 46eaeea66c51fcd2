// The keeper's states, apart from its markup: idle → loading (click) → ready (saved) | idle (not saved)
// | failed; loading → idle (cancel, owner change, leaving). One load at a time; an action replaced or
// aborted meanwhile changes nothing.
import { DEFAULT_FILE_NAMES } from '../../../files/safeFileName';
import type { Language } from '../../../shared/language';

export type KeeperState = 'idle' | 'loading' | 'ready' | 'failed';

export interface KeeperServices {
  load(signal: AbortSignal): Promise<Uint8Array>;
  /** True once handed to the user, false when the save was dismissed. */
  save(bytes: Uint8Array, mimeType: string, fileName: string, signal: AbortSignal): Promise<boolean>;
}

export const READER_FILE_TYPE = 'text/html;charset=utf-8';

export class ReaderKeeper {
  private current: AbortController | null = null;
  private value: KeeperState = 'idle';

  constructor(
    private readonly services: KeeperServices,
    private readonly changed: (state: KeeperState) => void,
  ) {}

  get state(): KeeperState {
    return this.value;
  }

  private set(state: KeeperState) {
    this.value = state;
    this.changed(state);
  }

  /** Loads and saves the reader under the interface language's name; ignored while loading or disabled. */
  async keep(language: Language, disabled = false): Promise<void> {
    if (this.value === 'loading' || disabled) return;
    const action = new AbortController();
    this.current = action;
    this.set('loading');
    const live = () => this.current === action && !action.signal.aborted;
    try {
      const bytes = await this.services.load(action.signal);
      if (!live()) return;
      const saved = await this.services.save(bytes, READER_FILE_TYPE, DEFAULT_FILE_NAMES.recoveryReader[language], action.signal);
      if (!live()) return;
      this.set(saved ? 'ready' : 'idle');
    } catch {
      if (live()) this.set('failed');
    } finally {
      if (this.current === action) this.current = null;
    }
  }

  /** Aborts what runs and goes back to idle: the cancel button, a new owner, leaving the page. */
  reset() {
    this.current?.abort();
    this.current = null;
    if (this.value !== 'idle') this.set('idle');
  }

  /** The cancel button: only while loading. */
  cancel() {
    if (this.value === 'loading') this.reset();
  }
}
