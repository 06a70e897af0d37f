// The game's launch status and log lines as the back end reports them. The
// newest lines are also kept outside the render state, for handlers that run
// after an await and must see them.
import { useCallback, useRef, useState, type RefObject } from "react";
import type { LauncherStatus } from "../../ipc/records";

export const INITIAL_STATUS: LauncherStatus = {
  state: "idle",
  profileId: null,
  message: "Ready to play",
  progress: 0,
  pid: null,
  startedAt: null,
  exitCode: null,
};

export interface LauncherFeed {
  launchStatus: LauncherStatus;
  setLaunchStatus: (s: LauncherStatus) => void;
  logs: string[];
  newestLogs: RefObject<string[]>;
  setLogs: (lines: string[]) => void;
}

export function useLauncherFeed(): LauncherFeed {
  const [launchStatus, setLaunchStatus] = useState<LauncherStatus>(INITIAL_STATUS);
  const [logs, setLogsState] = useState<string[]>([]);
  const newestLogs = useRef<string[]>([]);
  const setLogs = useCallback((next: string[]) => {
    newestLogs.current = next;
    setLogsState(next);
  }, []);
  return { launchStatus, setLaunchStatus, logs, newestLogs, setLogs };
}
