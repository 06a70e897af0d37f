import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { loadCsp, policyText } from "./csp.ts";

const cspPath = fileURLToPath(new URL("./csp.json", import.meta.url));
// The product site of this build ("https://HOST" or empty), set by CMake.
const siteUrl = process.env["QUARRIX_SITE_URL"] ?? "";
if (siteUrl !== "" && !/^https:\/\/[A-Za-z0-9.-]+$/.test(siteUrl))
  throw new Error(`QUARRIX_SITE_URL must be empty or https://HOST, not ${siteUrl}`);

// The document's own policy, written into index.html at build time.
function documentPolicy(): Plugin {
  return {
    name: "quarrix-document-policy",
    transformIndexHtml: {
      order: "pre",
      handler(html) {
        const policy = policyText(loadCsp(cspPath, siteUrl), "document");
        return html.replace("%QUARRIX_CSP%", policy);
      },
    },
  };
}

export default defineConfig({
  base: "./",
  define: { __QUARRIX_SITE_URL__: JSON.stringify(siteUrl) },
  plugins: [react(), tailwindcss(), documentPolicy()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
