// The build settings the page is built with: the product site and the
// community invite link reach the page's constants, and nothing but HTTPS does.
import { describe, expect, it } from "vitest";
import { pageDefines, readBuildSettings } from "../../buildSettings";
import { makePageConfig } from "../shared/config";

describe("build settings", () => {
  it("hand the site and the invite link to the page; both default to empty", () => {
    const set = readBuildSettings({ QUARRIX_SITE_URL: "https://quarrix.example", QUARRIX_COMMUNITY_URL: "https://discord.gg/quarrix" });
    expect(pageDefines(set)).toEqual({
      __QUARRIX_SITE_URL__: '"https://quarrix.example"',
      __QUARRIX_COMMUNITY_URL__: '"https://discord.gg/quarrix"',
    });
    expect(pageDefines(readBuildSettings({}))).toEqual({ __QUARRIX_SITE_URL__: '""', __QUARRIX_COMMUNITY_URL__: '""' });
  });

  it.each([
    ["QUARRIX_COMMUNITY_URL", "http://discord.gg/quarrix"],
    ["QUARRIX_COMMUNITY_URL", "javascript:alert(1)"],
    ["QUARRIX_COMMUNITY_URL", "https://discord.gg/x?ref=1"],
    ["QUARRIX_COMMUNITY_URL", "https://user@discord.gg/x"],
    ["QUARRIX_COMMUNITY_URL", 'https://discord.gg/x"'],
    ["QUARRIX_SITE_URL", "https://quarrix.example/path"],
    ["QUARRIX_SITE_URL", "http://quarrix.example"],
  ])("refuse %s=%s", (name, value) => {
    expect(() => readBuildSettings({ [name]: value })).toThrow(name);
  });

  it("the page's config keeps only an HTTPS invite link", () => {
    expect(makePageConfig("", "https://discord.gg/quarrix").communityUrl).toBe("https://discord.gg/quarrix");
    expect(makePageConfig("", "http://discord.gg/quarrix").communityUrl).toBe("");
    expect(makePageConfig("").communityUrl).toBe("");
  });
});
