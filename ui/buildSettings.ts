// The build settings the page is built with, read from the environment that
// CMake hands the page's build: the product site and the community invite link.
// Both are empty or HTTPS; anything else stops the build.

export interface BuildSettings {
  // "https://HOST" or "" (QUARRIX_SITE_URL).
  siteUrl: string;
  // "https://HOST/PATH" or "" (QUARRIX_COMMUNITY_URL); Home's community card opens it.
  communityUrl: string;
}

const LABEL = "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?";
const HOST = `${LABEL}(\\.${LABEL})*`;
const SITE = new RegExp(`^https://${HOST}$`);
// A plain path only: no query, fragment, credentials or port.
const INVITE = new RegExp(`^https://${HOST}(/[A-Za-z0-9._~-]+)*/?$`);

export function readBuildSettings(env: Record<string, string | undefined>): BuildSettings {
  const siteUrl = env["QUARRIX_SITE_URL"] ?? "";
  const communityUrl = env["QUARRIX_COMMUNITY_URL"] ?? "";
  if (siteUrl !== "" && !SITE.test(siteUrl)) throw new Error(`QUARRIX_SITE_URL must be empty or https://HOST, not ${siteUrl}`);
  if (communityUrl !== "" && !INVITE.test(communityUrl))
    throw new Error(`QUARRIX_COMMUNITY_URL must be empty or https://HOST/PATH, not ${communityUrl}`);
  return { siteUrl, communityUrl };
}

// The constants the page's sources read (src/vite-env.d.ts).
export function pageDefines(s: BuildSettings): Record<string, string> {
  return {
    __QUARRIX_SITE_URL__: JSON.stringify(s.siteUrl),
    __QUARRIX_COMMUNITY_URL__: JSON.stringify(s.communityUrl),
  };
}
