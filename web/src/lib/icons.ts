// The names of the page's icons. The tool table names its icons with them; components/Icon
// draws exactly one picture for each.

export type IconName =
  | 'plus'
  | 'folder'
  | 'trash'
  | 'history'
  | 'reload'
  | 'noise'
  | 'enhance'
  | 'cut'
  | 'split'
  | 'convert'
  | 'play'
  | 'pause'
  | 'stop'
  | 'close'
  | 'open'
  | 'check'
  | 'warning'
  | 'spinner'
  | 'palette'
  | 'reveal'
  | 'help'
  | 'braces';
