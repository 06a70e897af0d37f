// The page's import graph: no circle among its sources, only the entry
// reaches into app/ (the root builds on the screens, never the other way), and
// the test helpers stay outside the product.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.(ts|tsx)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

// Every module specifier of a source: static imports and re-exports (type-only
// ones too: a circle of types is still a circle of files) and dynamic imports.
const SPECIFIER = /(?:^|[\s;])(?:import|export)\s[^'"]*?from\s*["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g;

function resolve(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = path.resolve(path.dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts"), path.join(base, "index.tsx")])
    if (/\.tsx?$/.test(candidate) && existsSync(candidate)) return candidate;
  return null;
}

export function importGraph(files: readonly string[]): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const f of files) {
    const text = readFileSync(f, "utf8");
    const deps = [...text.matchAll(SPECIFIER)].map((m) => resolve(f, m[1] ?? m[2]!)).filter((d): d is string => d !== null);
    graph.set(f, [...new Set(deps)]);
  }
  return graph;
}

// Each circle once, as the files along it (Tarjan's strongly connected components).
export function circles(graph: Map<string, string[]>): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (v: string) => {
    index.set(v, counter);
    low.set(v, counter++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) !== index.get(v)) return;
    const component: string[] = [];
    let w: string;
    do {
      w = stack.pop()!;
      onStack.delete(w);
      component.push(w);
    } while (w !== v);
    if (component.length > 1 || (graph.get(v) ?? []).includes(v)) found.push(component.sort());
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found;
}

const rel = (f: string) => path.relative(src, f);

describe("import graph", () => {
  it("finds a circle where there is one", () => {
    const g = new Map([
      ["a", ["b"]],
      ["b", ["c"]],
      ["c", ["a"]],
      ["d", ["a"]],
      ["e", ["e"]],
    ]);
    expect(circles(g)).toEqual([["a", "b", "c"], ["e"]]);
    expect(circles(new Map([["a", ["b"]], ["b", []]]))).toEqual([]);
  });

  it("has no circle among the page's sources", () => {
    const graph = importGraph(sources(src));
    expect(graph.get(path.join(src, "app/nav.tsx"))!.length).toBeGreaterThan(8);
    expect(circles(graph).map((c) => c.map(rel))).toEqual([]);
  });

  it("leaves app/ to the entry: screens, dialogs and widgets never import it", () => {
    const graph = importGraph(sources(src));
    const app = path.join(src, "app") + path.sep;
    const offenders = [...graph]
      .filter(([f]) => !f.startsWith(app) && f !== path.join(src, "App.tsx"))
      .flatMap(([f, deps]) => deps.filter((d) => d.startsWith(app)).map((d) => `${rel(f)} -> ${rel(d)}`));
    expect(offenders).toEqual([]);
  });

  it("keeps the test helpers out of the product: no page source imports testing/", () => {
    const testing = path.resolve(src, "../testing") + path.sep;
    const offenders = [...importGraph(sources(src))].flatMap(([f, deps]) => deps.filter((d) => d.startsWith(testing)).map((d) => `${rel(f)} -> ${d}`));
    expect(offenders).toEqual([]);
  });
});
