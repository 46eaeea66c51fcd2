// Opening the product's web site from the desktop build: the main window refuses new windows, so
// the host hands the address to the default browser.
import { hasBridge, invokeNative, type NativeScope } from './native';

/** Asks the host to open the web site; fails with a code when it is not confirmed as opened. */
export async function openWebsiteLink(scope: NativeScope = globalThis as NativeScope): Promise<void> {
  if (!hasBridge(scope)) throw new Error('VELM_WEBSITE_UNAVAILABLE');
  let answer: unknown;
  try {
    answer = await invokeNative('open_velm_website', undefined, { scope });
  } catch (code) {
    throw new Error(String(code));
  }
  if (answer !== null) throw new Error('VELM_WEBSITE_UNCONFIRMED');
}
