// The workspace's connection to the author's assistant: which client the page uses, and signing in,
// adding an account, switching, signing out, retrying and recovering after a failed inference. One
// operation runs at a time; codes never leave here, only the failed and revocation flags.
import type { Writer } from '../model';
import { hasBridge, invokeNative, isPackaged, type NativeScope } from '../shell/native';
import {
  AssistanceHostClient,
  NativeAssistanceHostClient,
  type AssistanceClient,
  type AssistanceConnector,
  type AssistanceFetch,
  type AssistancePhase,
  type AssistanceProfile,
  type AssistanceRetention,
  type ConnectionMetadata,
} from './hostClient';

/** What the main view receives as `assistanceConnection`. */
export interface AssistanceConnection {
  readonly phase: AssistancePhase | undefined;
  readonly busy: boolean;
  readonly failed: boolean;
  readonly revocationUnconfirmed: boolean;
  readonly retention: AssistanceRetention | undefined;
  readonly profiles: readonly AssistanceProfile[] | undefined;
  readonly profileId: string | undefined;
  connect(remember: boolean): void;
  addAccount(remember: boolean): void;
  selectAccount(profileId: string): void;
  disconnect(): void;
  /** The packaged build only. */
  retry?: () => void;
}

interface ClientScope extends NativeScope {
  fetch?: typeof fetch;
}

/** The packaged build's client over the host's commands (without a bridge, no assistant); else fetch. */
export function chooseAssistanceClient(scope: ClientScope, onInferenceFailure: () => void): { client: AssistanceClient; packaged: boolean } {
  if (isPackaged(scope)) {
    const native = scope.__VELM_NATIVE_ASSISTANCE__;
    const bridged = (native === 'desktop' || native === 'mobile') && hasBridge(scope);
    const invoke = bridged ? (command: string, args: Record<string, unknown>) => invokeNative(command, args, { scope }) : undefined;
    return { client: new NativeAssistanceHostClient({ invoke, onInferenceFailure }), packaged: true };
  }
  const pageFetch = scope.fetch ?? globalThis.fetch;
  const fetcher: AssistanceFetch = (input, init) => pageFetch.call(globalThis, input, init);
  return { client: new AssistanceHostClient({ fetch: fetcher, onInferenceFailure }), packaged: false };
}

export interface ConnectionFlowsOptions {
  client: AssistanceClient;
  packaged: boolean;
  /** The open work's Writer at the moment of asking. */
  writer(): Writer;
  /** Leaves the page for the provider's sign-in (web build). */
  navigate(url: string): void;
}

const isAbort = (signal: AbortSignal) => signal.aborted;

export class AssistanceConnectionFlows {
  private readonly client: AssistanceClient;
  private readonly packaged: boolean;
  private readonly options: ConnectionFlowsOptions;
  private metadata: ConnectionMetadata | null = null;
  private currentConnector: AssistanceConnector | undefined;
  private busy = false;
  private failed = false;
  private revocationUnconfirmed = false;
  private operation = false;
  private focusRefresh = false;
  private controller: AbortController | null = null;
  private listeners = new Set<() => void>();
  private snapshot: AssistanceConnection | null = null;
  private disposed = false;

  constructor(options: ConnectionFlowsOptions) {
    this.options = options;
    this.client = options.client;
    this.packaged = options.packaged;
  }

  get connector(): AssistanceConnector | undefined {
    return this.currentConnector;
  }

  /** One frozen object per state, so a view can compare it. */
  get connection(): AssistanceConnection {
    if (this.snapshot) return this.snapshot;
    const metadata = this.metadata;
    const view: AssistanceConnection = {
      phase: metadata?.phase,
      busy: this.busy,
      failed: this.failed,
      revocationUnconfirmed: this.revocationUnconfirmed,
      retention: metadata?.retention,
      profiles: metadata?.profiles,
      profileId: metadata?.profileId,
      connect: (remember) => void this.signIn(remember, false),
      addAccount: (remember) => void this.signIn(remember, true),
      selectAccount: (profileId) => void this.run((signal) => this.client.selectProfile(profileId, signal), false),
      disconnect: () => void this.run((signal) => this.client.disconnect(signal), true),
      ...(this.packaged ? { retry: () => void this.retry() } : {}),
    };
    this.snapshot = Object.freeze(view);
    return this.snapshot;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Starts: the first refresh (failing on "disconnected" when the page comes back from the provider
   * with "#assistance"), and the refresh on focus while authorizing in the packaged build.
   */
  mount(scope: Window): () => void {
    const returning = scope.location.hash === '#assistance';
    if (returning) {
      const { pathname, search } = scope.location;
      scope.history.replaceState(scope.history.state, '', pathname + search);
    }
    void this.refreshOrFail(this.newController().signal, returning);
    const onFocus = () => {
      if (scope.document.visibilityState === 'hidden') return;
      if (!this.packaged || this.metadata?.phase !== 'authorizing' || this.operation || this.focusRefresh) return;
      this.focusRefresh = true;
      void this.refreshOrFail(this.newController().signal, true).finally(() => (this.focusRefresh = false));
    };
    scope.addEventListener('focus', onFocus);
    scope.document.addEventListener('visibilitychange', onFocus);
    return () => {
      this.disposed = true;
      scope.removeEventListener('focus', onFocus);
      scope.document.removeEventListener('visibilitychange', onFocus);
      this.controller?.abort();
      this.client.invalidate();
    };
  }

  /** After a failed inference: the client invalidated itself; read the connection again. */
  readonly inferenceFailed = () => {
    this.currentConnector = undefined;
    this.changed();
    void this.refreshOrFail(this.newController().signal, false);
  };

  private async refresh(signal: AbortSignal, failOnDisconnected = false, recover = false): Promise<void> {
    const metadata = await this.client.connection(signal, recover);
    if (isAbort(signal)) return;
    if (failOnDisconnected && metadata?.phase === 'disconnected') this.failed = true;
    this.metadata = metadata;
    this.currentConnector = this.client.connector();
    this.changed();
  }

  /** A refresh whose failure leaves no connection and sets failed. */
  private async refreshOrFail(signal: AbortSignal, failOnDisconnected: boolean): Promise<void> {
    try {
      await this.refresh(signal, failOnDisconnected);
    } catch {
      if (isAbort(signal)) return;
      this.lose();
    }
  }

  private lose(): void {
    this.metadata = null;
    this.currentConnector = undefined;
    this.failed = true;
    this.changed();
  }

  private newController(): AbortController {
    this.controller?.abort();
    this.controller = new AbortController();
    return this.controller;
  }

  /** The start every operation shares; false when another one runs. */
  private begin(): AbortSignal | null {
    if (this.operation || this.disposed) return null;
    this.operation = true;
    const signal = this.newController().signal;
    this.busy = true;
    this.failed = false;
    this.currentConnector = undefined;
    return signal;
  }

  private end(): void {
    this.operation = false;
    this.busy = false;
    this.changed();
  }

  private async signIn(remember: boolean, newProfile: boolean): Promise<void> {
    const signal = this.begin();
    if (!signal) return;
    this.revocationUnconfirmed = false;
    this.changed();
    try {
      // Leaving for the provider's page must lose nothing of the work.
      const writer = this.options.writer();
      await writer.settle();
      if (writer.state !== 'saved') throw new Error('VELM_ASSISTANCE_HOST_UNAVAILABLE');
      if (isAbort(signal)) return;
      const url = await this.client.connect(signal, remember, newProfile);
      if (isAbort(signal)) return;
      if (typeof url === 'string') this.options.navigate(url);
      else await this.refresh(signal);
    } catch {
      if (!isAbort(signal)) await this.recoverFrom(signal, false);
    } finally {
      this.end();
    }
  }

  private async run(action: (signal: AbortSignal) => Promise<void>, revoking: boolean): Promise<void> {
    const signal = this.begin();
    if (!signal) return;
    if (!revoking) this.revocationUnconfirmed = false;
    this.changed();
    try {
      await action(signal);
      if (isAbort(signal)) return;
      await this.refresh(signal);
    } catch {
      if (!isAbort(signal)) await this.recoverFrom(signal, revoking);
    } finally {
      this.end();
    }
  }

  /** A failed operation: failed set, the connection read again (none if that fails too). */
  private async recoverFrom(signal: AbortSignal, revoking: boolean): Promise<void> {
    this.failed = true;
    if (revoking) this.revocationUnconfirmed = true;
    this.currentConnector = undefined;
    this.changed();
    try {
      await this.refresh(signal);
    } catch {
      if (!isAbort(signal)) {
        this.metadata = null;
        this.currentConnector = undefined;
      }
    }
    if (revoking) this.currentConnector = undefined;
    this.failed = true;
  }

  private async retry(): Promise<void> {
    const signal = this.begin();
    if (!signal) return;
    this.changed();
    try {
      await this.refresh(signal, false, true);
      if (isAbort(signal)) return;
      if (this.metadata === null) throw new Error('VELM_ASSISTANCE_HOST_UNAVAILABLE');
      if (this.revocationUnconfirmed && this.metadata.phase !== 'disconnected') {
        this.currentConnector = undefined;
        this.failed = true;
      } else {
        this.revocationUnconfirmed = false;
      }
    } catch {
      if (!isAbort(signal)) this.lose();
    } finally {
      this.end();
    }
  }

  private changed(): void {
    this.snapshot = null;
    for (const listener of [...this.listeners]) listener();
  }
}
