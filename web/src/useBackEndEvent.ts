// A back-end event followed for as long as the component is mounted.

import { useEffect, useEffectEvent } from 'react';
import { inShell, subscribe, type EventTable } from './commands';

/** Calls the handler with every `event` the back end sends; outside the shell there are none. */
export function useBackEndEvent<E extends keyof EventTable>(event: E, handler: (payload: EventTable[E]) => void): void {
  // The latest handler answers, without subscribing afresh on every render.
  const onEvent = useEffectEvent(handler);
  useEffect(() => {
    if (!inShell) return;
    const off = subscribe(event, (payload) => onEvent(payload)).catch((err: unknown) => {
      console.warn(`Could not follow the back end's ${event} events:`, err);
      return null;
    });
    return () => void off.then((unlisten) => unlisten?.());
  }, [event]);
}
