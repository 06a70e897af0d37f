// The Java runtimes found on this machine: read when Settings is shown and
// again on request.
import { useEffect, useState } from "react";
import { pageApi } from "../../ipc/api";
import type { JavaInstall } from "../../ipc/records";
import { ignore } from "../../shared/ignore";
import type { Notify } from "../../shared/notify";
import { useMounted } from "../../shared/useMounted";

export interface JavaRuntimes {
  javas: JavaInstall[];
  scanning: boolean;
  // Reads the list again and answers it; a failure propagates.
  scan: () => Promise<JavaInstall[]>;
  // The rescan button: announced by a toast, failures silent.
  rescan: () => void;
}

export function useJavaRuntimes(notify: Notify): JavaRuntimes {
  const mounted = useMounted();
  const [javas, setJavas] = useState<JavaInstall[]>([]);
  const [scanning, setScanning] = useState(true);

  const scan = () =>
    pageApi.system.detectJava().then((list) => {
      if (mounted.current) setJavas(list);
      return list;
    });
  const scanned = () => mounted.current && setScanning(false);

  useEffect(() => {
    scan().catch(ignore).finally(scanned);
  }, []);

  const rescan = () => {
    setScanning(true);
    scan()
      .then((list) => notify("info", "Java Scan Complete", `Detected ${list.length} Java runtime(s).`))
      .catch(ignore)
      .finally(scanned);
  };

  return { javas, scanning, scan, rescan };
}
