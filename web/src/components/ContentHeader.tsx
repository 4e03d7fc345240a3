import { memo } from 'react';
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
  runEnabled: boolean;
  onAdd: () => void;
  onReset: () => void;
  onClear: () => void;
  onRun: () => void;
  onStop: () => void;
  onStopAfter: () => void;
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
        {!p.busy && p.canReset && (
          <button type="button" className="flat circular" aria-label="Reset files" title="Reset files to run again" onClick={p.onReset}>
            <Icon name="reload" />
          </button>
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
        {p.busy ? (
          <>
            {p.anyWaiting && (
              <button type="button" className="flat" title="Finish this file, then stop" onClick={p.onStopAfter}>
                Stop after this file
              </button>
            )}
            <button type="button" className="destructive" title="End the file being worked on now" onClick={p.onStop}>
              <Icon name="stop" />
              Stop
            </button>
          </>
        ) : (
          <button type="button" className="suggested" disabled={!p.runEnabled} onClick={p.onRun}>
            <Icon name="play" />
            {p.runLabel}
          </button>
        )}
      </div>
    </header>
  );
});
