import { useState, type ChangeEvent, type KeyboardEvent } from 'react';

export interface TimeFieldProps {
  label: string;
  /** The value written, shown whenever the field is not being edited. */
  value: number;
  min: number;
  max: number;
  step: number;
  disabled: boolean;
  /** The number entered, when the field is committed; the owner clamps and writes it. */
  onCommit: (value: number) => void;
}

// A keystroke carries an input type; a spin-button step (its arrows, or the Up and Down keys)
// does not, and counts as a commit like Enter or leaving the field.
function isTyping(event: ChangeEvent<HTMLInputElement>): boolean {
  const inputType = (event.nativeEvent as Partial<InputEvent>).inputType;
  return typeof inputType === 'string' && inputType !== '';
}

/**
 * A number field of the cut editor. What is typed stays as typed until the field is committed
 * (Enter, Tab or a click elsewhere, or a spin-button step); only then is it clamped and applied,
 * so "12" is never read as "1" on the way.
 */
export function TimeField({ label, value, min, max, step, disabled, onCommit }: TimeFieldProps) {
  const [text, setText] = useState<string | null>(null);
  const commit = (raw: string) => {
    setText(null);
    // An emptied field counts as 0; the owner's clamp then holds it to the limits.
    onCommit(Number(raw));
  };

  return (
    <label className="field">
      <span>{label}</span>
      <input
        type="number"
        min={min}
        max={max}
        step={step}
        value={text ?? String(value)}
        disabled={disabled}
        onChange={(e) => {
          if (isTyping(e)) setText(e.target.value);
          else commit(e.target.value);
        }}
        onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            if (text !== null) commit(e.currentTarget.value);
          } else if (e.key === 'Escape' && text !== null) {
            e.preventDefault();
            setText(null);
          }
        }}
        onBlur={(e) => {
          if (text !== null) commit(e.currentTarget.value);
        }}
      />
    </label>
  );
}
