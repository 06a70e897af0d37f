import { describe, expect, it, vi } from "vitest";
import type { PreflightIssue, ProfileRecord } from "../ipc/records";
import type { ErrorReport } from "./errorReport";
import { createPlayFlow, type PendingPreflight, type PlayApi } from "./flow";

const issue = (id: string, fixLabel: string | null, files: string[] = []): PreflightIssue => ({
  id,
  severity: "critical",
  title: id,
  message: "m",
  suggestions: [],
  fixLabel,
  disableFiles: files,
});
const profile = { id: "p1", name: "Main", mcVersion: "1.21.11" } as ProfileRecord;

function setup(over: Partial<PlayApi> = {}, opts: { state?: string; profile?: ProfileRecord | null; account?: boolean } = {}) {
  const calls: string[] = [];
  const toasts: string[] = [];
  let pending: PendingPreflight | null = null;
  const errors: ErrorReport[] = [];
  let runs = 0;
  const api: PlayApi = {
    preflight: vi.fn(async () => {
      calls.push("preflight");
      return [] as PreflightIssue[];
    }),
    preflightFix: vi.fn(async (_p: string, ids: string[]) => {
      calls.push(`fix ${ids.join(",")}`);
      return { disabled: ids.map((i) => `Disabled ${i}.jar (${i})`), notDisabled: [] };
    }),
    preflightIgnore: vi.fn(async (ids: string[]) => {
      calls.push(`ignore ${ids.join(",")}`);
      return null;
    }),
    play: vi.fn(async (_p: string, s: string | null) => {
      calls.push(`play ${s}`);
      return null;
    }),
    ...over,
  };
  const accountDialog = vi.fn();
  const flow = createPlayFlow({
    api,
    launchState: () => opts.state ?? "idle",
    activeProfile: () => (opts.profile === undefined ? profile : opts.profile),
    hasAccount: () => opts.account ?? true,
    pending: () => pending,
    setPending: (p) => (pending = p),
    setBusy: (b) => calls.push(`busy ${b}`),
    openAccountDialog: accountDialog,
    openError: (r) => errors.push(r),
    beginRun: () => void runs++,
    // The lines as the feed gives them: those of the launches begun so far.
    runLogs: () => ["l1", `launches ${runs}`],
    refreshProfiles: async () => void calls.push("refresh"),
    notify: (kind, title, detail) => toasts.push(`${kind}|${title}|${detail ?? ""}`),
  });
  return { flow, calls, toasts, errors, accountDialog, api, getPending: () => pending };
}

describe("startPlay refusals", () => {
  const cases: [string, Parameters<typeof setup>[1], string][] = [
    ["running", { state: "running" }, "info|Already launching|Minecraft is already starting or running."],
    ["downloading", { state: "downloading" }, "info|Already launching|Minecraft is already starting or running."],
    ["no profile", { profile: null }, "error|No profile selected|Create or select a profile first."],
    [
      "unsupported",
      { profile: { ...profile, mcVersion: "1.21.10" } },
      "error|Unsupported Version|MC 1.21.10 is disabled. Supported versions: Minecraft 26.3 and 1.21.11.",
    ],
    ["no account", { account: false }, "info|Account required|Sign in with Microsoft or create an Offline account to play."],
  ];
  it.each(cases)("%s", async (_n, opts, toast) => {
    const s = setup({}, opts);
    await s.flow.startPlay(null);
    expect(s.toasts).toEqual([toast]);
    expect(s.calls).toEqual([]);
    expect(s.accountDialog).toHaveBeenCalledTimes(opts?.account === false ? 1 : 0);
  });
});

describe("startPlay", () => {
  it("plays after an empty or failed preflight and names the server", async () => {
    const s = setup({ preflight: async () => Promise.reject("boom") });
    await s.flow.startPlay("play.example");
    expect(s.calls).toEqual(["play play.example", "refresh"]);
    expect(s.toasts).toEqual(["success|Launching Minecraft|Connecting to play.example"]);
    const t = setup();
    await t.flow.startPlay(null);
    expect(t.toasts).toEqual(["success|Launching Minecraft|Main (1.21.11)"]);
  });

  it("makes one preflight and one start for two quick presses", async () => {
    const s = setup();
    await Promise.all([s.flow.startPlay(null), s.flow.startPlay(null)]);
    expect(s.calls).toEqual(["preflight", "play null", "refresh"]);
    await s.flow.startPlay(null);
    expect(s.calls.filter((c) => c.startsWith("play"))).toHaveLength(2);
  });

  it("opens the error dialog when the start fails, and allows Play again", async () => {
    let fail = true;
    const s = setup({ play: async () => (fail ? Promise.reject({ message: "HTTP 404 for client.jar" }) : null) });
    await s.flow.startPlay(null);
    // The report holds the lines of the launch that failed: it began before the start.
    expect(s.errors).toEqual([{ context: "Launch Failed (Main · MC 1.21.11)", message: "HTTP 404 for client.jar", logs: ["l1", "launches 1"] }]);
    expect(s.toasts).toEqual(["error|Launch failed|HTTP 404 for client.jar"]);
    fail = false;
    await s.flow.startPlay(null);
    expect(s.toasts[1]).toBe("success|Launching Minecraft|Main (1.21.11)");
    const t = setup({ play: async () => Promise.reject(new Error("")) });
    await t.flow.startPlay(null);
    expect(t.errors[0]?.message).toBe("Could not launch Minecraft.");
  });
});

describe("answerPreflight", () => {
  async function withIssues(issues: PreflightIssue[], over: Partial<PlayApi> = {}) {
    const s = setup({ preflight: async () => issues, ...over });
    await s.flow.startPlay("srv");
    expect(s.getPending()).toEqual({ issues, serverAddress: "srv" });
    s.calls.length = 0;
    return s;
  }

  const cases: [string, PreflightIssue[], boolean, string[], string[], string[]][] = [
    [
      "one fixable, nothing ticked",
      [issue("a", "Disable OptiFine", ["optifine.jar"]), issue("b", null)],
      true,
      [],
      ["busy true", "fix a", "busy false", "play srv", "refresh"],
      ["info|Mods disabled|1 file(s) renamed to .disabled. Re-enable them any time from the Mods tab."],
    ],
    [
      "two fixable, one ticked: both fixed, the ticked ignored first",
      [issue("a", "A", ["a.jar"]), issue("b", "B", ["b.jar"])],
      true,
      ["b"],
      ["busy true", "ignore b", "fix a,b", "busy false", "play srv", "refresh"],
      ["info|Mods disabled|2 file(s) renamed to .disabled. Re-enable them any time from the Mods tab."],
    ],
    [
      "ticked + continue playing ignores only",
      [issue("a", "A", ["a.jar"]), issue("b", "B", ["b.jar"])],
      false,
      ["a"],
      ["busy true", "ignore a", "busy false", "play srv", "refresh"],
      [],
    ],
  ];
  it.each(cases)("%s", async (_n, issues, fix, ticked, calls, toasts) => {
    const s = await withIssues(issues);
    await s.flow.answerPreflight(fix, ticked);
    expect(s.calls).toEqual(calls);
    expect(s.toasts.slice(0, -1)).toEqual(toasts);
    expect(s.getPending()).toBeNull();
  });

  it("shows no toast when nothing was renamed, and still plays when the fix fails", async () => {
    const none = await withIssues([issue("a", "A", ["a.jar"])], { preflightFix: async () => ({ disabled: [], notDisabled: [] }) });
    await none.flow.answerPreflight(true, []);
    expect(none.toasts).toEqual(["success|Launching Minecraft|Connecting to srv"]);
    const failing = await withIssues([issue("a", "A", ["a.jar"])], {
      preflightFix: async () => Promise.reject("Could not rename a.jar"),
    });
    await failing.flow.answerPreflight(true, []);
    expect(failing.toasts).toEqual([
      "error|Could not apply fix|Could not rename a.jar",
      "success|Launching Minecraft|Connecting to srv",
    ]);
  });

  it("keeps the dialog open with the reasons when the fix leaves a file enabled", async () => {
    const a = issue("a", "A", ["a.jar", "a2.jar"]);
    const why = "Could not disable a.jar (a): a.jar.disabled is already in the mods folder. Remove or rename that copy, then apply the fix again.";
    let raised = [a];
    const s = await withIssues([a], {
      preflight: vi.fn(async () => raised),
      preflightFix: async () => ({ disabled: ["Disabled a2.jar (a)"], notDisabled: [why] }),
    });
    await s.flow.answerPreflight(true, []);
    expect(s.calls).toEqual(["busy true", "busy false"]);
    expect(s.api.preflight).toHaveBeenCalledTimes(2);
    expect(s.getPending()).toEqual({ issues: [a], serverAddress: "srv", notDisabled: [why] });
    expect(s.toasts).toEqual(["info|Mods disabled|1 file(s) renamed to .disabled. Re-enable them any time from the Mods tab."]);

    // Continue playing from there; a check that no longer raises the conflict plays at once.
    await s.flow.answerPreflight(false, []);
    expect(s.calls.slice(2)).toEqual(["busy true", "busy false", "play srv", "refresh"]);
    raised = [a];
    const t = await withIssues([a], {
      preflight: vi.fn(async () => raised),
      preflightFix: async () => ({ disabled: [], notDisabled: [why] }),
    });
    raised = [];
    await t.flow.answerPreflight(true, []);
    expect(t.getPending()).toBeNull();
    expect(t.calls).toContain("play srv");
  });
});
