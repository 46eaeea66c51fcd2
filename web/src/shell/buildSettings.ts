// The outside web pages the workshop links to, fixed when the release is built. They come from the
// one settings file the host build reads too, so both builds name the same pages.
import { exampleSourceUrl, websiteUrl } from '../../../config/settings.json';

/** The product's web site. */
export const WEBSITE_URL: string = websiteUrl;
/** The page the literary sample's text comes from. */
export const EXAMPLE_SOURCE_URL: string = exampleSourceUrl;

/** The host name shown in place of a page that could not be opened. */
export function hostNameOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return address;
  }
}

export const WEBSITE_HOST = hostNameOf(WEBSITE_URL);
