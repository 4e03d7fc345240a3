import type { ActivityEntry } from '../lib/queue';

export interface ActivitySheetProps {
  items: readonly ActivityEntry[];
  onClose: () => void;
}

/** The activity log's sheet over the window. Its list of results is yet to come. */
export function ActivitySheet(_props: ActivitySheetProps) {
  return null;
}
