import { useState, type CSSProperties } from 'react';
import { ACCENTS, SCHEMES, STYLES, useAppearance, type Appearance } from '../settings';
import { Icon } from './Icon';
import { Popover } from './Popover';

interface ChoiceProps<K extends keyof Appearance> {
  group: string;
  member: K;
  options: readonly { id: Appearance[K]; label: string }[];
  value: Appearance;
  onChange: (a: Appearance) => void;
}

function Segmented<K extends keyof Appearance>({ group, member, options, value, onChange }: ChoiceProps<K>) {
  return (
    <div className="segmented" role="radiogroup" aria-label={group}>
      {options.map((o) => (
        <label key={o.id} className={value[member] === o.id ? 'checked' : undefined}>
          <input
            type="radio"
            name={group}
            value={o.id}
            checked={value[member] === o.id}
            onChange={() => onChange({ ...value, [member]: o.id })}
          />
          {o.label}
        </label>
      ))}
    </div>
  );
}

export function AppearanceRow() {
  const [appearance, setAppearance] = useAppearance();
  const [open, setOpen] = useState(false);
  return (
    <div className="popover-anchor">
      <button type="button" className="row" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <Icon name="palette" />
        <span className="row-title">Appearance</span>
      </button>
      <Popover open={open} onClose={() => setOpen(false)} label="Appearance">
        <p className="section-label">Style</p>
        <Segmented group="Style" member="style" options={STYLES} value={appearance} onChange={setAppearance} />
        <p className="section-label">Colours</p>
        <Segmented group="Colours" member="scheme" options={SCHEMES} value={appearance} onChange={setAppearance} />
        <p className="section-label">Accent</p>
        <div className="swatches" role="radiogroup" aria-label="Accent">
          {ACCENTS.map((a) => (
            <label
              key={a.id}
              className={appearance.accent === a.id ? 'swatch checked' : 'swatch'}
              title={a.label}
              style={{ '--swatch': a.swatch } as CSSProperties}
            >
              <input
                type="radio"
                name="Accent"
                value={a.id}
                aria-label={a.label}
                checked={appearance.accent === a.id}
                onChange={() => setAppearance({ ...appearance, accent: a.id })}
              />
            </label>
          ))}
        </div>
      </Popover>
    </div>
  );
}
