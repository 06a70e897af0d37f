import { errorText, pageApi } from "../ipc/api";
import type { Notify } from "./notify";

// Where no file manager could show a folder, says so with the back end's sentence.
export const folderNotOpened = (notify: Notify) => (failure: unknown) =>
  notify("error", "Folder Not Opened", errorText(failure, "No file manager could show the folder."));

// Shows a folder in the file manager.
export function openFolder(dirPath: string, notify: Notify): void {
  pageApi.window.openFolder(dirPath).catch(folderNotOpened(notify));
}
