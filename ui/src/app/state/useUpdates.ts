// The self-updater's state as the page shows it: the latest status, the
// Updates dialog's open flag, the skipped version, and the announced check and
// install behind the dialog and Settings.
import { useCallback, useState } from "react";
import { pageApi } from "../../ipc/api";
import type { UpdateStatus } from "../../ipc/records";
import { PAGE } from "../../shared/config";
import type { Notify } from "../../shared/notify";
import { readStored, STORAGE_KEYS } from "../../shared/storage";
import { checkUpdates, installUpdate, storeSkippedVersion, type UpdateDeps } from "../../updates/updates";
import { useMounted } from "../../shared/useMounted";

const INITIAL_UPDATE: UpdateStatus = {
  status: "idle",
  currentVersion: PAGE.version,
  updatesPageUrl: PAGE.updatesPage,
  downloadPageUrl: PAGE.downloadPage,
};

export interface Updates {
  updateState: UpdateStatus;
  setUpdateState: (u: UpdateStatus) => void;
  dialogOpen: boolean;
  setDialogOpen: (open: boolean) => void;
  skippedVersion: string | null;
  setSkippedVersion: (version: string | null) => void;
  // Announced by toasts; neither rejects.
  check: () => Promise<void>;
  install: () => Promise<void>;
}

export function useUpdates(notify: Notify): Updates {
  const mounted = useMounted();
  const [updateState, setUpdateState] = useState<UpdateStatus>(INITIAL_UPDATE);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [skippedVersion, setSkipped] = useState<string | null>(() => readStored(STORAGE_KEYS.skippedVersion));

  const deps: UpdateDeps = {
    check: () => pageApi.updates.check(),
    install: () => pageApi.updates.install(),
    setState: (u) => mounted.current && setUpdateState(u),
    open: () => mounted.current && setDialogOpen(true),
    notify,
  };
  const setSkippedVersion = useCallback((version: string | null) => {
    setSkipped(version);
    storeSkippedVersion(version);
  }, []);

  return {
    updateState,
    setUpdateState,
    dialogOpen,
    setDialogOpen,
    skippedVersion,
    setSkippedVersion,
    check: () => checkUpdates(deps),
    install: () => installUpdate(deps),
  };
}
