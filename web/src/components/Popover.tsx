import { useEffect, useEffectEvent, useRef, type ReactNode } from 'react';

interface PopoverProps {
  open: boolean;
  onClose: () => void;
  label: string;
  className?: string;
  children: ReactNode;
}

/**
 * A dialog shown above its anchor (the enclosing `.popover-anchor`, which also holds the
 * toggle button). A press outside the anchor or Escape closes it.
 */
export function Popover({ open, onClose, label, className, children }: PopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useEffectEvent(onClose);

  useEffect(() => {
    if (!open) return;
    const anchor = ref.current?.closest('.popover-anchor') ?? ref.current;
    const onPress = (event: MouseEvent) => {
      if (anchor && event.target instanceof Node && anchor.contains(event.target)) return;
      close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // Give the focus back to the toggle so the keyboard user is not left nowhere.
      const toggle = anchor?.querySelector<HTMLElement>('[aria-expanded]');
      close();
      toggle?.focus();
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  if (!open) return null;
  return (
    <div ref={ref} role="dialog" aria-label={label} className={['popover', className ?? ''].filter(Boolean).join(' ')}>
      {children}
    </div>
  );
}
