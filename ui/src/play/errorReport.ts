// What the error dialog shows: where it happened, the message and the lines of
// the launch that failed.
export interface ErrorReport {
  context: string;
  message: string;
  logs: string[];
}

export function crashReport(
  status: { message: string; exitCode: number | null },
  logs: string[],
): ErrorReport {
  return {
    context: "Minecraft Game Process Exited Unexpectedly",
    message: status.message !== "" ? status.message : `Game exited with code ${status.exitCode ?? -1}.`,
    logs,
  };
}

// The note the launcher logs as it starts the game: every game of a run has one.
const GAME_START = /^\[[\d:]{8}\] Startup Optimization: /;

// The newest launch's lines: from its first line on (`first` null: it has none
// yet); when the page did not see it begin (undefined) or its first line is gone,
// from the note of its game's start, else all.
export function runLines(lines: readonly string[], first: string | null | undefined): string[] {
  // No line is empty: each begins with its time.
  let i = first === null ? lines.length : lines.lastIndexOf(first ?? "");
  for (let n = lines.length; i < 0 && n--; ) if (GAME_START.test(lines[n]!)) i = n;
  return lines.slice(Math.max(i, 0));
}
