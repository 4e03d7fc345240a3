import { memo, useRef, useState } from 'react';
import { NAME_TOKENS, SAMPLE_NAME, extensionOf, insertToken, previewName } from '../lib/naming';
import type { FileEntry } from '../lib/queue';
import { DEFAULT_NAME_PATTERN, type SaveTo } from '../lib/storage';
import { fileName } from '../lib/text';
import type { Action } from '../lib/tools';
import { Icon } from './Icon';
import { Popover } from './Popover';

interface OutputBarProps {
  saveTo: SaveTo;
  recentDirs: readonly string[];
  pattern: string;
  action: Action;
  sample: FileEntry | null;
  doneCount: number;
  fileCount: number;
  busy: boolean;
  logCount: number;
  onSaveTo: (saveTo: SaveTo) => void;
  onPickFolder: () => void;
  onReveal: () => void;
  onPattern: (pattern: string) => void;
  onOpenLog: () => void;
}

/** The folders offered: the recent ones, preceded by the current folder when it is not among them. */
export function folderOptions(saveTo: SaveTo, recentDirs: readonly string[]): string[] {
  if (saveTo.kind === 'folder' && !recentDirs.includes(saveTo.path)) return [saveTo.path, ...recentDirs];
  return [...recentDirs];
}

const SOURCE_LABEL = 'Next to Original Files';

export const OutputBar = memo(function OutputBar(p: OutputBarProps) {
  const sampleName = p.sample?.name ?? SAMPLE_NAME;
  const extension = p.action.kind === 'convert' ? p.action.format : p.sample ? extensionOf(p.sample.name) : 'wav';
  const preview = previewName(p.pattern, sampleName, p.action.kind, extension);

  return (
    <footer className="outputbar" aria-label="Output">
      <SaveToChoice
        saveTo={p.saveTo}
        recentDirs={p.recentDirs}
        busy={p.busy}
        canReveal={p.saveTo.kind === 'folder' || p.fileCount > 0}
        onSaveTo={p.onSaveTo}
        onPickFolder={p.onPickFolder}
        onReveal={p.onReveal}
      />
      <span className="divider" aria-hidden="true" />
      <NamePattern pattern={p.pattern} preview={preview} busy={p.busy} onPattern={p.onPattern} />
      <span className="preview bar-preview" title={preview}>
        {preview}
      </span>
      <span className="outputbar-end">
        {p.doneCount > 0 && (
          <span className="status">
            {p.doneCount} of {p.fileCount} saved
          </span>
        )}
        <button type="button" className="flat activity-button" title="Activity log" onClick={p.onOpenLog}>
          <Icon name="history" />
          {p.logCount > 0 ? `Activity (${p.logCount})` : 'Activity'}
        </button>
      </span>
    </footer>
  );
});

interface SaveToChoiceProps {
  saveTo: SaveTo;
  recentDirs: readonly string[];
  busy: boolean;
  canReveal: boolean;
  onSaveTo: (saveTo: SaveTo) => void;
  onPickFolder: () => void;
  onReveal: () => void;
}

/** Where results go: next to the originals, a recent folder, or one chosen in the dialog; and
 * the button that shows that place in the file manager. */
function SaveToChoice(p: SaveToChoiceProps) {
  const folders = folderOptions(p.saveTo, p.recentDirs);
  const value = p.saveTo.kind === 'folder' ? `dir:${p.saveTo.path}` : 'source';
  const shown = p.saveTo.kind === 'folder' ? fileName(p.saveTo.path) : SOURCE_LABEL;

  const choose = (v: string) => {
    if (v === 'source') p.onSaveTo({ kind: 'source' });
    else if (v === 'other') p.onPickFolder();
    else if (v.startsWith('dir:')) p.onSaveTo({ kind: 'folder', path: v.slice(4) });
  };

  return (
    <>
      <label htmlFor="save-to" className="bar-label save-label">
        Save to
      </label>
      {/* The web view cuts a narrow select mid-letter; the choice is shown by a label laid over
          it, which ends in an ellipsis instead. */}
      <span className="select-cut">
        <select
          id="save-to"
          value={value}
          disabled={p.busy}
          title={p.saveTo.kind === 'folder' ? p.saveTo.path : 'Each result goes in the same folder as its original'}
          onChange={(e) => choose(e.target.value)}
        >
          <option value="source">{SOURCE_LABEL}</option>
          {folders.length > 0 && (
            <optgroup label="Folders">
              {folders.map((f) => (
                <option key={f} value={`dir:${f}`}>
                  {fileName(f)}
                </option>
              ))}
            </optgroup>
          )}
          <option value="other">Choose Destination{'\u2026'}</option>
        </select>
        <span className="select-label" aria-hidden="true">
          {shown}
        </span>
      </span>
      <button
        type="button"
        className="flat circular reveal"
        aria-label="Show in file manager"
        title="Show in file manager"
        disabled={!p.canReveal}
        onClick={p.onReveal}
      >
        <Icon name="reveal" />
      </button>
    </>
  );
}

interface NamePatternProps {
  pattern: string;
  preview: string;
  busy: boolean;
  onPattern: (pattern: string) => void;
}

/** The name pattern's field, and the popover of tokens that insert into it at the caret. */
function NamePattern({ pattern, preview, busy, onPattern }: NamePatternProps) {
  const [tokensOpen, setTokensOpen] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  const addToken = (token: string) => {
    const input = field.current;
    const { text, caret } = insertToken(pattern, token, input ? input.selectionStart : null, input ? input.selectionEnd : null);
    onPattern(text);
    requestAnimationFrame(() => {
      const el = field.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(caret, caret);
    });
  };

  return (
    <>
      <label htmlFor="name-pattern" className="bar-label name-label">
        Name
      </label>
      <div className="popover-anchor name-anchor">
        <input
          ref={field}
          id="name-pattern"
          type="text"
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          placeholder={DEFAULT_NAME_PATTERN}
          value={pattern}
          disabled={busy}
          onChange={(e) => onPattern(e.target.value)}
        />
        <button
          type="button"
          className="flat circular"
          aria-label="Name tokens"
          title="Name tokens"
          aria-expanded={tokensOpen}
          disabled={busy}
          onClick={() => setTokensOpen((o) => !o)}
        >
          <Icon name="braces" />
        </button>
        <Popover open={tokensOpen} onClose={() => setTokensOpen(false)} label="File name" className="tokens">
          <TokenHelp preview={preview} onToken={addToken} onReset={() => onPattern(DEFAULT_NAME_PATTERN)} />
        </Popover>
      </div>
    </>
  );
}

/** The popover's content: the tokens to add, what each means, and the preview with "Reset". */
function TokenHelp({ preview, onToken, onReset }: { preview: string; onToken: (token: string) => void; onReset: () => void }) {
  return (
    <>
      <p className="section-label">File name</p>
      <p className="hint">Click a token to add it, or type your own text.</p>
      <div className="token-row">
        {NAME_TOKENS.map((t) => (
          <button key={t.token} type="button" className="token" onClick={() => onToken(t.token)}>
            {t.label}
          </button>
        ))}
      </div>
      <dl className="token-help">
        {NAME_TOKENS.map((t) => (
          <div key={t.token}>
            <dt>
              <code>{t.token}</code>
            </dt>
            <dd>{t.meaning}</dd>
          </div>
        ))}
      </dl>
      <div className="token-foot">
        <span className="preview" title={preview}>
          {preview}
        </span>
        <button type="button" className="flat" onClick={onReset}>
          Reset
        </button>
      </div>
    </>
  );
}
