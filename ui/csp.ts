// Builds the content-security policy texts from csp.json, the one list that
// both the document's meta policy and the shell's response header come from.
import { readFileSync } from "node:fs";

interface CspConfig {
  services: Record<string, string>;
  header: string[][];
  document: string[][];
}

// The product site is the build's own (QUARRIX_SITE_URL), not a value of the file.
export function loadCsp(path: string, siteUrl: string): CspConfig {
  const config = JSON.parse(readFileSync(path, "utf8")) as CspConfig;
  config.services["site"] = siteUrl;
  return config;
}

// "default-src 'self'; script-src 'self'; ...;" with "@name" replaced by the
// service's origin; a service without an origin (no site in this build) is left out.
export function policyText(config: CspConfig, which: "header" | "document"): string {
  return config[which]
    .map(([directive, ...sources]) => {
      const resolved = sources
        .map((s) => {
          if (!s.startsWith("@")) return s;
          const origin = config.services[s.slice(1)];
          if (origin === undefined) throw new Error(`csp.json: unknown service ${s}`);
          return origin;
        })
        .filter((s) => s !== "");
      return [directive, ...resolved].join(" ");
    })
    .join("; ")
    .concat(";");
}
