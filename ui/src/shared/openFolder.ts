import { errorText, pageApi } from "../ipc/api";
import type { Notify } from "./notify";

// Shows a folder in the file manager; where none could show it, says so.
export function openFolder(dirPath: string, notify: Notify): void {
  pageApi.window
    .openFolder(dirPath)
    .catch((failure) => notify("error", "Folder Not Opened", errorText(failure, `No file manager could show ${dirPath}.`)));
}
