// The active profile's settings as an edited copy: name, icon, version,
// loader, renderer, window, memory and JVM flags, saved together; with the
// profile's delete and launch buttons.
import { Fragment, useState, type ReactNode } from "react";
import { Play, Save, Square, Trash2 } from "lucide-react";
import { errorText, pageApi } from "../../ipc/api";
import type { ProfileRecord } from "../../ipc/records";
import { ignore } from "../../shared/ignore";
import type { Notify } from "../../shared/notify";
import { useSwapHold } from "../../shared/useSwapHold";
import { iconShortLabel, PROFILE_ICONS, ProfileIcon, profileIconFor, setProfileIcon } from "../../shared/profileIcons";
import { PROFILES_NOT_REFRESHED, refreshAfter } from "../../shared/refreshAfter";
import type { PlayAction, RefreshProfiles } from "../screenProps";
import { capitalized } from "../../shared/format";
import { RAM_FLOOR_MB, RAM_STEP_MB } from "../../shared/memoryCeiling";
import {
  gb,
  JVM_FLAG_PRESETS,
  LOADERS,
  presetChosen,
  ramLine,
  resolutionValue,
  sizeRefusal,
  versionShown,
  WINDOW_SIZES,
  withDefaultSizes,
} from "./rules";

const NOT_SAVED = "Profile Not Saved";

export function ProfileEditor(props: {
  profile: ProfileRecord;
  canDelete: boolean;
  running: boolean;
  ceiling: number;
  onRefresh: RefreshProfiles;
  onPlay: PlayAction;
  onStop: () => Promise<void>;
  // A new icon was stored: the profile cards draw it too.
  onIconChange: () => void;
  notify: Notify;
}) {
  const { profile: activeProfile, running, ceiling, onRefresh, onPlay, onStop, notify } = props;
  // The edited copy follows the root's record: a new record drops unsaved edits.
  const [copy, setCopy] = useState<ProfileRecord>(activeProfile);
  const [copySource, setCopySource] = useState<ProfileRecord>(activeProfile);
  if (copySource !== activeProfile) {
    setCopySource(activeProfile);
    setCopy(activeProfile);
  }

  // Stop and Launch take one another's place under the pointer.
  const [launchPress, launchHeld] = useSwapHold(running);

  const edit = (patch: Partial<ProfileRecord>) => setCopy((c) => ({ ...c, ...patch }));

  const save = async () => {
    const record = withDefaultSizes(copy);
    // The edits are kept whatever refused them.
    const refusal = sizeRefusal(record);
    if (refusal !== null) return notify("error", NOT_SAVED, refusal);
    try {
      await pageApi.profiles.save(record);
    } catch (failure) {
      return notify("error", NOT_SAVED, errorText(failure, "The profile could not be saved."));
    }
    await refreshAfter(onRefresh, notify, PROFILES_NOT_REFRESHED);
    notify("success", "Profile Saved", `${record.name} (${record.mcVersion}) updated.`);
  };

  const remove = async (p: ProfileRecord) => {
    try {
      await pageApi.profiles.remove(p.id);
    } catch {
      // As for save.
      return;
    }
    await refreshAfter(onRefresh, notify, PROFILES_NOT_REFRESHED);
    notify("info", "Profile Deleted", p.name);
  };

  return (
    <div className="qrx-card space-y-4 p-4" data-config-panel={copy.id}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 className="truncate text-lg font-semibold">{`Configure: ${copy.name}`}</h2>
          <div className="truncate text-xs text-qrx-muted">{copy.gameDir}</div>
        </div>
        <div className="flex gap-2">
          <button className="qrx-btn-primary" onClick={() => void save()}>
            <Save size={14} />
            {" Save Changes"}
          </button>
          {props.canDelete && (
            <button className="qrx-btn-danger" title="Delete profile" aria-label="Delete profile" onClick={() => void remove(copy)}>
              <Trash2 size={14} />
            </button>
          )}
          {running ? (
            <button className="qrx-btn-danger" data-held={launchHeld || undefined} onClick={launchPress(() => void onStop().catch(ignore))}>
              <Square size={14} />
              {" Stop"}
            </button>
          ) : (
            <button className="qrx-btn" data-held={launchHeld || undefined} onClick={launchPress(() => void onPlay(null))}>
              <Play size={14} />
              {" Launch"}
            </button>
          )}
        </div>
      </div>

      <div className="grid grid-cols-2 gap-4">
        <Field label="Profile Name">
          <input className="qrx-input w-full" aria-label="Profile Name" value={copy.name} onChange={(e) => edit({ name: e.target.value })} />
        </Field>
        <Field label="Minecraft Profile Icon">
          <div className="flex flex-wrap gap-1">
            {PROFILE_ICONS.map((icon) => {
              const current = profileIconFor(copy.id, copy.kind) === icon.id;
              return (
                <button
                  key={icon.id}
                  title={icon.label}
                  data-icon-choice={icon.id}
                  aria-pressed={current}
                  className={`flex flex-col items-center gap-0.5 rounded p-1 text-[10px] ${current ? "bg-qrx-violet/30 ring-1 ring-qrx-violet" : "hover:bg-white/5"}`}
                  onClick={() => {
                    setProfileIcon(copy.id, icon.id);
                    props.onIconChange();
                  }}
                >
                  <ProfileIcon icon={icon.id} size={22} />
                  {iconShortLabel(icon)}
                </button>
              );
            })}
          </div>
        </Field>
        <Field label="Minecraft Version">
          <select className="qrx-input w-full" aria-label="Minecraft Version" value={versionShown(copy.mcVersion)} onChange={(e) => edit({ mcVersion: e.target.value })}>
            <option value="26.3">26.3 (Latest · Java 25)</option>
            <option value="1.21.11">1.21.11 (Quarrix Core + PvP)</option>
          </select>
        </Field>
        <Field label="Mod Loader">
          <select className="qrx-input w-full" aria-label="Mod Loader" value={copy.modLoader} onChange={(e) => edit({ modLoader: e.target.value })}>
            {LOADERS.map(([id, name]) => (
              <option key={id} value={id}>
                {id === "fabric" ? "Fabric (Recommended)" : name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Renderer" hint="Vulkan routes rendering through Mesa Zink when the driver is available.">
          <select
            className="qrx-input w-full"
            aria-label="Renderer"
            value={copy.renderer === "vulkan" ? "vulkan" : ""}
            onChange={(e) => edit({ renderer: e.target.value === "" ? null : e.target.value })}
          >
            <option value="">Auto</option>
            <option value="vulkan">Vulkan (Zink)</option>
          </select>
        </Field>
        <Field label="Fullscreen">
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" aria-label="Fullscreen" checked={copy.fullscreen} onChange={(e) => edit({ fullscreen: e.target.checked })} />
            Fullscreen
          </label>
        </Field>
      </div>

      <Field label="Optimized JVM Startup Flags" hint="Automatically adapts GC threads, heap region size, and Java 8/17/21 compatibility for any PC.">
        <div className="mb-2 flex gap-2">
          {JVM_FLAG_PRESETS.map((p) => {
            const chosen = presetChosen(copy.jvmArgs, p.flags);
            return (
              <button
                key={p.key}
                title={p.summary}
                data-jvm-preset={p.key}
                aria-pressed={chosen}
                className={chosen ? "qrx-btn-primary" : "qrx-btn"}
                onClick={() => edit({ jvmArgs: p.flags })}
              >
                {p.label}
              </button>
            );
          })}
        </div>
        <textarea className="qrx-input w-full font-mono text-xs" rows={3} aria-label="JVM flags" value={copy.jvmArgs} onChange={(e) => edit({ jvmArgs: e.target.value })} />
      </Field>

      <RamField ramMb={copy.ramMb} ceiling={ceiling} onChange={(ramMb) => edit({ ramMb })} />

      <Field label="Window Resolution (Width x Height)">
        <div className="flex items-center gap-2">
          {WINDOW_SIZES.map(([key, name, size], n) => (
            <Fragment key={key}>
              {n > 0 && <span>x</span>}
              {/* Empty while the player types; the default comes back only to a field left empty. */}
              <input
                type="number"
                className="qrx-input w-28"
                aria-label={capitalized(name)}
                value={copy[key] || ""}
                onChange={(e) => edit({ [key]: resolutionValue(e.target.value) })}
                onBlur={() => copy[key] === 0 && edit({ [key]: size })}
              />
            </Fragment>
          ))}
        </div>
      </Field>
    </div>
  );
}

function RamField({ ramMb, ceiling, onChange }: { ramMb: number; ceiling: number; onChange: (mb: number) => void }) {
  const line = ramLine(ramMb, ceiling);
  return (
    <Field label="Maximum RAM Allocation">
      <div className="flex items-center justify-between text-sm">
        <span data-ram-figure="1">{`${gb(ramMb)} GB / ${gb(ceiling)} GB Max`}</span>
      </div>
      <input
        type="range"
        className="w-full"
        aria-label="Maximum RAM Allocation"
        min={RAM_FLOOR_MB}
        max={ceiling}
        step={RAM_STEP_MB}
        value={Math.min(ramMb, ceiling)}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <p data-ram-line="1" className={`text-xs ${line.warn ? "text-amber-400" : "text-qrx-muted"}`}>
        {line.text}
      </p>
    </Field>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="space-y-1.5">
      <div className="text-xs font-semibold uppercase tracking-wide text-qrx-dim">{label}</div>
      {children}
      {hint && <p className="text-xs text-qrx-muted">{hint}</p>}
    </div>
  );
}
