import { afterEach, describe, expect, it, vi } from "vitest";
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { PreflightIssue } from "../ipc/records";
import { PreflightDialog } from "./PreflightDialog";
import { ErrorReportDialog } from "./ErrorReportDialog";
import { COPIED_MS } from "../shared/useCopied";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLElement;
let root: Root | undefined;
async function render(el: ReactElement) {
  host ??= document.body.appendChild(document.createElement("div"));
  root ??= createRoot(host);
  await act(async () => root!.render(el));
}
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  host = undefined as unknown as HTMLElement;
  document.body.innerHTML = "";
  vi.useRealTimers();
});
const click = (el: Element | null | undefined) =>
  act(async () => {
    expect(el).toBeTruthy();
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
const button = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
const buttonLabels = () => [...host.querySelectorAll("footer button")].map((b) => b.textContent?.trim());

const issue = (id: string, severity: string, fixLabel: string | null, files: string[]): PreflightIssue => ({
  id,
  severity,
  title: `Title ${id}`,
  message: `Message ${id}`,
  suggestions: [`Try ${id}`],
  fixLabel,
  disableFiles: files,
});

describe("PreflightDialog", () => {
  const props = (issues: PreflightIssue[] | null, busy = false) => ({
    issues,
    busy,
    onFixAndPlay: vi.fn(),
    onPlayAnyway: vi.fn(),
    onCancel: vi.fn(),
  });

  const matrix: [string, PreflightIssue[], (string | undefined)[], string][] = [
    ["one fixable", [issue("a", "critical", "Disable OptiFine", ["o.jar"]), issue("b", "warning", null, [])], ["Cancel", "Continue playing", "Disable OptiFine"], "We found 2 mod problems that can crash the game."],
    ["two fixable", [issue("a", "critical", "A", ["a.jar"]), issue("b", "critical", "B", ["b.jar"])], ["Cancel", "Continue playing", "Apply fixes & play"], "We found 2 mod problems that can crash the game."],
    ["label without files is not fixable", [issue("a", "warning", "A", [])], ["Cancel", "Continue playing"], "We found a mod problem that can crash the game."],
    ["a loader the launch cannot start is no mod problem", [issue("a", "warning", null, []), issue("loader-unsupported", "warning", null, [])], ["Cancel", "Continue playing"], "We found 2 problems with this profile."],
    ["that warning alone", [issue("loader-unsupported", "warning", null, [])], ["Cancel", "Continue playing"], "We found a problem with this profile."],
  ];
  it.each(matrix)("%s", async (_n, issues, labels, subtitle) => {
    await render(<PreflightDialog {...props(issues)} />);
    expect(buttonLabels()).toEqual(labels);
    expect(host.textContent).toContain(subtitle);
    expect(host.querySelector(`[data-issue=${issues[0]!.id}]`)?.textContent).toContain(issues[0]!.severity === "critical" ? "Will likely crash" : "Warning");
    expect(host.querySelector("[data-not-disabled]")).toBeNull();
  });

  it("names the files an earlier fix left enabled, above the warnings", async () => {
    const why = ["Could not disable a.jar (Title a): a.jar.disabled is already in the mods folder."];
    await render(<PreflightDialog {...props([issue("a", "critical", "A", ["a.jar"])])} notDisabled={why} />);
    const alert = host.querySelector("[role=alert]");
    expect(alert?.textContent).toBe(`Some files could not be disabled:${why[0]}`);
    expect(alert?.compareDocumentPosition(host.querySelector("[data-issue=a]")!)).toBe(Node.DOCUMENT_POSITION_FOLLOWING);
  });

  it("hands over the ticked ids in list order and clears them on a new list", async () => {
    const issues = [issue("a", "critical", "A", ["a.jar"]), issue("b", "warning", "B", ["b.jar"])];
    const p = props(issues);
    await render(<PreflightDialog {...p} />);
    const boxes = [...host.querySelectorAll<HTMLInputElement>("input[type=checkbox]")];
    await click(boxes[1]);
    await click(boxes[0]);
    await click(button("Continue playing"));
    expect(p.onPlayAnyway).toHaveBeenCalledWith(["a", "b"]);
    await render(<PreflightDialog {...p} issues={[...issues]} />);
    await click(button("Apply fixes & play"));
    expect(p.onFixAndPlay).toHaveBeenCalledWith([]);
  });

  it("disables its buttons while busy and hides without issues", async () => {
    await render(<PreflightDialog {...props([issue("a", "critical", "A", ["a.jar"])], true)} />);
    expect([...host.querySelectorAll<HTMLButtonElement>("footer button")].every((b) => b.disabled)).toBe(true);
    await render(<PreflightDialog {...props([])} />);
    expect(host.querySelector("[role=dialog]")).toBeNull();
  });
});

describe("ErrorReportDialog", () => {
  const logs = [...Array.from({ length: 85 }, (_, i) => `info ${i}`), "java.lang.OutOfMemoryError: Java heap space", "Caused by: x"];
  const report = { context: "Minecraft Game Process Exited Unexpectedly", message: "Game exited with code 1.", logs };

  it.each([
    ["a clipboard that takes the text", true],
    ["a clipboard that refuses", false],
  ])("copies the diagnostics and shows Copied with %s", async (_n, works) => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => (works ? Promise.resolve() : Promise.reject(new Error("denied"))));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await render(<ErrorReportDialog error={report} onClose={vi.fn()} onOpenConsole={vi.fn()} />);
    expect(host.querySelector("h2")?.textContent).toBe("Out of Memory (RAM)");
    const rows = [...host.querySelectorAll("pre > div")];
    expect(rows).toHaveLength(80);
    expect(rows.filter((r) => r.className.includes("rose")).map((r) => r.textContent)).toEqual([
      "java.lang.OutOfMemoryError: Java heap space",
      "Caused by: x",
    ]);
    await click(button("Copy Error Report"));
    expect(writeText.mock.calls[0]).toBeDefined();
    expect(String((writeText.mock.calls[0] as unknown[])[0]).split("\n")[2]).toBe("Category: Out of Memory (RAM)");
    expect(button("Copied")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(COPIED_MS - 10));
    expect(button("Copied")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(20));
    expect(button("Copy Error Report")).toBeTruthy();
  });

  it("Open Console closes the dialog and opens the drawer; text stays text", async () => {
    const onClose = vi.fn();
    const onOpenConsole = vi.fn();
    await render(<ErrorReportDialog error={{ context: "C", message: "<b>x</b>", logs: ["<img src=x>"] }} onClose={onClose} onOpenConsole={onOpenConsole} />);
    expect(host.querySelector("b, img")).toBeNull();
    await click([...host.querySelectorAll("button")].find((b) => b.textContent === " Open Console"));
    expect(onClose).toHaveBeenCalled();
    expect(onOpenConsole).toHaveBeenCalled();
  });
});
