import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { loadCsp, policyText } from "./csp.ts";
import { pageDefines, readBuildSettings } from "./buildSettings.ts";

const cspPath = fileURLToPath(new URL("./csp.json", import.meta.url));
// The product site and the community invite link of this build, set by CMake.
const settings = readBuildSettings(process.env);

// The document's own policy, written into index.html at build time.
function documentPolicy(): Plugin {
  return {
    name: "quarrix-document-policy",
    transformIndexHtml: {
      order: "pre",
      handler(html) {
        const policy = policyText(loadCsp(cspPath, settings.siteUrl), "document");
        return html.replace("%QUARRIX_CSP%", policy);
      },
    },
  };
}

export default defineConfig({
  base: "./",
  define: pageDefines(settings),
  plugins: [react(), tailwindcss(), documentPolicy()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The 3D library and the skin viewer each in a chunk of their own: no
    // chunk passes the 500 kB that the build warns about, and the total stays
    // what one chunk was.
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            { name: "three", test: /node_modules\/three\// },
            { name: "skinview", test: /node_modules\/(skinview3d|skinview-utils)\// },
          ],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // A test that takes a second alone can take several beside a full build; a
    // hung one still ends here (Vitest's own limits are 5 s and 10 s).
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
