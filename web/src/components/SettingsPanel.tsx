import { memo, type CSSProperties, type ReactNode } from 'react';
import { BITRATES, BITRATE_FORMATS, DEFAULT_BITRATE, FORMAT_GROUPS, LOUDNESS_TARGETS, type Action } from '../lib/tools';

interface SettingsPanelProps {
  action: Action;
  onChange: (action: Action) => void;
  disabled: boolean;
  /** The cut and split editor. */
  children?: ReactNode;
}

function Row({ id, title, subtitle, children }: { id: string; title: string; subtitle?: string; children: ReactNode }) {
  return (
    <div className="row-item">
      <div className="row-text">
        <label className="row-title" htmlFor={id}>
          {title}
        </label>
        {subtitle && (
          <span className="row-subtitle wrap" title={subtitle}>
            {subtitle}
          </span>
        )}
      </div>
      <div className="control">{children}</div>
    </div>
  );
}

export const SettingsPanel = memo(function SettingsPanel({ action, onChange, disabled, children }: SettingsPanelProps) {
  if (action.kind === 'cut' || action.kind === 'split') return <section className="settings">{children}</section>;
  return (
    <section className="settings">
      <p className="section-label">Settings</p>
      <div className="boxed-list">
        {action.kind === 'denoise' && (
          <Row id="strength" title="Strength" subtitle="100 removes as much noise as possible. Lower keeps more of the original.">
            <input
              id="strength"
              type="range"
              min={0}
              max={100}
              step={5}
              value={action.strength}
              disabled={disabled}
              style={{ '--fill': `${action.strength}%` } as CSSProperties}
              // The back end takes only a whole number here.
              onChange={(e) => onChange({ kind: 'denoise', strength: Math.round(Number(e.target.value)) })}
            />
            <span className="value">{action.strength}</span>
          </Row>
        )}
        {action.kind === 'enhance' && (
          <Row id="lufs" title="Target loudness" subtitle="Pick what the result is for.">
            <select
              id="lufs"
              value={action.target_lufs}
              disabled={disabled}
              onChange={(e) => onChange({ kind: 'enhance', target_lufs: Number(e.target.value) })}
            >
              {LOUDNESS_TARGETS.map((t) => (
                <option key={t.value} value={t.value}>
                  {t.label}
                </option>
              ))}
            </select>
          </Row>
        )}
        {action.kind === 'convert' && (
          <>
            <Row id="format" title="Format">
              <select
                id="format"
                value={action.format}
                disabled={disabled}
                onChange={(e) => onChange({ ...action, format: e.target.value })}
              >
                {FORMAT_GROUPS.map((g) => (
                  <optgroup key={g.label} label={g.label}>
                    {g.formats.map((f) => (
                      <option key={f} value={f}>
                        {f}
                      </option>
                    ))}
                  </optgroup>
                ))}
              </select>
            </Row>
            {BITRATE_FORMATS.includes(action.format) && (
              <Row id="bitrate" title="Quality" subtitle="Higher sounds better and makes a bigger file.">
                <select
                  id="bitrate"
                  value={action.bitrate || DEFAULT_BITRATE}
                  disabled={disabled}
                  onChange={(e) => onChange({ ...action, bitrate: e.target.value })}
                >
                  {BITRATES.map((b) => (
                    <option key={b} value={b}>
                      {b}
                    </option>
                  ))}
                </select>
              </Row>
            )}
          </>
        )}
      </div>
    </section>
  );
});
