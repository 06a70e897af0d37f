// The game console's counts, filters and line colours.

const ERROR_COUNTED = /ERROR|Exception/i;
const ERROR_SHOWN = /ERROR|Exception|WARN|Caused by/i;

export function errorCount(lines: readonly string[]): number {
  return lines.filter((l) => ERROR_COUNTED.test(l)).length;
}

export function visibleLines(
  lines: readonly string[],
  filter: "all" | "errors",
  text: string,
): string[] {
  let shown = filter === "errors" ? lines.filter((l) => ERROR_SHOWN.test(l)) : [...lines];
  // Any non-blank text filters, compared as typed (blanks included).
  if (text.trim() !== "") {
    const needle = text.toLowerCase();
    shown = shown.filter((l) => l.toLowerCase().includes(needle));
  }
  return shown;
}

export function lineTone(line: string): "error" | "warn" | "plain" {
  if (/ERROR|Exception|Caused by/i.test(line)) return "error";
  if (/WARN/i.test(line)) return "warn";
  return "plain";
}
