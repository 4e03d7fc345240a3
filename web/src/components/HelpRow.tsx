import { useState } from 'react';
import { HELP_LINKS, PRODUCT_WEBSITE } from '../lib/site';
import { openInBrowser } from '../opener';
import { Icon } from './Icon';
import { Popover } from './Popover';

export function HelpRow() {
  const [open, setOpen] = useState(false);
  return (
    <div className="popover-anchor">
      <button type="button" className="row" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <Icon name="help" />
        <span className="row-title">Help</span>
      </button>
      <Popover open={open} onClose={() => setOpen(false)} label="Help" className="help">
        <p className="section-label">Help</p>
        <nav aria-label="Help">
          {HELP_LINKS.map((l) => {
            const url = PRODUCT_WEBSITE + l.path;
            return (
              <a
                key={l.path}
                href={url}
                onClick={(event) => {
                  event.preventDefault();
                  setOpen(false);
                  openInBrowser(url);
                }}
              >
                <span>{l.label}</span>
                <Icon name="open" />
              </a>
            );
          })}
        </nav>
      </Popover>
    </div>
  );
}
