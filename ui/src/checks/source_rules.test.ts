// Rules over the page's own sources that the compiler cannot see.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const ui = path.resolve(src, "..");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.(ts|tsx)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

describe("page sources", () => {
  it("render back-end and player texts as text, never as markup", () => {
    const offenders = sources(src).filter((f) =>
      /dangerouslySetInnerHTML|\.innerHTML\s*=|insertAdjacentHTML|document\.write/.test(readFileSync(f, "utf8")),
    );
    expect(offenders.map((f) => path.relative(src, f))).toEqual([]);
  });
});

describe("lint rules", { timeout: 60_000 }, () => {
  const eslint = new ESLint({ cwd: ui });
  const lint = async (file: string, text: string) => {
    const [result] = await eslint.lintText(text, { filePath: path.join(ui, file) });
    return result!.messages.map((m) => m.ruleId);
  };

  it.each<[string, string, string, (string | null)[]]>([
    ["a screen reading the message handlers", "src/screens/X.tsx", "export const h = window.webkit;\n", ["no-restricted-syntax"]],
    ["a screen reaching them through another name", "src/screens/X.tsx", "const w = window as any;\nexport const h = w.webkit?.messageHandlers;\n", ["@typescript-eslint/no-explicit-any", "no-restricted-syntax"]],
    ["a screen importing the transport", "src/screens/X.tsx", 'import { transport } from "../ipc/transport";\nexport const t = transport;\n', ["no-restricted-imports"]],
    ["a screen calling pageApi", "src/screens/X.tsx", 'import { pageApi } from "../ipc/api";\nexport const l = pageApi.accounts.list;\n', []],
    ["the command layer itself", "src/ipc/x.ts", 'import { transport } from "./transport";\nexport const h = [window.webkit, transport];\n', []],
    ["a test helper importing the transport", "testing/x.ts", 'import { setTransport } from "../src/ipc/transport";\nexport const t = setTransport;\n', ["no-restricted-imports"]],
    ["the fake back end standing in for the shell", "testing/fakeBackend.ts", 'import { setTransport } from "../src/ipc/transport";\nexport const t = setTransport;\n', []],
  ])("%s", async (_n, file, text, rules) => {
    expect(await lint(file, text)).toEqual(rules);
  });
});
