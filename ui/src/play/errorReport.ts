// What the error dialog shows: where it happened, the message and the newest log lines.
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
