import { useState, useSyncExternalStore } from "react";
import { allowanceOf, watchAllowances } from "../ipc/hostAllowance";

export interface AllowedImage {
  // Show the stand-in: the image failed, and its host has not been allowed since.
  failed: boolean;
  // The key of the image element: a new one is a new load.
  attempt: number;
  onError: () => void;
}

// An image that is asked for again when its host is allowed after its load
// began (see ipc/hostAllowance). The failure belongs to one source: another
// source tries its own.
export function useAllowedImage(src: string | null): AllowedImage {
  const allowance = useSyncExternalStore(watchAllowances, () => allowanceOf(src));
  const [state, setState] = useState({ src, attempt: allowance, failed: false });
  let current = state;
  if (state.src !== src || (state.failed && allowance > state.attempt)) {
    current = { src, attempt: allowance, failed: false };
    setState(current);
  }
  const onError = () =>
    setState((s) => {
      if (s.src !== src) return s;
      // The host was allowed while this load was on its way: once more at once.
      const now = allowanceOf(src);
      return now > s.attempt ? { src, attempt: now, failed: false } : { ...s, failed: true };
    });
  return { failed: current.failed, attempt: current.attempt, onError };
}
