import { useEffect, useEffectEvent, useMemo, useRef, useState, type RefObject } from 'react';
import { backEnd } from '../commands';
import { activitySubtitle, activityTitle, groupActivity, groupSubtitle, outputPaths } from '../lib/activity';
import type { ActivityEntry } from '../lib/queue';
import { fileName } from '../lib/text';
import { revealInFileManager } from '../opener';
import { usePlayer, type Player } from '../player/usePlayer';
import { Icon } from './Icon';
import { RowPlayer } from './RowPlayer';

export interface ActivitySheetProps {
  items: readonly ActivityEntry[];
  onClose: () => void;
}

const EMPTY_TEXT =
  'When you clean, enhance, cut, split or convert a file, the new files show up here. Play them to check how they sound, or show them in your file manager. This list clears when you quit.';

function FailedRow({ entry }: { entry: ActivityEntry }) {
  return (
    <div className="row-item" role="listitem">
      <span className="row-icon error">
        <Icon name="warning" />
      </span>
      <div className="row-text">
        <span className="row-title" title={entry.input}>
          {entry.input}
        </span>
        <span className="row-subtitle status-error" title={entry.error}>
          Failed: {entry.error}
        </span>
      </div>
    </div>
  );
}

// At most this many characters are kept at the end of a long name: "-part12.wav" and the like.
const NAME_TAIL = 12;

/** The end of a long name that stays in sight: its last characters, from a separator on. */
export function nameTail(name: string): string {
  if (name.length <= NAME_TAIL) return '';
  const end = name.slice(-NAME_TAIL);
  const at = end.search(/[-_ ]/);
  return at >= 0 ? end.slice(at) : end;
}

/** A file name that, when too long, is cut in the middle so a part's number stays in sight. */
function MiddleCutName({ name, title }: { name: string; title: string }) {
  const tail = nameTail(name);
  return (
    <span className="row-title middle-cut" title={title}>
      <span className="head">{name.slice(0, name.length - tail.length)}</span>
      <span className="tail">{tail}</span>
    </span>
  );
}

interface SavedRowProps {
  entry: ActivityEntry;
  path: string;
  part: number;
  exists: boolean | undefined;
  player: Player;
}

function SavedRow({ entry, path, part, exists, player }: SavedRowProps) {
  const parts = entry.outputs.length;
  const subtitle =
    exists === false
      ? 'Moved or deleted since it was saved'
      : parts > 1
        ? `Part ${part} of ${parts} from ${entry.input}`
        : `From ${entry.input}`;
  return (
    <div className="row-item" role="listitem">
      <span className={exists === false ? 'row-icon' : 'row-icon done'}>
        <Icon name={exists === false ? 'warning' : 'check'} />
      </span>
      <div className="row-text">
        <MiddleCutName name={fileName(path)} title={path} />
        <span className="row-subtitle">{subtitle}</span>
      </div>
      {/* Player and Show only for a file known to be there. */}
      {exists === true && (
        <>
          <RowPlayer player={player} id={path} path={path} />
          <div className="row-actions">
            <button type="button" className="flat" onClick={() => revealInFileManager(path)}>
              <Icon name="open" />
              Show
            </button>
          </div>
        </>
      )}
    </div>
  );
}

const FOCUSABLE = 'button:not(:disabled), input:not(:disabled), select:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';

/** Tab and Shift+Tab go round the sheet's own controls while it is open. */
function keepTabInside(sheet: HTMLElement, event: KeyboardEvent) {
  const stops = [...sheet.querySelectorAll<HTMLElement>(FOCUSABLE)];
  const active = document.activeElement;
  const inside = active instanceof HTMLElement && sheet.contains(active);
  if (stops.length === 0) {
    event.preventDefault();
    return;
  }
  const first = stops[0];
  const last = stops[stops.length - 1];
  if (event.shiftKey ? !inside || active === first : !inside || active === last) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

/** Which of the log's outputs are still on disk: checked on opening and whenever the log grows. */
function useOutputsExist(items: readonly ActivityEntry[]): ReadonlyMap<string, boolean> {
  const [exists, setExists] = useState<ReadonlyMap<string, boolean>>(() => new Map());
  const latestCheck = useRef(0);
  useEffect(() => {
    const paths = outputPaths(items);
    if (paths.length === 0) return;
    const check = ++latestCheck.current;
    backEnd
      .filesExist(paths)
      .then((answers) => {
        // An earlier check answering late must not undo a later one.
        if (check !== latestCheck.current) return;
        setExists(new Map(paths.map((p, i) => [p, answers[i] === true])));
      })
      .catch((err: unknown) => console.warn('Could not check the saved files:', err));
  }, [items]);
  // Answers that arrive after the sheet closed are dropped.
  useEffect(
    () => () => {
      latestCheck.current = -1;
    },
    [],
  );
  return exists;
}

/** A modal sheet's keys: focus starts on its close button, Escape closes, Tab stays inside, and
 *  focus goes back to the Activity button when it closes. */
function useSheetKeys(
  sheetRef: RefObject<HTMLDivElement | null>,
  closeButton: RefObject<HTMLButtonElement | null>,
  onClose: () => void,
) {
  const close = useEffectEvent(onClose);
  useEffect(() => {
    closeButton.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
      else if (event.key === 'Tab' && sheetRef.current) keepTabInside(sheetRef.current, event);
    };
    // Captured: the row players keep their key presses from bubbling out of them.
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      // Back to the button that opened the sheet, so the keyboard user is where they were.
      document.querySelector<HTMLElement>('.outputbar .activity-button')?.focus();
    };
    // The refs are the sheet's own and never change, so this runs once per opening.
  }, [closeButton, sheetRef]);
}

/** The activity log's sheet over the window: every result since the window opened. */
export function ActivitySheet({ items, onClose }: ActivitySheetProps) {
  const player = usePlayer();
  const exists = useOutputsExist(items);
  const sheetRef = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  useSheetKeys(sheetRef, closeButton, onClose);

  const groups = useMemo(() => groupActivity(items), [items]);

  return (
    // A press on the backdrop closes the sheet for the mouse; Escape does it for the keyboard.
    <div
      className="sheet-backdrop"
      role="presentation"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={sheetRef} className="sheet activity-sheet" role="dialog" aria-modal="true" aria-label="Activity">
        {player.element}
        <header className="headerbar">
          <div className="start" />
          <div className="title-area">
            <div className="title">Activity</div>
            <div className="subtitle">{activitySubtitle(items)}</div>
          </div>
          <div className="end">
            <button ref={closeButton} type="button" className="flat circular" aria-label="Close" title="Close" onClick={onClose}>
              <Icon name="close" />
            </button>
          </div>
        </header>
        <div className="sheet-body">
          {items.length === 0 ? (
            <div className="status-page">
              <Icon name="history" size={96} className="status-icon" />
              <h2>No results yet</h2>
              <p>{EMPTY_TEXT}</p>
            </div>
          ) : (
            groups.map((group) => (
              <section key={group.runId} className="activity-group">
                <div className="list-header">
                  <span className="list-title">{activityTitle(group.entries[0].action)}</span>
                  <span className="list-subtitle">{groupSubtitle(group)}</span>
                </div>
                <div className="boxed-list" role="list">
                  {group.entries.flatMap((entry) =>
                    entry.status === 'error'
                      ? [<FailedRow key={entry.id} entry={entry} />]
                      : entry.outputs.map((path, i) => (
                          <SavedRow
                            key={`${entry.id}\n${path}`}
                            entry={entry}
                            path={path}
                            part={i + 1}
                            exists={exists.get(path)}
                            player={player}
                          />
                        )),
                  )}
                </div>
              </section>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
