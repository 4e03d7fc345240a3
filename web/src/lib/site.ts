// Pages of the product website; opener.ts opens them in the user's browser.

export const PRODUCT_WEBSITE = 'https://velquarion.app';

export const HELP_LINKS: readonly { label: string; path: string }[] = [
  { label: 'Website', path: '/' },
  { label: 'Getting started', path: '/docs/' },
  { label: 'Troubleshoot', path: '/docs/troubleshoot/' },
];
