// The game versions of the manifest (releases, or with snapshots) and the Java
// runtimes found here, read when Versions is shown and again after a change.
// Only the newest load's answer lands, so a quick Snapshots toggle cannot be
// overwritten by the slower earlier fetch.
import { useEffect, useRef, useState } from "react";
import { pageApi } from "../../ipc/api";
import type { JavaInstall, VersionEntry } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { ignore } from "../../shared/ignore";
import { useMounted } from "../../shared/useMounted";

export function useVersionList(snapshots: boolean, notify: Notify) {
  const mounted = useMounted();
  const [versions, setVersions] = useState<VersionEntry[]>([]);
  const [runtimes, setRuntimes] = useState<JavaInstall[]>([]);
  const [loading, setLoading] = useState(true);
  const loadSeq = useRef(0);
  const snapshotsRef = useRef(snapshots);
  snapshotsRef.current = snapshots;

  const loadVersions = async () => {
    const seq = ++loadSeq.current;
    setLoading(true);
    try {
      const list = await pageApi.versions.list(snapshotsRef.current);
      if (mounted.current && seq === loadSeq.current) setVersions(list);
    } catch {
      notify("error", "Version Manifest Error", "Could not fetch Mojang versions");
    } finally {
      if (mounted.current && seq === loadSeq.current) setLoading(false);
    }
  };

  // A failure keeps the previous list.
  const detectJava = () =>
    pageApi.system.detectJava().then(
      (list) => mounted.current && setRuntimes(list),
      ignore,
    );

  useEffect(() => {
    void detectJava();
  }, []);

  useEffect(() => {
    void loadVersions();
  }, [snapshots]);

  return { versions, runtimes, loading, loadVersions, detectJava };
}
