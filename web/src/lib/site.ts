// Pages of the product website, opened in the user's browser.

import { backEnd } from '../commands';

export const PRODUCT_WEBSITE = 'https://velquarion.app';

export const HELP_LINKS: readonly { label: string; path: string }[] = [
  { label: 'Website', path: '/' },
  { label: 'Getting started', path: '/docs/' },
  { label: 'Troubleshoot', path: '/docs/troubleshoot/' },
];

export function openInBrowser(url: string): void {
  backEnd.openUrl(url).catch((err: unknown) => console.warn('Could not open the link:', err));
}
