// Reads a list again after an action that already succeeded. A failure here is
// its own message, never the action's: the preset was applied, the account was
// added, only the shown list may be stale.
import { errorText } from "../ipc/api";
import type { Notify } from "./notify";

export async function refreshAfter(refresh: () => Promise<void>, notify: Notify, title: string): Promise<void> {
  try {
    await refresh();
  } catch (failure) {
    notify("error", title, errorText(failure, "The list could not be read again."));
  }
}

export const PROFILES_NOT_REFRESHED = "Profile List Not Refreshed";
export const ACCOUNTS_NOT_REFRESHED = "Account List Not Refreshed";
