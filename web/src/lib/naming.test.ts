import { describe, expect, it } from 'vitest';
import table from '../../../shared/naming-cases.json';
import { SAMPLE_NAME, extensionOf, insertToken, previewName } from './naming';
import type { ToolKind } from './tools';

// The table the back end's tests run too: the preview must be the name written.
type Text = string | (string | [string, number])[];
interface NamingCase {
  why: string;
  pattern: Text;
  tool: ToolKind;
  file?: Text;
  format?: string;
  written: Text;
  preview?: Text;
}

function text(t: Text): string {
  return typeof t === 'string' ? t : t.map((piece) => (typeof piece === 'string' ? piece : piece[0].repeat(piece[1]))).join('');
}

describe('previewName', () => {
  const [year, month, date] = table.date.split('-').map(Number);
  const day = new Date(year, month - 1, date);

  it.each((table.cases as unknown as NamingCase[]).map((c) => [c.why, c] as const))('%s', (_why, c) => {
    const file = text(c.file ?? table.file);
    const extension = c.tool === 'convert' ? (c.format ?? '') : extensionOf(file);
    expect(previewName(text(c.pattern), file, c.tool, extension, day)).toBe(text(c.preview ?? c.written));
  });

  it('previews the sample name without a queue', () => {
    expect(previewName('', SAMPLE_NAME, 'denoise', 'wav', day)).toBe('recording-clean.wav');
  });
});

describe('extensionOf', () => {
  it.each([
    ['Talk.MP3', 'mp3'],
    ['a.b.flac', 'flac'],
    ['.wav', 'wav'],
    ['noext', 'wav'],
  ])('%s gives %s', (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });
});

describe('insertToken', () => {
  it('replaces the selection and puts the caret after the token', () => {
    expect(insertToken('{name}-x', '{date}', 7, 8)).toEqual({ text: '{name}-{date}', caret: 13 });
    expect(insertToken('ab', '{n}', 1, 1)).toEqual({ text: 'a{n}b', caret: 4 });
  });

  it('appends at the end without a field', () => {
    expect(insertToken('ab', '{n}', null, null)).toEqual({ text: 'ab{n}', caret: 5 });
  });
});
