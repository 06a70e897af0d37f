// Compares the page's command map with the back end's command table, as the
// back end prints it (tests/contract). Plain data in, sentences out, so that the
// check runs both in the unit tests and against the built back end.

// One row of the back end's table: parameters are arguments when they have a
// type ("id" "text"), shared states and services otherwise.
export interface TableRow {
  name: string;
  params: { key: string; type: string }[];
}

export type ArgTable = Readonly<Record<string, readonly string[]>>;

export interface ContractReport {
  problems: string[];
  // Commands the page knows that the back end has not bound yet.
  unbound: string[];
}

export function compareContract(rows: readonly TableRow[], page: ArgTable): ContractReport {
  const problems: string[] = [];
  const seen = new Set<string>();
  for (const row of rows) {
    if (seen.has(row.name)) problems.push(`${row.name}: listed twice in the back end's table`);
    seen.add(row.name);
    const pageArgs = Object.prototype.hasOwnProperty.call(page, row.name) ? page[row.name] : undefined;
    if (pageArgs === undefined) {
      problems.push(`${row.name}: in the back end's table but not in the page's command map`);
      continue;
    }
    const backArgs = row.params.filter((p) => p.type !== "").map((p) => p.key);
    if (backArgs.join(",") !== pageArgs.join(","))
      problems.push(
        `${row.name}: the back end takes (${backArgs.join(", ")}), the page sends (${pageArgs.join(", ")})`,
      );
  }
  const unbound = Object.keys(page)
    .filter((name) => !seen.has(name))
    .sort();
  return { problems, unbound };
}
