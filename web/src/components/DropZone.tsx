import { Icon } from './Icon';

interface DropZoneProps {
  compact: boolean;
  dragging: boolean;
  onOpen: () => void;
}

export function DropZone({ compact, dragging, onOpen }: DropZoneProps) {
  if (compact) {
    return (
      <button type="button" className={dragging ? 'dropstrip active' : 'dropstrip'} onClick={onOpen}>
        <Icon name="plus" />
        Drop more files here or click to add
      </button>
    );
  }
  return (
    <div className="status-page">
      <Icon name="noise" size={128} className="status-icon" />
      <h2>Drop audio files here</h2>
      <p>Everything runs on this computer. Nothing leaves your machine. wav, mp3, m4a, flac, ogg and more.</p>
      <button type="button" className="suggested pill" onClick={onOpen}>
        <Icon name="folder" />
        Open Files
      </button>
    </div>
  );
}
