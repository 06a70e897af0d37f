// The one Play flow behind every Play, Launch and Join button, kept apart from React so that
// tables can drive it against a fake back end.
import type { PreflightFixResult, PreflightIssue, ProfileRecord } from "../ipc/records";
import { errorText } from "../ipc/api";
import { versionRefusal } from "../shared/versions";
import type { ErrorReport } from "./errorReport";
import type { Notify } from "../shared/notify";
import { ignore } from "../shared/ignore";
import { BUSY_STATES } from "../shared/launchStates";

export interface PendingPreflight {
  issues: PreflightIssue[];
  serverAddress: string | null;
  // After a fix that left files enabled: one sentence per file, with the reason.
  notDisabled?: string[];
}

export interface PlayApi {
  preflight: (profileId: string) => Promise<PreflightIssue[]>;
  preflightFix: (profileId: string, issueIds: string[]) => Promise<PreflightFixResult>;
  preflightIgnore: (issueIds: string[]) => Promise<unknown>;
  play: (profileId: string, serverAddress: string | null) => Promise<unknown>;
}

export interface PlayDeps {
  api: PlayApi;
  launchState: () => string;
  activeProfile: () => ProfileRecord | null;
  hasAccount: () => boolean;
  pending: () => PendingPreflight | null;
  setPending: (p: PendingPreflight | null) => void;
  setBusy: (busy: boolean) => void;
  openAccountDialog: () => void;
  openError: (report: ErrorReport) => void;
  // A launch begins; the lines of the newest launch.
  beginRun: () => void;
  runLogs: () => string[];
  refreshProfiles: () => Promise<void>;
  notify: Notify;
}

export const isFixable = (i: PreflightIssue) => !!i.fixLabel && i.disableFiles.length > 0;

export function createPlayFlow(d: PlayDeps) {
  // Set from the first press until the dialog opens or the start settles, so two quick
  // presses make one preflight and one start.
  let requested = false;

  async function startPlay(serverAddress: string | null, skipPreflight = false): Promise<void> {
    if (requested) return;
    if (BUSY_STATES.includes(d.launchState())) {
      d.notify("info", "Already launching", "Minecraft is already starting or running.");
      return;
    }
    const profile = d.activeProfile();
    if (!profile) {
      d.notify("error", "No profile selected", "Create or select a profile first.");
      return;
    }
    const refusal = versionRefusal(profile.mcVersion);
    if (refusal !== null) {
      d.notify("error", "Unsupported Version", refusal);
      return;
    }
    if (!d.hasAccount()) {
      d.openAccountDialog();
      d.notify("info", "Account required", "Sign in with Microsoft or create an Offline account to play.");
      return;
    }
    requested = true;
    try {
      if (!skipPreflight) {
        let issues: PreflightIssue[] = [];
        try {
          issues = await d.api.preflight(profile.id);
        } catch {
          // A check that could not run never keeps the player from playing.
        }
        if (Array.isArray(issues) && issues.length > 0) {
          d.setPending({ issues, serverAddress });
          return;
        }
      }
      try {
        d.beginRun();
        await d.api.play(profile.id, serverAddress);
        await d.refreshProfiles().catch(ignore);
        d.notify(
          "success",
          "Launching Minecraft",
          serverAddress ? `Connecting to ${serverAddress}` : `${profile.name} (${profile.mcVersion})`,
        );
      } catch (failure) {
        const text = errorText(failure, "Could not launch Minecraft.");
        d.openError({
          context: `Launch Failed (${profile.name} · MC ${profile.mcVersion})`,
          message: text,
          logs: d.runLogs(),
        });
        d.notify("error", "Launch failed", text);
      }
    } finally {
      requested = false;
    }
  }

  async function answerPreflight(fix: boolean, ticked: string[]): Promise<void> {
    const pending = d.pending();
    const profile = d.activeProfile();
    if (!pending || !profile) return;
    d.setBusy(true);
    let notDisabled: string[] = [];
    try {
      if (ticked.length > 0) await d.api.preflightIgnore(ticked);
      if (fix) {
        const ids = pending.issues.filter(isFixable).map((i) => i.id);
        const result = await d.api.preflightFix(profile.id, ids);
        const renamed = result.disabled;
        if (renamed.length > 0)
          d.notify(
            "info",
            "Mods disabled",
            `${renamed.length} file(s) renamed to .disabled. Re-enable them any time from the Mods tab.`,
          );
        notDisabled = result.notDisabled;
      }
    } catch (failure) {
      d.notify("error", "Could not apply fix", errorText(failure, "Unexpected error."));
    }
    // The conflict the player asked to fix is still there: say why and ask again
    // rather than play into it.
    const left = notDisabled.length > 0 ? await stillRaised(profile.id, pending.issues) : [];
    d.setBusy(false);
    if (left.length > 0) {
      d.setPending({ issues: left, serverAddress: pending.serverAddress, notDisabled });
      return;
    }
    d.setPending(null);
    await startPlay(pending.serverAddress, true);
  }

  // The warnings a fresh check still raises; the earlier ones when it cannot run.
  async function stillRaised(profileId: string, earlier: PreflightIssue[]): Promise<PreflightIssue[]> {
    try {
      const issues = await d.api.preflight(profileId);
      return Array.isArray(issues) ? issues : earlier;
    } catch {
      return earlier;
    }
  }

  return { startPlay, answerPreflight };
}
