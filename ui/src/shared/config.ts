// The page's own constants. The product site is the build's setting; a build
// without one says "the product site" in its texts, disables its links and
// has no featured server address. The community invite link is a build
// setting too; a build without one shows no community card.

export const NO_SITE_TEXT = "No product site is set in this build.";
// Why Home's server card offers nothing to copy or join in such a build.
export const NO_SERVER_TEXT = "No featured server is set in this build.";
// The reason a control of the site's services shows, disabled, in such a build.
export const NOT_SET_TEXT = "Not set in this build";

export interface PageConfig {
  name: string;
  version: string;
  // "https://HOST" or "".
  siteUrl: string;
  // The host name shown in texts, or "" without a site.
  siteDomain: string;
  // What texts call the site: its domain, or "the product site".
  siteLabel: string;
  updatesPage: string;
  downloadPage: string;
  serverName: string;
  // The featured server: "play." + the site's host, or "" without a site.
  serverAddress: string;
  // The community invite link; empty hides Home's community card.
  communityUrl: string;
}

export function makePageConfig(siteUrl: string, communityUrl = ""): PageConfig {
  const domain = siteUrl.startsWith("https://") ? siteUrl.slice("https://".length) : "";
  const site = domain === "" ? "" : `https://${domain}`;
  return {
    name: "Quarrix Client",
    version: "1.0.58",
    siteUrl: site,
    siteDomain: domain,
    siteLabel: domain === "" ? "the product site" : domain,
    updatesPage: site === "" ? "" : `${site}/client/updates`,
    downloadPage: site === "" ? "" : `${site}/client/download`,
    serverName: "QuarrixSMP",
    serverAddress: domain === "" ? "" : `play.${domain}`,
    communityUrl: communityUrl.startsWith("https://") ? communityUrl : "",
  };
}

export const PAGE = makePageConfig(__QUARRIX_SITE_URL__, __QUARRIX_COMMUNITY_URL__);

// NOT_SET_TEXT in a build that names no site: the reason its update controls are
// disabled. Read when called, so that tests may name a site.
export const noSiteReason = (): string | undefined => (PAGE.siteUrl === "" ? NOT_SET_TEXT : undefined);

// A page of the product site ("/privacy"), or "" when the build names no site:
// callers disable the link and give it NO_SITE_TEXT as its title.
export function sitePage(config: PageConfig, pathname: string): string {
  return config.siteUrl === "" ? "" : config.siteUrl + pathname;
}
