import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { allowanceOf, allowedSince, HOST_ALLOWED_EVENT } from "../ipc/hostAllowance";
import { Avatar } from "./Avatar";
import { defaultAvatar } from "./avatar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const HEAD = "https://mc-heads.net/avatar/Alex/24";
let root: Root | undefined;
let host: HTMLElement;

afterEach(() => {
  if (root) act(() => root!.unmount());
  root = undefined;
  document.body.innerHTML = "";
});

async function mountHead() {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  await act(async () => root!.render(<Avatar name="Alex" size={24} />));
}
const img = () => host.querySelector("img")!;
const allow = (name: string) => act(async () => window.dispatchEvent(new CustomEvent(HOST_ALLOWED_EVENT, { detail: name })));
const fail = () => act(async () => img().dispatchEvent(new Event("error")));

describe("an image whose host is allowed after it failed", () => {
  it("shows its stand-in, and loads again in a new element once its own host is allowed", async () => {
    await mountHead();
    const first = img();
    await fail();
    expect(img().getAttribute("src")).toBe(defaultAvatar);
    await allow("cdn.modrinth.com");
    expect(img().getAttribute("src")).toBe(defaultAvatar);
    await allow("MC-Heads.net");
    expect(img().getAttribute("src")).toBe(HEAD);
    expect(img()).not.toBe(first);
    // A second failure with no allowance since is a real one.
    await fail();
    expect(img().getAttribute("src")).toBe(defaultAvatar);
  });

  it("tries again at once when the host was allowed while the load was on its way", async () => {
    await mountHead();
    const first = img();
    await allow("mc-heads.net");
    expect(img()).toBe(first);
    await fail();
    expect(img().getAttribute("src")).toBe(HEAD);
    expect(img()).not.toBe(first);
    await fail();
    expect(img().getAttribute("src")).toBe(defaultAvatar);
  });

  it("hears only hosts by name: another detail counts for nothing", async () => {
    await mountHead();
    await fail();
    for (const detail of [null, 7, "", { host: "mc-heads.net" }])
      await act(async () => window.dispatchEvent(new CustomEvent(HOST_ALLOWED_EVENT, { detail })));
    expect(img().getAttribute("src")).toBe(defaultAvatar);
  });
});

describe("allowedSince", () => {
  const urls = ["https://mc-heads.net/skin/A", "https://minotar.net/skin/A", "data:image/png;base64,AA=="];

  it("waits for one of the hosts to be allowed after the counts it was given", async () => {
    const ended = new AbortController();
    let settled: boolean | null = null;
    const counts = () => urls.map(allowanceOf);
    void allowedSince(urls, counts(), ended.signal).then((v) => (settled = v));
    await allow("crafatar.com");
    expect(settled).toBeNull();
    await allow("minotar.net");
    expect(settled).toBe(true);
    // Counts that already include that allowance wait for the next.
    settled = null;
    void allowedSince(urls, counts(), ended.signal).then((v) => (settled = v));
    await allow("crafatar.com");
    expect(settled).toBeNull();
    ended.abort();
    await act(async () => undefined);
    expect(settled).toBe(false);
  });
});
