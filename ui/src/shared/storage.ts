// The page's local-storage keys. Reads and writes are guarded: a storage that
// fails (disabled, full, or a value that does not parse) gives the default.

export const STORAGE_KEYS = {
  skippedVersion: "quarrix_skipped_version",
  hide3d: "quarrix_hide_3d",
  profileIconPrefix: "quarrix_profile_icon_",
  customSkins: "quarrix_custom_skins_v1",
  customSkinNames: "quarrix_custom_skin_names_v1",
  previewCape: "quarrix_preview_cape_v1",
  previewPose: "quarrix_preview_pose_v1",
  recorderSettings: "qrx_recorder_settings_v1",
} as const;

export function profileIconKey(profileId: string): string {
  return STORAGE_KEYS.profileIconPrefix + profileId;
}

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A full or disabled storage keeps the default.
  }
}

export function removeStored(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // As above.
  }
}

export function readStoredJson<T>(key: string, fallback: T): T {
  const text = readStored(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}
