import { afterEach, describe, expect, it, vi } from "vitest";
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { installFakeBackend, removeFakeBackend } from "../../testing/fakeBackend";
import type { AccountRecord, DownloadItem } from "../ipc/records";
import { AccountDialog, type AccountDialogProps } from "./AccountDialog";
import { ConsoleDrawer } from "./ConsoleDrawer";
import { DownloadSummary } from "./DownloadSummary";
import { AccountSwitcher } from "./AccountSwitcher";
import { defaultAvatar } from "../shared/avatar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLElement;
let root: Root;
async function render(el: ReactElement) {
  host ??= document.body.appendChild(document.createElement("div"));
  root ??= createRoot(host);
  await act(async () => root.render(el));
}
afterEach(() => {
  act(() => root?.unmount());
  root = undefined as unknown as Root;
  host = undefined as unknown as HTMLElement;
  document.body.innerHTML = "";
  removeFakeBackend();
});

const click = (el: Element | null | undefined) =>
  act(async () => {
    expect(el).toBeTruthy();
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
const byText = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(text));
// React reads the value through its own tracker; set it the way typing does.
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const pressEnter = (input: Element) =>
  act(async () => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });

const acct = (id: string, username: string, type = "offline") =>
  ({ id, username, type, uuid: `uuid-${id}` }) as AccountRecord;

describe("AccountDialog", () => {
  const setup = (over: Partial<AccountDialogProps> = {}) => {
    const notify = vi.fn();
    const onChanged = vi.fn(() => Promise.resolve());
    const onClose = vi.fn();
    const props: AccountDialogProps = {
      open: true,
      accounts: [acct("a1", "Alex"), acct("a2", "Steve", "microsoft")],
      activeAccountId: "a2",
      onClose,
      onChanged,
      notify,
      ...over,
    };
    return { props, notify, onChanged, onClose };
  };

  it.each<[string, () => Promise<void>, string[]]>([
    ["Microsoft sign-in", () => click(byText("Continue with Microsoft")), ["success", "Microsoft Account Connected", "Signed in as Herobrine"]],
    [
      "offline create",
      async () => {
        await click(byText("Continue with Offline Account"));
        await type(host.querySelector("input")!, "Bob");
        await click(byText("Create & Select"));
      },
      ["success", "Offline Profile Ready", "Active offline player: Bob"],
    ],
  ])("%s that succeeded is reported so, and closes, when the list refresh fails", async (_n, run, success) => {
    installFakeBackend({ accounts_sign_in_microsoft: () => acct("m", "Herobrine", "microsoft"), accounts_add_offline: (a) => acct("n", String(a.username)) });
    const { props, notify, onChanged, onClose } = setup();
    onChanged.mockImplementationOnce(() => Promise.reject("The store could not be read."));
    await render(<AccountDialog {...props} />);
    await run();
    expect(notify.mock.calls).toEqual([["error", "Account List Not Refreshed", "The store could not be read."], success]);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("a two-letter name leaves Create disabled, Enter still sends it, and the refusal toasts", async () => {
    const fake = installFakeBackend({
      accounts_add_offline: () => {
        throw "Username must be 3-16 characters.";
      },
    });
    const { props, notify } = setup();
    await render(<AccountDialog {...props} />);
    await click(byText("Continue with Offline Account"));
    const input = host.querySelector("input")!;
    await type(input, "ab");
    expect(byText("Create & Select")!.disabled).toBe(true);
    await pressEnter(input);
    expect(fake.callsOf("accounts_add_offline")).toEqual([{ username: "ab" }]);
    expect(notify).toHaveBeenCalledWith("error", "Invalid Username", "Could not create offline account.");
    expect(byText("Create & Select")!.disabled).toBe(true);
  });

  it("creating an offline account refreshes, toasts, closes and returns to the list", async () => {
    installFakeBackend({ accounts_add_offline: (a) => acct("n", String(a["username"])) });
    const { props, notify, onChanged, onClose } = setup();
    await render(<AccountDialog {...props} />);
    await click(byText("Continue with Offline Account"));
    await type(host.querySelector("input")!, " Builder_7");
    await click(byText("Create & Select"));
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(notify).toHaveBeenCalledWith("success", "Offline Profile Ready", "Active offline player:  Builder_7");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(byText("Continue with Microsoft")).toBeTruthy();
  });

  it.each<[string, unknown, string]>([
    ["a back-end sentence", "The sign-in window was closed.", "Sign-in cancelled."],
    ["an error object", new Error("Network down"), "Network down"],
  ])("a failed Microsoft sign-in with %s", async (_n, failure, detail) => {
    installFakeBackend({
      accounts_sign_in_microsoft: () => {
        throw failure;
      },
    });
    const { props, notify, onClose } = setup();
    await render(<AccountDialog {...props} />);
    await click(byText("Continue with Microsoft"));
    expect(notify).toHaveBeenCalledWith("error", "Microsoft Sign-In Failed", detail);
    expect(onClose).not.toHaveBeenCalled();
    expect(byText("Continue with Microsoft")!.disabled).toBe(false);
  });

  it("keeps its view and typed name while closed", async () => {
    installFakeBackend();
    const { props } = setup();
    await render(<AccountDialog {...props} />);
    await click(byText("Continue with Offline Account"));
    await type(host.querySelector("input")!, "Kept");
    await render(<AccountDialog {...props} open={false} />);
    expect(host.querySelector('[role="dialog"]')).toBeNull();
    await render(<AccountDialog {...props} open={true} />);
    expect(host.querySelector("input")!.value).toBe("Kept");
  });

  it("lists saved accounts: Use switches and closes, remove stays open", async () => {
    const fake = installFakeBackend({ accounts_set_active: () => null, accounts_remove: () => null });
    const { props, notify, onClose } = setup();
    await render(<AccountDialog {...props} />);
    expect(host.textContent).toContain("Saved Accounts (2)");
    const rows = [...host.querySelectorAll("li")];
    expect(rows.map((r) => r.textContent)).toEqual([
      expect.stringContaining("AlexOFFLINEuuid-a1Use"),
      expect.stringContaining("SteveMSuuid-a2 Active"),
    ]);
    await click(rows[0]!.querySelector("button"));
    expect(fake.callsOf("accounts_set_active")).toEqual([{ id: "a1" }]);
    expect(notify).toHaveBeenCalledWith("info", "Account Switched", "Active player: Alex");
    expect(onClose).toHaveBeenCalledTimes(1);
    await click(rows[1]!.querySelector('button[title="Remove account"]'));
    expect(fake.callsOf("accounts_remove")).toEqual([{ id: "a2" }]);
    expect(notify).toHaveBeenCalledWith("info", "Account Removed", "Steve");
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

const item = (id: string, status: string, percent: number | null, error: string | null = null): DownloadItem => ({
  id,
  label: `Label ${id}`,
  bytesDownloaded: 1536,
  totalBytes: percent === null ? null : 4096,
  percent,
  status,
  error,
});

describe("AccountSwitcher", () => {
  it("a head that failed for one player does not stand for the next", async () => {
    const acc = (id: string, username: string) => ({ id, username, type: "offline", uuid: id }) as AccountRecord;
    const show = (active: AccountRecord) => (
      <AccountSwitcher accounts={[]} activeAccount={active} onSelectAccount={vi.fn()} onManage={vi.fn()} onOpenAccountModal={vi.fn()} onSignOut={vi.fn()} />
    );
    await render(show(acc("a", "Broken")));
    const img = () => host.querySelector("img")!;
    await act(async () => {
      img().dispatchEvent(new Event("error"));
    });
    expect(img().getAttribute("src")).toBe(defaultAvatar);
    await render(show(acc("b", "Alex")));
    expect(img().getAttribute("src")).toBe("https://mc-heads.net/avatar/Alex/24");
  });
});

describe("DownloadSummary", () => {
  it.each<[string, DownloadItem[], string]>([
    ["one finished item", [item("a", "completed", 100)], "Downloads1 done"],
    ["two active without percent", [item("a", "downloading", null), item("b", "queued", null)], "Label a2 files"],
  ])("%s reads %j", async (_n, items, shown) => {
    installFakeBackend();
    await render(<DownloadSummary downloads={items} onCancel={() => undefined} />);
    expect(host.querySelector('[data-testid="download-summary"]')!.textContent).toBe(shown);
  });

  it("lists items newest first with their state, error and cancel button", async () => {
    installFakeBackend();
    const cancel = vi.fn();
    await render(
      <DownloadSummary
        downloads={[item("old", "failed", null, "Checksum mismatch."), item("mid", "cancelled", 30), item("new", "downloading", 25)]}
        onCancel={cancel}
      />,
    );
    await click(host.querySelector('[data-testid="download-summary"]'));
    const rows = [...host.querySelectorAll("li")];
    expect(rows.map((r) => r.getAttribute("data-download-id"))).toEqual(["new", "mid", "old"]);
    expect(host.querySelector('[data-testid="download-popover"]')!.textContent).toContain("1 active");
    expect(rows[0]!.textContent).toContain("25%");
    expect(rows[0]!.textContent).toContain("1.5 KB / 4.0 KB");
    expect(rows[1]!.querySelector('[data-testid="download-status"]')!.textContent).toBe("Cancelled");
    expect(rows[2]!.querySelector('[data-testid="download-error"]')!.textContent).toBe("Checksum mismatch.");
    expect(rows[2]!.querySelector('[data-testid="download-error"]')!.className).toContain("text-rose-400");
    await click(rows[0]!.querySelector('button[aria-label="Cancel Label new"]'));
    expect(cancel).toHaveBeenCalledWith("new");
    // A press outside closes the popover.
    await act(async () => {
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(host.querySelector('[data-testid="download-popover"]')).toBeNull();
  });

  it("shows bytes only for amounts that are bytes: a version install counts steps", async () => {
    installFakeBackend();
    const version: DownloadItem = { ...item("mc-version-1.21.11", "downloading", 30), bytesDownloaded: 30, totalBytes: 100 };
    const java: DownloadItem = { ...item("java-21", "downloading", 30), bytesDownloaded: 3 << 20, totalBytes: 10 << 20 };
    await render(<DownloadSummary downloads={[java, version]} onCancel={() => undefined} />);
    await click(host.querySelector('[data-testid="download-summary"]'));
    const row = (id: string) => host.querySelector(`[data-download-id="${id}"]`)!;
    expect(row("mc-version-1.21.11").textContent).toContain("30%");
    expect(row("mc-version-1.21.11").querySelector('[data-testid="download-bytes"]')!.textContent).toBe("");
    expect(row("java-21").querySelector('[data-testid="download-bytes"]')!.textContent).toBe("3.0 MB / 10.0 MB");
  });
});

describe("ConsoleDrawer", () => {
  const lines = ["[main/ERROR] a", "[main/WARN] b", "Caused by: c", "<b>plain</b>"];

  it("counts, filters, renders markup as text and clears only through its owner", async () => {
    const onClear = vi.fn();
    await render(<ConsoleDrawer logs={lines} launchState="running" onClear={onClear} onClose={() => undefined} />);
    const shown = () => [...host.querySelectorAll('[data-testid="console-lines"] > div')].map((d) => d.textContent);
    expect(byText("Errors (1)")).toBeTruthy();
    expect(shown()).toEqual(lines);
    expect(host.querySelector('[data-testid="console-lines"] b')).toBeNull();
    await click(byText("Errors (1)"));
    expect(shown()).toEqual(lines.slice(0, 3));
    await type(host.querySelector("input")!, "warn");
    expect(shown()).toEqual(["[main/WARN] b"]);
    await click(byText("Clear"));
    expect(onClear).toHaveBeenCalledTimes(1);
  });

  it("copies the shown lines joined by line feeds", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await render(<ConsoleDrawer logs={lines} launchState="idle" onClear={() => undefined} onClose={() => undefined} />);
    await click(byText("Errors (1)"));
    await click(byText("Copy"));
    expect(writeText).toHaveBeenCalledWith("[main/ERROR] a\n[main/WARN] b\nCaused by: c");
  });

  it("says so when there is nothing to show", async () => {
    await render(<ConsoleDrawer logs={[]} launchState="idle" onClear={() => undefined} onClose={() => undefined} />);
    expect(host.querySelector('[data-testid="console-lines"]')!.textContent).toBe(
      "No game output yet. Launch Minecraft to inspect startup and runtime logs.",
    );
  });
});
