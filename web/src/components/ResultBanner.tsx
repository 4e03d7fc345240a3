import type { ResultBanner as Result } from '../lib/summary';
import { Banner } from './Banner';
import { Icon } from './Icon';

interface ResultBannerProps {
  banner: Result;
  onReveal: (path: string) => void;
  onDismiss: () => void;
}

export function ResultBanner({ banner, onReveal, onDismiss }: ResultBannerProps) {
  return (
    <Banner
      ok={banner.ok}
      role="status"
      actions={
        <>
          {banner.reveal !== null && (
            <button type="button" className="flat" onClick={() => onReveal(banner.reveal!)}>
              Open folder
            </button>
          )}
          <button type="button" className="flat circular" aria-label="Dismiss" onClick={onDismiss}>
            <Icon name="close" />
          </button>
        </>
      }
    >
      <span className="banner-text" title={banner.text}>
        {banner.text}
      </span>
    </Banner>
  );
}
