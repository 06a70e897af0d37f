import { describe, expect, it } from "vitest";
import type { AccountRecord, DownloadItem, ProfileRecord } from "../ipc/records";
import { activeAccountOf, activeProfileOf, allowsContextMenu, appendLogs, profileRefusal, pushToast, toastId, type Toast } from "./rules";
import { crashReport } from "../play/errorReport";
import { downloadSummary } from "../widgets/downloadRules";
import { errorCount, lineTone, visibleLines } from "../widgets/consoleRules";

const profile = (id: string, mcVersion: string) => ({ id, name: id, mcVersion }) as ProfileRecord;
const account = (id: string) => ({ id, username: id, type: "offline" }) as AccountRecord;
const dl = (id: string, status: string, percent: number | null = null): DownloadItem => ({
  id,
  label: `Label ${id}`,
  bytesDownloaded: 0,
  totalBytes: null,
  percent,
  status,
  error: null,
});

describe("active profile", () => {
  const old = profile("old", "1.21.10");
  const a = profile("a", "1.20.1");
  const b = profile("b", "26.3");
  const c = profile("c", "1.21.11");
  it.each<[string, ProfileRecord[], string | null, string | null]>([
    ["the active one on a supported version", [a, b, c], "c", "c"],
    ["active on 1.21.10: the first on a supported version", [old, a, b, c], "old", "b"],
    ["no active id: the first on a supported version", [a, c], null, "c"],
    ["an id naming nothing", [a, b], "zzz", "b"],
    ["none supported: the first of the list", [old, a], "a", "old"],
    ["no profiles", [], "a", null],
  ])("%s", (_n, list, activeId, expected) => {
    expect(activeProfileOf(list, activeId)?.id ?? null).toBe(expected);
  });

  it.each<[string, string | null]>([
    ["a", "MC 1.20.1 is disabled. Supported versions: Minecraft 26.3 and 1.21.11."],
    ["b", null],
    ["missing", null],
  ])("choosing %s", (id, refusal) => {
    expect(profileRefusal([a, b], id)).toBe(refusal);
  });
});

describe("active account", () => {
  it.each<[string, AccountRecord[], string | null, string | null]>([
    ["the active id", [account("x"), account("y")], "y", "y"],
    ["an unknown id: the first", [account("x"), account("y")], "z", "x"],
    ["no accounts", [], "z", null],
  ])("%s", (_n, list, id, expected) => {
    expect(activeAccountOf(list, id)?.id ?? null).toBe(expected);
  });
});

describe("logs and toasts", () => {
  const lines = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `line ${from + i}`);
  it.each<[string, string[], string[], string[]]>([
    ["the 401st line drops the oldest", lines(0, 400), ["line 400"], lines(1, 401)],
    ["a few lines are added", ["a"], ["b", "c"], ["a", "b", "c"]],
    ["a batch that fills the log keeps none of the old", lines(0, 10), lines(10, 410), lines(10, 410)],
    ["a batch past the limit keeps its newest", lines(0, 10), lines(10, 900), lines(500, 900)],
    ["a batch of 399 keeps one old line", lines(0, 400), lines(400, 799), lines(399, 799)],
  ])("%s", (_n, before, more, expected) => {
    const next = appendLogs(before, more);
    expect(next).toEqual(expected);
    expect(next).not.toBe(before);
  });

  it("a fifth toast pushes out the oldest shown", () => {
    const t = (id: string): Toast => ({ id, kind: "info", title: id, detail: "" });
    let list: Toast[] = [];
    for (const id of ["1", "2", "3", "4", "5"]) list = pushToast(list, t(id));
    expect(list.map((x) => x.id)).toEqual(["2", "3", "4", "5"]);
  });

  it("toast ids are the time and four base-36 characters", () => {
    expect(toastId(1700000000000, () => 0.999)).toBe("1700000000000-zzzz");
    expect(toastId(5)).toMatch(/^5-[0-9a-z]{4}$/);
  });

  it.each<[string, number | null, string]>([
    ["Killed by the OOM killer.", 137, "Killed by the OOM killer."],
    ["", 1, "Game exited with code 1."],
    ["", null, "Game exited with code -1."],
  ])("crash report of %j / %j", (message, exitCode, text) => {
    expect(crashReport({ message, exitCode }, ["l"])).toEqual({
      context: "Minecraft Game Process Exited Unexpectedly",
      message: text,
      logs: ["l"],
    });
  });
});

describe("console", () => {
  const lines = ["[main/ERROR] boom", "[main/WARN] careful", "Caused by: x", "plain"];

  it("ERROR, WARN and Caused by: a count of 1, the Errors filter shows three", () => {
    expect(errorCount(lines)).toBe(1);
    expect(visibleLines(lines, "errors", "")).toEqual(lines.slice(0, 3));
    expect(errorCount(["java.lang.NullPointerException", "error: lower case", "fine"])).toBe(2);
  });

  it.each<[string, string[]]>([
    ["", lines],
    ["   ", lines],
    ["warn", ["[main/WARN] careful"]],
    [" careful", ["[main/WARN] careful"]],
    ["careful ", []],
  ])("filter text %j (compared untrimmed)", (text, shown) => {
    expect(visibleLines(lines, "all", text)).toEqual(shown);
  });

  it.each<[string, string]>([
    ["[main/ERROR] x", "error"],
    ["NullPointerException", "error"],
    ["Caused by: y", "error"],
    ["[WARN] z", "warn"],
    ["info", "plain"],
  ])("%s is %s", (line, tone) => expect(lineTone(line)).toBe(tone));
});

describe("download summary", () => {
  it.each<[string, DownloadItem[], { label: string; right: string; bar: number | null }]>([
    ["one finished item", [dl("a", "completed", 100)], { label: "Downloads", right: "1 done", bar: 100 }],
    ["two active without percent", [dl("a", "downloading"), dl("b", "queued")], { label: "Label a", right: "2 files", bar: null }],
    ["one active without percent", [dl("a", "verifying"), dl("b", "failed")], { label: "Label a", right: "...", bar: null }],
    ["the first active with a percent", [dl("f", "failed"), dl("a", "downloading", 0), dl("b", "queued")], { label: "Label a", right: "0%", bar: 2 }],
    ["a percent over 100 is drawn at 100", [dl("a", "downloading", 130)], { label: "Label a", right: "130%", bar: 100 }],
  ])("%s", (_n, items, expected) => {
    expect(downloadSummary(items)).toEqual(expected);
  });
});

describe("context menu", () => {
  const html = `
    <input id="i"><textarea id="t"></textarea>
    <div data-allow-context="1"><span id="allowed"></span></div>
    <button title="Screen Recorder (right-click for settings)"><svg id="rec"></svg></button>
    <div class="qrx-card"><p id="card"></p></div>`;
  it.each<[string, boolean]>([
    ["i", true],
    ["t", true],
    ["allowed", true],
    ["rec", true],
    ["card", false],
  ])("#%s → %s", (id, allowed) => {
    document.body.innerHTML = html;
    expect(allowsContextMenu(document.getElementById(id))).toBe(allowed);
  });
  it("an event without a target is suppressed", () => expect(allowsContextMenu(null)).toBe(false));
});
