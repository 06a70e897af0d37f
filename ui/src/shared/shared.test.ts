import { afterEach, describe, expect, it, vi } from "vitest";
import { isSupportedVersion } from "./versions";
import { formatBytes, formatPlayTime } from "./format";
import { avatarUrl, DEFAULT_FACE, defaultAvatar } from "./avatar";
import { makePageConfig, sitePage } from "./config";
import { readStored, readStoredJson, writeStored } from "./storage";

describe("isSupportedVersion", () => {
  it.each<[string | null, boolean]>([
    ["26.3", true],
    ["1.21.11", true],
    ["1.21.10", false],
    ["1.21.11-pre1", false],
    [" 1.21.11", false],
    ["26.3 ", false],
    ["", false],
    [null, false],
  ])("%j → %s", (v, ok) => expect(isSupportedVersion(v)).toBe(ok));
});

describe("formatBytes", () => {
  it.each<[number, string]>([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [5 * 1073741824, "5120.0 MB"],
  ])("%d → %s", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("formatPlayTime", () => {
  it.each<[number | undefined, string]>([
    [undefined, "0s"],
    [0, "0s"],
    [59, "59s"],
    [60, "1m"],
    [3599, "59m"],
    [3600, "1h 0m"],
    [3 * 3600 + 25 * 60 + 9, "3h 25m"],
  ])("%j → %s", (s, text) => expect(formatPlayTime(s)).toBe(text));
});

describe("avatars", () => {
  it.each<[string, number, string]>([
    ["Notch", 24, "https://mc-heads.net/avatar/Notch/24"],
    ["  Alex ", 96, "https://mc-heads.net/avatar/Alex/96"],
    ["", 32, "https://mc-heads.net/avatar/Steve/32"],
    ["a/b?c", 36, "https://mc-heads.net/avatar/a%2Fb%3Fc/36"],
  ])("avatarUrl(%j, %d)", (name, size, url) => expect(avatarUrl(name, size)).toBe(url));

  it("draws the default face pixel by pixel", () => {
    const S = "#B58463";
    const H = "#3B2516";
    expect(DEFAULT_FACE).toEqual([
      [H, H, H, H, H, H, H, H],
      [H, H, H, H, H, H, H, H],
      [H, S, S, S, S, S, S, H],
      [S, S, S, S, S, S, S, S],
      [S, "#FFFFFF", "#463783", S, S, "#463783", "#FFFFFF", S],
      [S, S, S, "#9A6B4C", "#9A6B4C", S, S, S],
      [S, S, "#6B4226", "#6B4226", "#6B4226", "#6B4226", S, S],
      [S, S, S, S, S, S, S, S],
    ]);
    const svg = decodeURIComponent(defaultAvatar.slice("data:image/svg+xml;utf8,".length));
    expect(svg).toContain('shape-rendering="crispEdges"');
    expect(svg.match(/<rect /g)).toHaveLength(64);
    expect(svg).toContain('<rect x="6" y="4" width="1" height="1" fill="#FFFFFF"/>');
  });
});

describe("page config", () => {
  it("derives the pages and the featured server from the site", () => {
    const c = makePageConfig("https://quarrix-client.example");
    expect(c).toMatchObject({
      version: "1.0.58",
      siteDomain: "quarrix-client.example",
      siteLabel: "quarrix-client.example",
      updatesPage: "https://quarrix-client.example/client/updates",
      downloadPage: "https://quarrix-client.example/client/download",
      serverName: "QuarrixSMP",
      serverAddress: "play.quarrix-client.example",
      communityUrl: "",
    });
    expect(sitePage(c, "/privacy")).toBe("https://quarrix-client.example/privacy");
  });

  it("without a site names no page and no server", () => {
    const c = makePageConfig("");
    expect(c).toMatchObject({ siteUrl: "", siteLabel: "the product site", updatesPage: "", serverAddress: "" });
    expect(sitePage(c, "/privacy")).toBe("");
  });
});

describe("guarded local storage", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    window.localStorage.clear();
  });

  it("reads what was written and falls back on unreadable JSON", () => {
    writeStored("quarrix_custom_skins_v1", "{not json");
    expect(readStoredJson("quarrix_custom_skins_v1", {})).toEqual({});
    writeStored("quarrix_custom_skins_v1", '{"a":"b"}');
    expect(readStoredJson("quarrix_custom_skins_v1", {})).toEqual({ a: "b" });
  });

  it("a failing storage gives the default and never throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(() => writeStored("quarrix_hide_3d", "1")).not.toThrow();
    expect(readStored("quarrix_hide_3d")).toBeNull();
  });
});
