// The product site of this build, "https://HOST" or "" (QUARRIX_SITE_URL).
declare const __QUARRIX_SITE_URL__: string;
// The community invite link of this build, "https://HOST/PATH" or "" (QUARRIX_COMMUNITY_URL).
declare const __QUARRIX_COMMUNITY_URL__: string;
