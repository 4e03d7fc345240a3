import type { ReactNode, SVGProps } from 'react';
import type { IconName } from '../lib/icons';

export type { IconName };

// Drawn on a 16 × 16 grid, stroked in the current text colour.
const F = { fill: 'currentColor', stroke: 'none' } as const;

const DRAWINGS: Record<IconName, ReactNode> = {
  plus: <path d="M8 3v10M3 8h10" />,
  folder: <path d="M1.8 4.2c0-.6.5-1.1 1.1-1.1h3.2l1.5 1.6h5.5c.6 0 1.1.5 1.1 1.1v6.3c0 .6-.5 1.1-1.1 1.1H2.9c-.6 0-1.1-.5-1.1-1.1z" />,
  trash: <path d="M2.5 4.2h11M6.2 4.2V2.6h3.6v1.6M3.9 4.2l.7 9.2h6.8l.7-9.2M6.6 6.6v4.6M9.4 6.6v4.6" />,
  history: (
    <>
      <path d="M2.6 8a5.4 5.4 0 1 0 1.6-3.8" />
      <path d="M2.3 2.4v2.6h2.6M8 5v3.2l2.2 1.4" />
    </>
  ),
  reload: (
    <>
      <path d="M13.2 8a5.2 5.2 0 1 1-1.6-3.8" />
      <path d="M11.9 1.8v2.8H9.1" />
    </>
  ),
  noise: <path d="M1.2 8h1.6l1.2-3.6 1.6 7.4 1.8-9.6 1.8 10.4 1.6-7.2 1.2 4.2 1-1.6h1.8" />,
  enhance: (
    <>
      <path d="M6.5 1.8 7.7 5.5 11.4 6.7 7.7 7.9 6.5 11.6 5.3 7.9 1.6 6.7 5.3 5.5z" />
      <path d="M12.2 10.2v4M10.2 12.2h4" />
    </>
  ),
  cut: (
    <>
      <circle cx="4.2" cy="11.8" r="2" />
      <circle cx="11.8" cy="11.8" r="2" />
      <path d="M5.6 10.4 12 2M10.4 10.4 4 2" />
    </>
  ),
  split: (
    <>
      <rect x="1.4" y="4.2" width="4.4" height="7.6" rx="1.4" />
      <rect x="10.2" y="4.2" width="4.4" height="7.6" rx="1.4" />
      <path d="M8 1.6v2M8 6.8v2.4M8 12.4v2" />
    </>
  ),
  convert: (
    <>
      <path d="M2.8 7A5.3 5.3 0 0 1 12.4 4.4" />
      <path d="M13.2 9a5.3 5.3 0 0 1-9.6 2.6" />
      <path d="M12.8 1.8v2.8H10M3.2 14.2v-2.8H6" />
    </>
  ),
  play: <path {...F} d="M4.6 2.6c0-.6.7-1 1.2-.7l7.4 5.4c.4.3.4.9 0 1.2l-7.4 5.4c-.5.4-1.2 0-1.2-.7z" />,
  pause: <path strokeWidth={2.4} d="M5.2 3v10M10.8 3v10" />,
  stop: <rect {...F} x="3" y="3" width="10" height="10" rx="2" />,
  close: <path d="M3.6 3.6l8.8 8.8M12.4 3.6l-8.8 8.8" />,
  open: <path d="M5 3.2h7.8V11M12.6 3.4 3.2 12.8" />,
  check: <path d="M2.6 8.4l3.6 3.6 7.2-7.8" />,
  warning: (
    <>
      <path d="M8 1.9 14.6 13.6H1.4z" />
      <path strokeWidth={1.8} d="M8 6.2v3.4M8 11.7v.1" />
    </>
  ),
  spinner: (
    <>
      <circle cx="8" cy="8" r="6" opacity={0.25} />
      <path d="M8 2a6 6 0 0 1 6 6" />
    </>
  ),
  palette: (
    <>
      <path d="M8 1.8a6.2 6.2 0 1 0 0 12.4c1 0 1.4-.7 1.1-1.5-.4-1 .1-1.9 1.2-1.9h1.6c1.4 0 2.3-1 2.3-2.5C14.2 4.6 11.4 1.8 8 1.8z" />
      <circle {...F} cx="5" cy="6.6" r="1" />
      <circle {...F} cx="8" cy="4.6" r="1" />
      <circle {...F} cx="11" cy="6.6" r="1" />
    </>
  ),
  reveal: (
    <>
      <circle cx="8" cy="8" r="6.2" />
      <path d="M7 5.2 9.8 8 7 10.8" />
    </>
  ),
  help: (
    <>
      <circle cx="8" cy="8" r="6.2" />
      <path d="M6.1 6.2a2 2 0 1 1 2.8 1.8c-.6.3-.9.7-.9 1.3v.3M8 11.6v.1" />
    </>
  ),
  braces: (
    <path d="M5.6 2.4H5c-1 0-1.4.5-1.4 1.4v2.4c0 .9-.5 1.6-1.4 1.8.9.2 1.4.9 1.4 1.8v2.4c0 .9.4 1.4 1.4 1.4h.6M10.4 2.4h.6c1 0 1.4.5 1.4 1.4v2.4c0 .9.5 1.6 1.4 1.8-.9.2-1.4.9-1.4 1.8v2.4c0 .9-.4 1.4-1.4 1.4h-.6" />
  ),
};

export type IconProps = {
  name: IconName;
  size?: number;
  className?: string;
} & Omit<SVGProps<SVGSVGElement>, 'name'>;

export function Icon({ name, size = 16, className, ...rest }: IconProps) {
  const classes = ['icon', name === 'spinner' ? 'spin' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={classes}
      {...rest}
    >
      {DRAWINGS[name]}
    </svg>
  );
}
