// Whole records as the store holds them, for tests that render them.
import type { ProfileRecord } from "../src/ipc/records";

export const profileRecord = (id: string, over: Partial<ProfileRecord> = {}): ProfileRecord => ({
  id,
  name: `Profile ${id}`,
  kind: "custom",
  mcVersion: "1.21.11",
  modLoader: "fabric",
  loaderVersion: null,
  ramMb: 4096,
  javaPath: null,
  jvmArgs: "-Xss2M",
  optimizationPreset: "balanced",
  renderer: null,
  hudLayout: null,
  gameDir: `/games/${id}`,
  resolutionWidth: 1280,
  resolutionHeight: 720,
  fullscreen: false,
  lastPlayedAt: null,
  playTimeSeconds: 0,
  createdAt: "2026-01-01T00:00:00Z",
  ...over,
});
