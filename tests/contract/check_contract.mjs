// Compares the page's command map (ui/src/ipc/commands.ts) with the back end's
// command table as printed by command-table-json. Fails, naming each
// difference, when a row of the table and the map disagree.
//
//   node tests/contract/check_contract.mjs <path to command-table-json>
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ipc = path.join(here, "../../ui/src/ipc");
const require = createRequire(path.join(here, "../../ui/package.json"));
const ts = require("typescript");

const dumper = process.argv[2];
if (!dumper) {
  console.error("usage: check_contract.mjs <command-table-json>");
  process.exit(2);
}

// Both files hold plain data and functions with type-only imports, so a
// transpile without the rest of the page is enough.
const work = mkdtempSync(path.join(tmpdir(), "qx-contract-"));
let status = 1;
try {
  const load = async (name) => {
    const source = readFileSync(path.join(ipc, `${name}.ts`), "utf8");
    const js = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    }).outputText;
    const file = path.join(work, `${name}.mjs`);
    writeFileSync(file, js);
    return import(pathToFileURL(file).href);
  };
  const { COMMAND_ARGS } = await load("commands");
  const { compareContract } = await load("contract");
  const rows = JSON.parse(execFileSync(dumper, { encoding: "utf8" }));
  const { problems, unbound } = compareContract(rows, COMMAND_ARGS);
  console.log(`${rows.length} commands bound, ${unbound.length} known to the page but not bound yet`);
  if (unbound.length > 0) console.log(`not bound yet: ${unbound.join(", ")}`);
  for (const p of problems) console.log(`MISMATCH ${p}`);
  status = problems.length === 0 ? 0 : 1;
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(status);
