// Builds the content-security policy texts from csp.json, the one list that
// both the document's meta policy and the shell's response header come from.
import { readFileSync } from "node:fs";

interface CspConfig {
  services: Record<string, string>;
  header: string[][];
  document: string[][];
}

export function loadCsp(path: string): CspConfig {
  return JSON.parse(readFileSync(path, "utf8")) as CspConfig;
}

// "default-src 'self'; script-src 'self'; ...;" with "@name" replaced by the service's origin.
export function policyText(config: CspConfig, which: "header" | "document"): string {
  return config[which]
    .map(([directive, ...sources]) => {
      const resolved = sources.map((s) => {
        if (!s.startsWith("@")) return s;
        const origin = config.services[s.slice(1)];
        if (origin === undefined) throw new Error(`csp.json: unknown service ${s}`);
        return origin;
      });
      return [directive, ...resolved].join(" ");
    })
    .join("; ")
    .concat(";");
}
