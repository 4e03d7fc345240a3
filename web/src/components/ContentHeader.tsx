import { memo, type MouseEvent } from 'react';
import { Icon } from './Icon';

interface ContentHeaderProps {
  title: string;
  /** The status, always shown whole, and the tool's description, which gives way first. */
  subtitle: { status: string; hint: string };
  busy: boolean;
  queueEmpty: boolean;
  canReset: boolean;
  anyWaiting: boolean;
  runLabel: string;
  /** The run button's label with the widest count it is likely to show: the place it keeps. */
  runLabelWidest: string;
  runEnabled: boolean;
  onAdd: () => void;
  onReset: () => void;
  onClear: () => void;
  onRun: () => void;
  onStop: () => void;
  onStopAfter: () => void;
}

/**
 * "Stop" appears where the run button was: the second press of a double click on the run
 * button must not stop the run that the first one started.
 */
function stopUnlessDoubleClick(onStop: () => void) {
  return (event: MouseEvent) => {
    if (event.detail > 1) return;
    onStop();
  };
}

export const ContentHeader = memo(function ContentHeader(p: ContentHeaderProps) {
  return (
    <header className="headerbar">
      <div className="start" />
      <div className="title-area">
        <div className="title">{p.title}</div>
        <div className="subtitle status-line" title={[p.subtitle.status, p.subtitle.hint].filter(Boolean).join(' \u00b7 ')}>
          {p.subtitle.status && <span className="status-part">{p.subtitle.status}</span>}
          {p.subtitle.hint && (
            <span className="hint-part">
              {p.subtitle.status && ' \u00b7 '}
              {p.subtitle.hint}
            </span>
          )}
        </div>
      </div>
      <div className="end">
        <button type="button" className="flat circular" aria-label="Add files" title="Add files" disabled={p.busy} onClick={p.onAdd}>
          <Icon name="plus" />
        </button>
        {/* While absent, "Reset files" leaves its place empty: "Clear list" never slides under a
            pointer that has just pressed Reset. */}
        {!p.busy && p.canReset ? (
          <button type="button" className="flat circular" aria-label="Reset files" title="Reset files to run again" onClick={p.onReset}>
            <Icon name="reload" />
          </button>
        ) : (
          <span className="button-place" aria-hidden="true" />
        )}
        <button
          type="button"
          className="flat circular"
          aria-label="Clear list"
          title="Clear list"
          disabled={p.busy || p.queueEmpty}
          onClick={p.onClear}
        >
          <Icon name="trash" />
        </button>
        {/* The run button and the stop buttons share one place, as wide as the widest of them
            (the sizer, never seen), so the buttons before it stay put whatever it shows. */}
        <div className="run-place">
          <span className="run-sizer" aria-hidden="true">
            <span className="sizer-button">
              <Icon name="play" />
              {p.runLabelWidest}
            </span>
          </span>
          <span className="run-sizer" aria-hidden="true">
            <span className="sizer-button flat">Stop after this file</span>
            <span className="sizer-button">
              <Icon name="stop" />
              Stop
            </span>
          </span>
          {p.busy ? (
            <span className="run-buttons">
              {p.anyWaiting && (
                <button type="button" className="flat" title="Finish this file, then stop" onClick={p.onStopAfter}>
                  Stop after this file
                </button>
              )}
              <button type="button" className="destructive" title="End the file being worked on now" onClick={stopUnlessDoubleClick(p.onStop)}>
                <Icon name="stop" />
                Stop
              </button>
            </span>
          ) : (
            <span className="run-buttons">
              <button type="button" className="suggested" disabled={!p.runEnabled} onClick={p.onRun}>
                <Icon name="play" />
                {p.runLabel}
              </button>
            </span>
          )}
        </div>
      </div>
    </header>
  );
});
