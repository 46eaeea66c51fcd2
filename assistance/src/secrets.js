// Sign-in retention through the desktop's own secret store (Windows Credential Manager, the
// freedesktop secret service, the macOS keychain), never through a file of ours.

const SERVICE = 'app.velm.writer.assistance';

/**
 * @typedef {{ available(): Promise<boolean>, get(name: string): Promise<string | null>,
 *   set(name: string, value: string): Promise<void>, delete(name: string): Promise<void> }} SecretStore
 */

/** The desktop secret store through Bun, or one that is never available where Bun has none. */
export function desktopSecretStore() {
  const secrets = globalThis.Bun?.secrets;
  let probe = null;
  return {
    available() {
      // One look per run: a store missing at start (no session bus, no keyring) stays missing.
      probe ??= secrets
        ? secrets.get({ service: SERVICE, name: 'probe' }).then(() => true, () => false)
        : Promise.resolve(false);
      return probe;
    },
    get: (name) => secrets.get({ service: SERVICE, name }),
    set: (name, value) => secrets.set({ service: SERVICE, name, value }),
    delete: (name) => secrets.delete({ service: SERVICE, name }).then(() => {}),
  };
}
