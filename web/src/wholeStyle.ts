// The window's first frame is styled by only the part of the style sheet it needs (built into
// index.html, see build-tools/firstFrameStyle.ts); the whole sheet waits in the document as inert
// text and takes that part's place once the frame is painted, before the page's script shows
// anything else.

/** The style element that holds the first frame's part of the sheet. */
export const FIRST_FRAME_STYLE_ATTRIBUTE = 'data-first-frame';
/** The inert element that holds the whole sheet until then. */
export const WHOLE_STYLE_ID = 'whole-style';

/** Puts the whole style sheet in place of the first frame's part; once only. */
export function applyWholeStyle(): void {
  const whole = document.getElementById(WHOLE_STYLE_ID);
  if (!whole) return;
  // In the same element, so the sheet keeps its place among the head's others.
  const style = document.querySelector(`style[${FIRST_FRAME_STYLE_ATTRIBUTE}]`) ?? document.head.appendChild(document.createElement('style'));
  style.textContent = whole.textContent;
  style.removeAttribute(FIRST_FRAME_STYLE_ATTRIBUTE);
  whole.remove();
}
