import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { installFakeBackend, removeFakeBackend } from "../../../testing/fakeBackend";
import type { AccountRecord } from "../../ipc/records";
import { AccountsScreen, filterAccounts } from "./AccountsScreen";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const acct = (id: string, username: string, type = "offline") => ({ id, username, type, uuid: `u-${id}` }) as AccountRecord;
const list = [acct("a1", "Alex"), acct("a2", "SteveMC", "microsoft"), acct("a3", "notch_x")];

describe("filterAccounts", () => {
  it.each([
    ["", ["a1", "a2", "a3"]],
    ["STEVE", ["a2"]],
    ["micro", ["a2"]],
    ["OFFLINE", ["a1", "a3"]],
    ["x", ["a1", "a3"]],
    ["zzz", []],
  ])("%j", (q, ids) => expect(filterAccounts(list, q).map((a) => a.id)).toEqual(ids));
});

let host: HTMLElement;
let root: Root | undefined;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = undefined;
  document.body.innerHTML = "";
  removeFakeBackend();
});

async function mount() {
  const notify = vi.fn();
  const onChanged = vi.fn(() => Promise.resolve());
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(<AccountsScreen accounts={list} activeAccountId="a2" onChanged={onChanged} notify={notify} />));
  return { notify, onChanged };
}
const button = (text: string, scope: ParentNode = host) =>
  [...scope.querySelectorAll("button")].find((b) => b.textContent?.trim() === text.trim());
const click = (el: Element | undefined | null) =>
  act(async () => {
    expect(el).toBeTruthy();
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const card = (id: string) => host.querySelector(`[data-account="${id}"]`)!;

describe("AccountsScreen", () => {
  it("searches, marks the active card and hides the grid when nothing matches", async () => {
    installFakeBackend();
    await mount();
    expect(card("a2").textContent).toContain("Active Account");
    expect(button("Use Account", card("a2"))).toBeUndefined();
    expect(card("a2").textContent).toContain("Microsoft Account");
    expect(card("a1").textContent).toContain("Local Offline");
    const search = host.querySelector<HTMLInputElement>('input[placeholder="Search accounts..."]')!;
    await type(search, "zzz");
    expect(host.querySelector("[data-account]")).toBeNull();
    expect(host.querySelector(".grid.grid-cols-3")).toBeNull();
  });

  it("switches and removes with their toasts; failures stay silent", async () => {
    const fake = installFakeBackend({ accounts_set_active: () => null, accounts_remove: () => null });
    const { notify, onChanged } = await mount();
    await click(button("Use Account", card("a1")));
    await click(card("a3").querySelector('button[title="Remove account"]'));
    expect(fake.callsOf("accounts_set_active")).toEqual([{ id: "a1" }]);
    expect(fake.callsOf("accounts_remove")).toEqual([{ id: "a3" }]);
    expect(onChanged).toHaveBeenCalledTimes(2);
    expect(notify.mock.calls).toEqual([
      ["info", "Account Switched", "Alex"],
      ["info", "Account Removed", "notch_x"],
    ]);
    fake.on("accounts_remove", () => {
      throw "Account not found.";
    });
    await click(card("a1").querySelector('button[title="Remove account"]'));
    expect(notify).toHaveBeenCalledTimes(2);
  });

  it("offline add: three trimmed characters for the button, none for Enter, fixed failure text", async () => {
    const fake = installFakeBackend({ accounts_add_offline: (a) => acct("n", String(a.username)) });
    const { notify } = await mount();
    const input = host.querySelector<HTMLInputElement>('input[placeholder="Username (3-16 chars)"]')!;
    await type(input, " ab ");
    expect(button("Add")!.disabled).toBe(true);
    await type(input, "Bob");
    expect(button("Add")!.disabled).toBe(false);
    await click(button("Add"));
    expect(input.value).toBe("");
    expect(notify.mock.calls.at(-1)).toEqual(["success", "Offline Profile Created", "Bob"]);
    fake.on("accounts_add_offline", () => {
      throw "Username must be 3 to 16 characters.";
    });
    await type(input, "ab");
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(fake.callsOf("accounts_add_offline").at(-1)).toEqual({ username: "ab" });
    expect(notify.mock.calls.at(-1)).toEqual(["error", "Invalid Username", "Check username format"]);
    expect(input.value).toBe("ab");
  });

  it.each([
    [() => acct("m", "Herobrine", "microsoft"), ["success", "Microsoft Account Added", "Signed in as Herobrine"]],
    [
      () => {
        throw "Sign-in cancelled.";
      },
      ["error", "Microsoft Sign-In Failed", "Cancelled"],
    ],
  ])("Microsoft sign-in %#", async (answer, toast) => {
    installFakeBackend({ accounts_sign_in_microsoft: answer });
    const { notify } = await mount();
    await click(button(" Continue with Microsoft"));
    expect(notify.mock.calls).toEqual([toast]);
    expect(button(" Continue with Microsoft")!.disabled).toBe(false);
  });

  it.each<[string, (h: HTMLElement) => Promise<void>, string[]]>([
    ["Microsoft sign-in", (h) => click(button(" Continue with Microsoft", h)), ["success", "Microsoft Account Added", "Signed in as Herobrine"]],
    [
      "offline add",
      async (h) => {
        await type(h.querySelector<HTMLInputElement>('input[placeholder="Username (3-16 chars)"]')!, "Bob");
        await click(button("Add", h));
      },
      ["success", "Offline Profile Created", "Bob"],
    ],
  ])("%s that succeeded is reported so when the list refresh fails", async (_n, act_, success) => {
    installFakeBackend({ accounts_sign_in_microsoft: () => acct("m", "Herobrine", "microsoft"), accounts_add_offline: (a) => acct("n", String(a.username)) });
    const { notify, onChanged } = await mount();
    onChanged.mockImplementationOnce(() => Promise.reject("The store could not be read."));
    await act_(host);
    expect(notify.mock.calls).toEqual([["error", "Account List Not Refreshed", "The store could not be read."], success]);
  });
});
