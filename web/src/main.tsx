import './styles/index.css';
import { applyWholeStyle } from './wholeStyle';

// The start page is already in the document (built into index.html, see startPage.tsx): the
// page's script is fetched and run once the first frame has been painted, so that frame waits for
// none of it; the whole style sheet is put in place just before (that frame needed only a part).
// A page that is not shown paints no frame; it starts at once, and a frame that is long in coming
// does not hold the start back for more than a moment.
let started = false;
function start() {
  if (started) return;
  started = true;
  applyWholeStyle();
  void import('./boot');
}
if (document.visibilityState === 'visible') {
  requestAnimationFrame(() => setTimeout(start, 0));
  setTimeout(start, 1000);
} else {
  start();
}
