// The launcher's own mod stack on a Fabric profile's mods tab: the launch
// check's state with its automatic fix, and restoring the stack.
import { useState } from "react";
import { RotateCcw, ShieldCheck, Wrench } from "lucide-react";
import { errorText, pageApi } from "../../ipc/api";
import type { ProfileRecord } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { useMounted } from "../../shared/useMounted";
import { autoFixIds, issuesTitle, restoreToast } from "./content";
import type { InstalledContent } from "./useInstalledContent";

export function StackPanel(props: {
  profile: ProfileRecord;
  content: InstalledContent;
  notify: Notify;
  onError: (context: string, message: string) => void;
}) {
  const { profile, content, notify } = props;
  const mounted = useMounted();
  const [restoring, setRestoring] = useState(false);
  const [fixing, setFixing] = useState(false);
  const { issues } = content;

  const autoFix = async () => {
    const ids = autoFixIds(issues);
    if (ids.length === 0) return;
    setFixing(true);
    try {
      const { disabled, notDisabled } = await pageApi.launcher.preflightFix(profile.id, ids);
      await content.reload();
      await content.launchCheck(false);
      if (notDisabled.length > 0) notify("error", "Auto-Fix Incomplete", [...disabled, ...notDisabled].join(" · "));
      else notify("success", "Auto-Fixed Mod Issues", disabled.length > 0 ? disabled.join(" · ") : "Resolved incompatible/duplicate mods.");
    } catch (err) {
      notify("error", "Auto-Fix Failed", errorText(err, "Could not apply the fix."));
    } finally {
      if (mounted.current) setFixing(false);
    }
  };

  const restore = async () => {
    setRestoring(true);
    try {
      const r = await pageApi.mods.deployQuarrixPack(profile.id);
      await content.reload();
      await content.launchCheck(true);
      const [kind, title, detail] = restoreToast(profile.mcVersion, r);
      notify(kind, title, detail);
    } catch {
      notify("error", "Sync Failed", "Could not sync mods.");
      props.onError("Quarrix Mod Sync Failed", "Could not sync mods.");
    } finally {
      if (mounted.current) setRestoring(false);
    }
  };

  return (
    <div className="qrx-card flex flex-wrap items-center gap-3 p-4" data-stack-panel="1">
      <div className="min-w-0 flex-1">
        <h2 className="font-semibold">Quarrix Client &amp; Optimization Stack</h2>
        <p className="text-xs text-qrx-dim">{`Auto-syncs the Quarrix Client core and optimization mods for MC ${profile.mcVersion}.`}</p>
      </div>
      {issues.length === 0 ? (
        <span className="text-sm text-qrx-green-2">
          <ShieldCheck size={14} className="inline" />
          {" Auto-Check: Clean"}
        </span>
      ) : (
        <button className="qrx-btn-danger" disabled={fixing} onClick={() => void autoFix()}>
          <Wrench size={14} />
          {fixing ? "Fixing..." : issuesTitle(issues.length, "Auto-Fix")}
        </button>
      )}
      <button className="qrx-btn-primary" disabled={restoring} onClick={() => void restore()}>
        <RotateCcw size={14} className={restoring ? "animate-spin" : undefined} />
        {restoring ? "Restoring..." : "Restore Quarrix Mods"}
      </button>
    </div>
  );
}
