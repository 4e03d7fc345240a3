// The start page's markup, rendered when the page is built (prerender.ts). Kept apart from
// startPage.tsx so that the server renderer never reaches the page's own script.

import { renderToString } from 'react-dom/server';
import { startPage } from './startPage';

export function startPageMarkup(): string {
  return renderToString(startPage());
}
