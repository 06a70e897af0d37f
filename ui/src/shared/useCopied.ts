import { useCallback, useEffect, useRef, useState } from "react";

export const COPIED_MS = 1800;

// A copy button's "Copied" state: on for COPIED_MS after each copy, a later copy
// starting the time again; the timer ends with the component.
export function useCopied(): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef(0);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const showCopied = useCallback(() => {
    setCopied(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
  }, []);
  return [copied, showCopied];
}
