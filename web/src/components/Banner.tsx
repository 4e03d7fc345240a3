import type { ReactNode } from 'react';
import { Icon } from './Icon';

interface BannerProps {
  ok?: boolean;
  role?: 'status';
  children: ReactNode;
  actions?: ReactNode;
}

/** A full-width strip: icon, text, buttons. */
export function Banner({ ok = false, role, children, actions }: BannerProps) {
  return (
    <div className={ok ? 'banner banner-ok' : 'banner'} role={role}>
      <Icon name={ok ? 'check' : 'warning'} />
      {children}
      {actions}
    </div>
  );
}
