import { firstFrameStyle, staticSelector } from './firstFrameStyle';

describe('staticSelector', () => {
  it.each([
    ['a', 'a'],
    ['a:hover', 'a'],
    [':hover', '*'],
    [':focus > a', '* > a'],
    ['a:hover > b:focus-visible', 'a > b'],
    ['p::before', 'p'],
    ['p:after', 'p'],
    ['input::-webkit-inner-spin-button:hover', 'input'],
    ['::selection', '*'],
    ['[data-x=":hover"]', '[data-x=":hover"]'],
    ['li:nth-child(2n+1)', 'li:nth-child(2n+1)'],
    ['a:not(.b, .c)', 'a:not(.b, .c)'],
    ['button:is(:hover,:active,.x)', 'button:is(*,*,.x)'],
    ['a:where(:focus) b', 'a:where(*) b'],
    ['[role=search]:has(> input:focus)', '[role=search]:has(> input)'],
    ['a:not(:hover)', null],
    ['a:not(:is(:focus))', null],
    ['a:is(:not(:checked))', null],
  ])('%s tries %s', (written, tried) => {
    expect(staticSelector(written)).toBe(tried);
  });
});

describe('firstFrameStyle', () => {
  const html = '<!doctype html><html><head></head><body><main class="start"><button class="go">Go</button></main></body></html>';
  const variants = [
    { 'data-theme': 'light', 'data-style': 'mac' },
    { 'data-theme': 'dark', 'data-style': 'gnome' },
  ];

  it('keeps every rule the page can meet, in order, and leaves out the rest', () => {
    const css = [
      '@charset "UTF-8";',
      '@layer framework{.dialog{color:red}button{color:blue}}',
      ':root[data-theme=dark]{--bg:black}',
      ':root[data-theme=dim]{--bg:gray}',
      '.dialog{margin:0}',
      '@media (prefers-color-scheme:dark){:root:not([data-theme]){--bg:black}.go{color:white}}',
      '@media (min-width:900px){.editor{width:1px}}',
      '.go:hover::after{content:""}',
      '.go:not(:focus){outline:0}',
      ':host(.x),.dialog{top:0}',
      'html[data-style=mac] .start{padding:0}',
      '@keyframes spin{to{transform:rotate(1turn)}}',
      '.go:-moz-focusring{outline:0}',
    ].join('\n');
    const out = firstFrameStyle(css, html, variants).replace(/\s+/g, ' ');
    expect(out).toBe(
      [
        '@charset "UTF-8";',
        '@layer framework{button{color:blue}}',
        ':root[data-theme=dark]{--bg:black}',
        '@media (prefers-color-scheme:dark){.go{color:white}}',
        '.go:hover::after{content:""}',
        '.go:not(:focus){outline:0}',
        'html[data-style=mac] .start{padding:0}',
        '@keyframes spin{to{transform:rotate(1turn)}}',
        '.go:-moz-focusring{outline:0}',
      ].join(' '),
    );
  });

  it('keeps a layer that loses all its rules, so the layers keep their order', () => {
    const css = '@layer framework{.dialog{color:red}}@layer ours{button{color:blue}}';
    expect(firstFrameStyle(css, html, variants).replace(/\s+/g, '')).toBe('@layerframework{}@layerours{button{color:blue}}');
  });
});
