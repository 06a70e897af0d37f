import { useCallback, useLayoutEffect, useRef, useState } from "react";

// A player's double-click: presses closer than this are one gesture.
export const SWAP_HOLD_MS = 700;

// For buttons that take one another's place as `shown` changes (LAUNCH and
// STOP): the button that appears takes no press for SWAP_HOLD_MS, so that the
// second press of a double-click on the first one is not a new order. The first
// render holds nothing. Answers a wrapper for the buttons' press handlers, and
// whether the hold is on (the buttons show it as `data-held`, which tells a
// script when a press will be taken).
export function useSwapHold(shown: unknown): [(press: () => void) => () => void, boolean] {
  const last = useRef(shown);
  const heldUntil = useRef(Number.NEGATIVE_INFINITY);
  const [held, setHeld] = useState(false);
  // Before the browser can deliver a press to the new button.
  useLayoutEffect(() => {
    if (Object.is(last.current, shown)) return;
    last.current = shown;
    heldUntil.current = performance.now() + SWAP_HOLD_MS;
    setHeld(true);
    const end = window.setTimeout(() => setHeld(false), SWAP_HOLD_MS);
    return () => window.clearTimeout(end);
  }, [shown]);
  const guard = useCallback(
    (press: () => void) => () => {
      if (performance.now() >= heldUntil.current) press();
    },
    [],
  );
  return [guard, held];
}
