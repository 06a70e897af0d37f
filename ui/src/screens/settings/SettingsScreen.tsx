// The Settings screen: the launcher's global settings, the 3D-preview switch,
// Java runtimes, staged builds, the update state, legal links, clearing all
// launcher data, and the Debug Center.
import { useEffect, useState, type ReactNode } from "react";
import { RefreshCw, Save } from "lucide-react";
import { errorText, pageApi } from "../../ipc/api";
import type { LauncherSettings } from "../../ipc/records";
import type { SettingsProps as RootSettingsProps } from "../screenProps";
import { NO_SITE_TEXT, noSiteReason, PAGE } from "../../shared/config";
import { SiteLink } from "../../shared/SiteLink";
import { sendPrefsChanged } from "../../shared/pageEvents";
import { readStored, STORAGE_KEYS, writeStored } from "../../shared/storage";
import { DebugCenter } from "./DebugCenter";
import { JavaAndStorage } from "./JavaAndStorage";
import { useJavaRuntimes } from "./useJavaRuntimes";
import { isUnsaved, sliderValue, updateStatusLine } from "./rules";
import { RAM_FLOOR_MB, RAM_STEP_MB, useMemoryCeiling } from "../../shared/memoryCeiling";
import { useMounted } from "../../shared/useMounted";
import { ScreenHeader } from "../ScreenHeader";
import { ignore } from "../../shared/ignore";

export const RELOAD_DELAY_MS = 450;
// The settings shown as switches.
type SwitchedSetting = "closeLauncherOnStart" | "allowOfflineAccounts" | "enableTelemetry" | "checkUpdatesOnStartup" | "autoDownloadUpdates" | "keepLogsOpen";
const EXECUTABLE = "quarrix-client";
const ATTRIBUTION =
  "Built with GTK, WebKitGTK, React, three.js, skinview3d, Lucide, libcurl, OpenSSL, nlohmann-json, Asio, Fabric, and the Inter font (SIL OFL 1.1).";

type SettingsProps = RootSettingsProps & {
  // Reloads the page after clearing the launcher data (tests pass their own).
  reload?: () => void;
};

// A setting's name with its one-line explanation below it.
function Labelled({ label, hint }: { label: string; hint: string }) {
  return (
    <span>
      <span className="block font-medium">{label}</span>
      <span className="block text-sm text-qrx-dim">{hint}</span>
    </span>
  );
}

// `reason`, when given, disables the switch and says why.
function Switch(props: { label: string; hint: string; checked: boolean; onChange: (v: boolean) => void; reason?: string | undefined }) {
  const { label, reason } = props;
  return (
    <label className="flex items-center justify-between gap-4 py-2" title={reason}>
      <Labelled label={label} hint={props.hint} />
      <input
        type="checkbox"
        role="switch"
        aria-label={label}
        className="qrx-switch"
        checked={props.checked}
        disabled={!!reason}
        onChange={(e) => props.onChange(e.target.checked)}
      />
    </label>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="qrx-card space-y-2 p-5">
      <h2 className="font-semibold">{title}</h2>
      {children}
    </div>
  );
}

export function SettingsScreen(props: SettingsProps) {
  const { updateState, notify, onCheckUpdates, onInstallUpdate } = props;
  const reload = props.reload ?? (() => window.location.reload());

  const [settings, setSettings] = useState<LauncherSettings | null>(null);
  const [savedText, setSavedText] = useState("");
  const [hide3d, setHide3d] = useState(() => readStored(STORAGE_KEYS.hide3d) === "1");
  const [confirmClear, setConfirmClear] = useState(false);
  const [deleteGameFiles, setDeleteGameFiles] = useState(false);
  const [clearing, setClearing] = useState(false);
  const mounted = useMounted();

  const adopt = (s: LauncherSettings) => {
    setSettings(s);
    setSavedText(JSON.stringify(s));
  };

  useEffect(() => {
    pageApi.settings
      .get()
      .then((s) => mounted.current && adopt(s))
      .catch(ignore);
  }, []);
  const ceiling = useMemoryCeiling();
  const runtimes = useJavaRuntimes(notify);

  if (!settings) {
    return (
      <section className="space-y-4" data-settings="loading">
        {[0, 1, 2].map((i) => (
          <div key={i} className="h-32 animate-pulse rounded-xl bg-white/5" />
        ))}
      </section>
    );
  }

  const set = <K extends keyof LauncherSettings>(key: K, value: LauncherSettings[K]) => setSettings({ ...settings, [key]: value });
  const toggle = (key: SwitchedSetting, label: string, hint: string, reason?: string) => (
    <Switch label={label} hint={hint} checked={settings[key]} onChange={(v) => set(key, v)} reason={reason} />
  );
  const noSite = noSiteReason();

  const save = () =>
    pageApi.settings
      .save(settings)
      .then((s) => {
        adopt(s);
        notify("success", "Settings Saved", "Launcher preferences updated.");
      })
      .catch(ignore);

  const clearData = async () => {
    setClearing(true);
    try {
      await pageApi.settings.clearData(deleteGameFiles);
    } catch (e) {
      notify("error", "Clear Data Failed", errorText(e, "Could not clear the launcher data."));
      if (mounted.current) setClearing(false);
      return;
    }
    try {
      window.localStorage.clear();
    } catch {
      // A storage that refuses keeps its values; the back end's data is gone.
    }
    notify("success", "Launcher Data Cleared", "Reloading Quarrix Client with fresh defaults...");
    setTimeout(reload, RELOAD_DELAY_MS);
  };

  const toggleHide3d = (on: boolean) => {
    setHide3d(on);
    writeStored(STORAGE_KEYS.hide3d, on ? "1" : "0");
    sendPrefsChanged();
  };

  const shownRam = sliderValue(settings.defaultRamMb, ceiling);
  const checkBusy = updateState.status === "checking" || updateState.status === "downloading";

  return (
    <section className="space-y-4">
      <ScreenHeader title="Settings" subtitle="Customize launcher behavior, memory allocation, and Java runtime.">
        <div className="flex items-center gap-3">
          {isUnsaved(settings, savedText) && <span className="text-sm text-amber-300">Unsaved changes</span>}
          <button className="qrx-btn-primary flex items-center gap-1" onClick={() => void save()}>
            <Save size={14} />
            {" Save Changes"}
          </button>
        </div>
      </ScreenHeader>

      <Section title="General">
        {toggle("closeLauncherOnStart", "Auto-Close Launcher on Start (Max FPS)", "Automatically closes the launcher right after Minecraft starts to free 100% of launcher RAM & CPU.")}
        <Switch label="Hide 3D Character" hint="Disable the 3D skin preview on the home screen to save GPU resources." checked={hide3d} onChange={toggleHide3d} />
        {toggle("allowOfflineAccounts", "Allow Local Offline Accounts", "Play single-player, LAN, and offline-compatible servers locally.")}
      </Section>

      <Section title="Performance">
        <div className="flex items-center justify-between">
          <Labelled
            label="Default Memory Allocation"
            hint={`Recommended: 2.0 to 4.0 GB on 8 GB PCs. Max available: ${(ceiling / 1024).toFixed(1)} GB.`}
          />
          <span className="font-semibold" data-ram>{`${(shownRam / 1024).toFixed(1)} GB`}</span>
        </div>
        <input
          type="range"
          aria-label="Default Memory Allocation"
          className="w-full"
          min={RAM_FLOOR_MB}
          max={ceiling}
          step={RAM_STEP_MB}
          value={shownRam}
          onChange={(e) => set("defaultRamMb", Number(e.target.value))}
        />
      </Section>

      <JavaAndStorage settings={settings} set={set} adopt={adopt} runtimes={runtimes} notify={notify} />

      <Section title="Updates & Privacy">
        <div className="font-medium">{`Quarrix Client v${updateState.currentVersion}`}</div>
        <div className="text-sm text-qrx-dim" data-update-line>
          {noSite ? NO_SITE_TEXT : updateStatusLine(updateState, PAGE.siteLabel, EXECUTABLE)}
        </div>
        <div className="flex gap-2">
          <button className="qrx-btn" onClick={props.onOpenUpdates}>
            Changelogs
          </button>
          <button className="qrx-btn flex items-center gap-1" disabled={checkBusy || !!noSite} title={noSite} onClick={() => void onCheckUpdates()}>
            <RefreshCw size={14} className={updateState.status === "checking" ? "animate-spin" : ""} />
            {" Check Updates"}
          </button>
          {updateState.status === "available" && (
            <button className="qrx-btn-primary" onClick={() => void onInstallUpdate()}>
              {` Install v${updateState.latestVersion ?? ""}`}
            </button>
          )}
        </div>
        {toggle("enableTelemetry", "Anonymous Crash Telemetry", "Disabled by default. No personal data is collected.")}
        {toggle("checkUpdatesOnStartup", "Check for Updates on Startup", "Looks for new Quarrix Client releases when the launcher opens.", noSite)}
        {toggle("autoDownloadUpdates", "Auto-Download Updates", "Downloads available updates in the background. You still choose when to install.", noSite)}
        {toggle("keepLogsOpen", "Keep Logs Open", "Retains the live game log panel while Minecraft runs.")}
      </Section>

      <DebugCenter notify={notify} />

      <Section title=" Legal, Attribution & Privacy">
        <p className="text-sm text-qrx-dim">Not an official Minecraft product. Not approved by or associated with Mojang or Microsoft.</p>
        <p className="text-sm text-qrx-dim">
          Quarrix Client downloads official Minecraft files directly from Mojang and Fabric distribution servers. {ATTRIBUTION}
        </p>
        <div className="flex gap-2">
          <SiteLink path="/privacy" className="qrx-btn">Privacy Policy</SiteLink>
          <SiteLink path="/terms" className="qrx-btn">Terms of Service</SiteLink>
          <SiteLink path="/dmca" className="qrx-btn">Copyright / DMCA</SiteLink>
        </div>
      </Section>

      <Section title=" Danger Zone">
        <div className="flex items-center justify-between gap-4">
          <Labelled
            label="Clear Launcher Data"
            hint="Resets all Quarrix Client settings, saved accounts, profiles list, skin/cape preferences, and cached launcher state back to factory defaults. This action cannot be undone."
          />
          <button className="qrx-btn-danger shrink-0" onClick={() => setConfirmClear(true)}>
            {" Clear Data"}
          </button>
        </div>
        {confirmClear && (
          <div className="space-y-2 rounded-lg border border-rose-500/30 p-3" data-confirm="clear">
            <p className="text-sm">Confirm permanent reset? You will need to sign in again after clearing data.</p>
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" checked={deleteGameFiles} onChange={(e) => setDeleteGameFiles(e.target.checked)} />
              <span>
                Also delete downloaded Minecraft versions, mods, resource packs &amp; worlds inside <code>.quarrix-client</code>
              </span>
            </label>
            <div className="flex gap-2">
              <button className="qrx-btn-danger" disabled={clearing} onClick={() => void clearData()}>
                {clearing ? "Clearing Data..." : "Yes, Clear All Data"}
              </button>
              <button
                className="qrx-btn"
                disabled={clearing}
                onClick={() => {
                  setConfirmClear(false);
                  setDeleteGameFiles(false);
                }}
              >
                Cancel
              </button>
            </div>
          </div>
        )}
      </Section>
    </section>
  );
}
