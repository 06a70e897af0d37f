// The product site of this build, "https://HOST" or "" (QUARRIX_SITE_URL).
declare const __QUARRIX_SITE_URL__: string;
