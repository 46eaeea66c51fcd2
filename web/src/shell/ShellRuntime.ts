// The page's one runtime object: which build the page runs in, the offline shell's registration and
// readiness, updates of the web build and the browser's install prompt.
import { isReleaseId } from './manifest';

export type OfflineState = 'preparing' | 'ready' | 'unavailable';

/** The browser's deferred install prompt ("beforeinstallprompt"). */
export interface InstallPromptEvent extends Event {
  prompt(): Promise<unknown> | unknown;
  readonly userChoice?: Promise<unknown>;
}

/** What the runtime uses of the page's global object. */
export interface ShellHost {
  readonly __VELM_PACKAGED_RELEASE__?: unknown;
  readonly isSecureContext: boolean;
  readonly navigator: { readonly serviceWorker?: ServiceWorkerContainer; readonly onLine: boolean };
  readonly document: {
    readonly visibilityState: DocumentVisibilityState;
    addEventListener(type: 'visibilitychange', listener: () => void): void;
  };
  addEventListener(type: string, listener: (event: Event) => void): void;
}

export const UPDATE_CHECK_INTERVAL_MS = 60_000;
export const READY_ANSWER_TIMEOUT_MS = 3_000;
export const ACTIVATION_TIMEOUT_MS = 8_000;

/** The packaged build is recognised by its release id, exactly 64 lower-case hexadecimal digits. */
export function isPackagedRelease(value: unknown): boolean {
  return isReleaseId(value);
}

function isReadyAnswer(value: unknown): boolean {
  if (typeof value !== 'object' || value === null) return false;
  const answer = value as { type?: unknown; ready?: unknown; id?: unknown };
  return answer.type === 'SHELL_READY' && answer.ready === true && isReleaseId(answer.id);
}

export class ShellRuntime {
  private offlineState: OfflineState = 'preparing';
  private activating = false;
  private waitingUpdate = false;
  private installPrompt: InstallPromptEvent | null = null;
  private currentRegistration: ServiceWorkerRegistration | null = null;
  private checking = false;
  private lastCheck = 0;
  /** True in the packaged build: no offline shell, no update and no install offer there. */
  readonly packaged: boolean;

  private readonly listeners = new Set<() => void>();
  private started = false;

  constructor(private readonly host: ShellHost = globalThis as unknown as ShellHost) {
    const release = (host as { __VELM_PACKAGED_RELEASE__?: unknown }).__VELM_PACKAGED_RELEASE__;
    this.packaged = isPackagedRelease(release);
  }

  /** Readiness of the offline shell as the active worker last reported it. */
  get offline(): OfflineState {
    return this.offlineState;
  }

  /** An update activation is under way. */
  get applying(): boolean {
    return this.activating;
  }

  /** A newer worker is installed and waiting. */
  get updateAvailable(): boolean {
    return this.waitingUpdate;
  }

  get prompt(): InstallPromptEvent | null {
    return this.installPrompt;
  }

  get registration(): ServiceWorkerRegistration | null {
    return this.currentRegistration;
  }

  get checkingUpdates(): boolean {
    return this.checking;
  }

  /** When the registration was last asked for a newer worker (0: never). */
  get lastUpdateCheck(): number {
    return this.lastCheck;
  }

  get canInstall(): boolean {
    return this.installPrompt !== null;
  }

  /** Listeners are called without arguments on every change and re-read the fields. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /** The service-worker container, or null without support or outside a secure context. */
  private container(): ServiceWorkerContainer | null {
    if (!this.host.isSecureContext) return null;
    return this.host.navigator.serviceWorker ?? null;
  }

  /** Called once by page start-up after the workspace is rendered. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    if (this.packaged) {
      this.offlineState = 'ready';
      this.notify();
      return;
    }
    this.host.addEventListener('beforeinstallprompt', (event) => {
      event.preventDefault();
      this.installPrompt = event as InstallPromptEvent;
      this.notify();
    });
    this.host.addEventListener('appinstalled', () => {
      this.installPrompt = null;
      this.notify();
    });
    const container = this.container();
    if (!container) {
      this.offlineState = 'unavailable';
      this.notify();
      return;
    }
    container.addEventListener('controllerchange', () => {
      this.waitingUpdate = Boolean(this.currentRegistration?.waiting);
      this.notify();
      void this.checkReady();
    });
    let registration: ServiceWorkerRegistration;
    try {
      registration = await container.register('/sw.js', { scope: '/', type: 'module', updateViaCache: 'none' });
    } catch {
      this.offlineState = 'unavailable';
      this.notify();
      return;
    }
    this.currentRegistration = registration;
    this.lastCheck = Date.now();
    setInterval(() => void this.checkUpdates(), UPDATE_CHECK_INTERVAL_MS);
    this.host.document.addEventListener('visibilitychange', () => void this.checkUpdates());
    this.host.addEventListener('online', () => void this.checkUpdates());
    this.waitingUpdate = Boolean(registration.waiting);
    this.notify();

    const follow = (worker: ServiceWorker | null) => {
      if (!worker) return;
      worker.addEventListener('statechange', () => {
        if (worker.state === 'installed') {
          this.waitingUpdate = Boolean(registration.waiting);
          this.notify();
        } else if (worker.state === 'activated') {
          this.waitingUpdate = Boolean(registration.waiting);
          this.notify();
          void this.checkReady();
        } else if (worker.state === 'redundant' && !registration.active) {
          this.offlineState = 'unavailable';
          this.notify();
        }
      });
    };
    follow(registration.installing);
    registration.addEventListener('updatefound', () => follow(registration.installing));
    if (registration.active) await this.checkReady();
    else if (!registration.installing && !registration.waiting) {
      // The first worker failed before it could be followed.
      this.offlineState = 'unavailable';
      this.notify();
    }
  }

  /** Asks the registration for a newer worker, at most once a minute, and only when it can matter. */
  async checkUpdates(): Promise<void> {
    const registration = this.currentRegistration;
    if (
      !registration ||
      this.activating ||
      this.waitingUpdate ||
      registration.waiting ||
      this.checking ||
      !this.host.navigator.onLine ||
      this.host.document.visibilityState !== 'visible' ||
      Date.now() - this.lastCheck < UPDATE_CHECK_INTERVAL_MS
    ) {
      return;
    }
    this.lastCheck = Date.now();
    this.checking = true;
    this.notify();
    try {
      await registration.update();
    } catch {
      // The next trigger after the interval tries again.
    } finally {
      this.checking = false;
      this.notify();
    }
  }

  /** Asks the active worker whether its release is fully cached. */
  async checkReady(): Promise<void> {
    const container = this.container();
    const active = this.currentRegistration?.active;
    if (!container || !active || !container.controller) return;
    const channel = new MessageChannel();
    const result = await new Promise<OfflineState>((resolve) => {
      const timer = setTimeout(() => resolve('unavailable'), READY_ANSWER_TIMEOUT_MS);
      channel.port1.onmessage = (event: MessageEvent) => {
        clearTimeout(timer);
        resolve(isReadyAnswer(event.data) ? 'ready' : 'unavailable');
      };
      try {
        active.postMessage('CHECK_SHELL', [channel.port2]);
      } catch {
        clearTimeout(timer);
        resolve('unavailable');
      }
    });
    channel.port1.onmessage = null;
    channel.port1.close();
    channel.port2.close();
    this.offlineState = result;
    this.notify();
  }

  /**
   * Before the Library opens: activates a waiting update of the web build. True means the page must
   * reload at once; any failure answers false and the page opens on its current release.
   */
  async applyOpeningUpdate(): Promise<boolean> {
    if (this.packaged) return false;
    const container = this.container();
    if (!container) return false;
    try {
      const registration = await container.getRegistration('/');
      if (!registration?.waiting) return false;
      this.currentRegistration = registration;
      await this.activateUpdate();
      return true;
    } catch {
      return false;
    }
  }

  /** Hands the page to the waiting worker; resolves once it controls the page. The caller reloads. */
  async activateUpdate(): Promise<void> {
    const waiting = this.currentRegistration?.waiting;
    const container = this.container();
    if (!waiting || !container || this.activating) throw new Error('VELM_NO_WAITING_UPDATE');
    this.activating = true;
    this.notify();
    try {
      await new Promise<void>((resolve, reject) => {
        const changed = () => {
          clearTimeout(timer);
          resolve();
        };
        const timer = setTimeout(() => {
          container.removeEventListener('controllerchange', changed);
          reject(new Error('VELM_UPDATE_TIMEOUT'));
        }, ACTIVATION_TIMEOUT_MS);
        container.addEventListener('controllerchange', changed, { once: true });
        try {
          waiting.postMessage('ACTIVATE_UPDATE');
        } catch (error) {
          clearTimeout(timer);
          container.removeEventListener('controllerchange', changed);
          reject(error);
        }
      });
    } catch (error) {
      this.activating = false;
      this.notify();
      throw error;
    }
  }

  /** Shows the browser's install prompt once; the user's choice is not used. */
  async install(): Promise<void> {
    const prompt = this.installPrompt;
    if (!prompt) throw new Error('VELM_INSTALL_PROMPT_UNAVAILABLE');
    this.installPrompt = null;
    this.notify();
    await prompt.prompt();
    await prompt.userChoice;
  }
}
