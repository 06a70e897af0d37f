// The memory sliders of the profile editor and Settings: their floor, step and top.
import { useEffect, useState } from "react";
import { pageApi } from "../ipc/api";
import { ignore } from "./ignore";
import { useMounted } from "./useMounted";

export const DEFAULT_CEILING_MB = 8192;
export const RAM_STEP_MB = 256;
export const RAM_FLOOR_MB = 1024;

// The slider's top: the machine's memory in whole 256 MiB steps once known,
// else 8 GiB (also for a machine reporting less than 2 GiB).
export function memoryCeiling(totalMemMb: number | null | undefined): number {
  if (typeof totalMemMb !== "number" || !(totalMemMb >= 2048)) return DEFAULT_CEILING_MB;
  return Math.floor(totalMemMb / RAM_STEP_MB) * RAM_STEP_MB;
}

// This machine's top, asked once each time the screen shows; a failed ask keeps 8 GiB.
export function useMemoryCeiling(): number {
  const [ceiling, setCeiling] = useState(DEFAULT_CEILING_MB);
  const mounted = useMounted();
  useEffect(() => {
    pageApi.system
      .metrics()
      .then((s) => mounted.current && setCeiling(memoryCeiling(s.totalMemMb)))
      .catch(ignore);
  }, [mounted]);
  return ceiling;
}
