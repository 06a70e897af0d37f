// The files installed in the shown tab's folder, the direct importers, the
// launch check's issues and whether a schematic mod is installed: read again
// after every change, applied only while the same profile and tab are shown.
import { useState, type RefObject } from "react";
import { pageApi } from "../../ipc/api";
import type { DetectedImporter, InstalledContentFile, PreflightIssue, ProfileRecord } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { useMounted } from "../../shared/useMounted";
import { detectSchematicMod, loudCheckToast, type Tab } from "./content";

// What async work reads when it lands: the newest profile, tab and search text.
export interface ModsLive {
  profile: ProfileRecord;
  tab: Tab;
  search: string;
}

export interface InstalledContent {
  installed: InstalledContentFile[];
  setInstalled: (files: InstalledContentFile[]) => void;
  importers: DetectedImporter[];
  issues: PreflightIssue[];
  schematicMod: boolean;
  // A loud check also toasts the issues it found.
  launchCheck: (loud: boolean) => Promise<void>;
  reload: () => Promise<void>;
}

export function useInstalledContent(live: RefObject<ModsLive>, notify: Notify): InstalledContent {
  const mounted = useMounted();
  const [installed, setInstalled] = useState<InstalledContentFile[]>([]);
  const [importers, setImporters] = useState<DetectedImporter[]>([]);
  const [issues, setIssues] = useState<PreflightIssue[]>([]);
  const [schematicMod, setSchematicMod] = useState(false);

  const sameProfile = (profileId: string) => mounted.current && live.current.profile.id === profileId;
  const stillShown = (profileId: string, t: Tab) => sameProfile(profileId) && live.current.tab === t;

  const launchCheck = async (loud: boolean) => {
    const profileId = live.current.profile.id;
    try {
      const found = await pageApi.launcher.preflight(profileId);
      if (!sameProfile(profileId)) return;
      setIssues(found);
      const t = loud ? loudCheckToast(found) : null;
      if (t) notify(t[0], t[1], t[2]);
    } catch {
      // The check is advisory; a failure changes nothing.
    }
  };

  const reload = async () => {
    const { profile: p, tab: t } = live.current;
    if (t === "modpack") {
      setInstalled([]);
      return;
    }
    try {
      const list = await pageApi.mods.listInstalled(p.id, t);
      if (stillShown(p.id, t)) setInstalled(list);
      if (t === "mod") {
        if (stillShown(p.id, t)) setSchematicMod(detectSchematicMod(list));
        void launchCheck(false);
      } else {
        const mods = await pageApi.mods.listInstalled(p.id, "mod");
        if (stillShown(p.id, t)) setSchematicMod(detectSchematicMod(mods));
      }
    } catch {
      // The list stays as it was.
    }
    try {
      const found = await pageApi.modImporters.detect(p.id);
      if (sameProfile(p.id)) setImporters(found);
    } catch {
      if (sameProfile(p.id)) setImporters([]);
    }
  };

  return { installed, setInstalled, importers, issues, schematicMod, launchCheck, reload };
}
