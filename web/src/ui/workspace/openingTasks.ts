// One task at a time for the opening failure screen; results that arrive after the screen went
// away change nothing.

export class OpeningTaskRunner {
  active = true;
  pending = false;

  get busy(): boolean {
    return this.pending;
  }

  /** Runs `task` unless closed or another one is pending; answers whether it ran. */
  async run<T>(
    task: () => Promise<T>,
    onSuccess: (result: T) => void,
    onFailure: (error: unknown) => void,
    setBusy: (busy: boolean) => void,
  ): Promise<boolean> {
    if (!this.active || this.pending) return false;
    this.pending = true;
    setBusy(true);
    try {
      let result: T;
      try {
        result = await task();
      } catch (error) {
        if (this.active) onFailure(error);
        return true;
      }
      if (this.active) onSuccess(result);
    } finally {
      this.pending = false;
      if (this.active) setBusy(false);
    }
    return true;
  }

  close(): void {
    this.active = false;
  }
}
