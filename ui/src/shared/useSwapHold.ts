import { useCallback, useLayoutEffect, useRef } from "react";

// A player's double-click: presses closer than this are one gesture.
export const SWAP_HOLD_MS = 700;

// For buttons that take one another's place as `shown` changes (LAUNCH and
// STOP): the button that appears takes no press for SWAP_HOLD_MS, so that the
// second press of a double-click on the first one is not a new order. The first
// render holds nothing. Answers a wrapper for the buttons' press handlers.
export function useSwapHold(shown: unknown): (press: () => void) => () => void {
  const last = useRef(shown);
  const heldUntil = useRef(Number.NEGATIVE_INFINITY);
  // Before the browser can deliver a press to the new button.
  useLayoutEffect(() => {
    if (Object.is(last.current, shown)) return;
    last.current = shown;
    heldUntil.current = performance.now() + SWAP_HOLD_MS;
  }, [shown]);
  return useCallback(
    (press: () => void) => () => {
      if (performance.now() >= heldUntil.current) press();
    },
    [],
  );
}
