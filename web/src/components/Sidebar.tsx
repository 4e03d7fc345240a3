import { memo } from 'react';
import { TOOLS, type ToolKind } from '../lib/tools';
import { AppearanceRow } from './AppearanceRow';
import { HelpRow } from './HelpRow';
import { Icon } from './Icon';
import { UpdateRow } from './UpdateRow';

interface SidebarProps {
  current: ToolKind;
  busy: boolean;
  onTool: (kind: ToolKind) => void;
}

export const Sidebar = memo(function Sidebar({ current, busy, onTool }: SidebarProps) {
  return (
    <aside className="sidebar">
      <div className="headerbar">
        <div className="title">Velquarion Audio</div>
      </div>
      <nav className="sidebar-nav" aria-label="Tools">
        <p className="section-label">Tools</p>
        {TOOLS.map((t) => (
          <button
            key={t.kind}
            type="button"
            className={t.kind === current ? 'row active' : 'row'}
            aria-pressed={t.kind === current}
            disabled={busy}
            onClick={() => onTool(t.kind)}
          >
            <Icon name={t.icon} />
            <span className="row-title">{t.label}</span>
          </button>
        ))}
      </nav>
      <div className="sidebar-footer">
        <AppearanceRow />
        <HelpRow />
        <UpdateRow />
      </div>
    </aside>
  );
});
