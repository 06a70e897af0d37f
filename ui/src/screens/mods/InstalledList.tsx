// The installed view: the files of the shown tab (on the mods tab filtered by
// category), each with its switch and remove button, or an empty state that
// names the button above which fills it.
import { Trash2 } from "lucide-react";
import { pageApi } from "../../ipc/api";
import type { InstalledContentFile, ProfileRecord } from "../../ipc/records";
import { formatBytes } from "../../shared/format";
import type { Notify } from "../../shared/notify";
import { CATEGORIES, contentCategory, type Category, type Tab } from "./content";
import { UPLOADS } from "./UploadBar";
import { ignore } from "../../shared/ignore";

// The button above an empty list that fills it, as it reads on screen.
function emptyStateAction(tab: Tab, stackPanel: boolean): string {
  if (stackPanel) return "Restore Quarrix Mods";
  return tab === "schematic" ? UPLOADS.schematic.label : "Browse Modrinth";
}

export function InstalledList(props: {
  profile: ProfileRecord;
  tab: Tab;
  installed: InstalledContentFile[];
  stackPanel: boolean;
  // Kept by the screen: it outlives a visit to the catalogue.
  category: Category;
  setCategory: (c: Category) => void;
  reload: () => Promise<void>;
  notify: Notify;
}) {
  const { profile, tab, installed, category, setCategory } = props;
  const shown = tab === "mod" && category !== "All" ? installed.filter((f) => contentCategory(f.fileName) === category) : installed;

  // A failed toggle or remove leaves the list as it was and says nothing.
  const toggle = (f: InstalledContentFile) =>
    pageApi.mods
      .toggle(profile.id, f.fileName, tab)
      .then(props.reload)
      .catch(ignore);
  const remove = (f: InstalledContentFile) =>
    pageApi.mods
      .remove(profile.id, f.fileName, tab)
      .then(async () => {
        await props.reload();
        props.notify("info", "Removed", f.name);
      })
      .catch(ignore);

  return (
    <div className="space-y-2">
      {tab === "mod" && (
        <div className="flex flex-wrap gap-1.5">
          {CATEGORIES.map((c) => (
            <button key={c} data-category={c} className={`rounded-full px-3 py-1 text-xs ${category === c ? "bg-qrx-violet text-white" : "bg-white/5 text-qrx-dim"}`} onClick={() => setCategory(c)}>
              {c}
            </button>
          ))}
        </div>
      )}
      {installed.length === 0 ? (
        <p className="p-4 text-sm text-qrx-dim" data-empty="1">
          {`No ${tab}s installed in ${profile.name} yet. Click `}
          <b>{emptyStateAction(tab, props.stackPanel)}</b>
          {" above."}
        </p>
      ) : shown.length === 0 ? (
        <p className="p-4 text-sm text-qrx-dim" data-empty="1">{`No installed mods match the ${category} category.`}</p>
      ) : (
        shown.map((f) => (
          <div key={f.fileName} className="qrx-card flex items-center gap-3 p-3" data-installed={f.fileName}>
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-1.5">
                {f.fileName.startsWith("quarrix-client-mod") && <span className="rounded bg-qrx-violet/30 px-1.5 py-0.5 text-xs text-qrx-violet-3">{" Quarrix"}</span>}
                <span className={`font-medium ${f.enabled ? "" : "text-qrx-muted line-through"}`}>{f.name}</span>
                {tab === "mod" && <span className="text-xs text-qrx-muted">{contentCategory(f.fileName)}</span>}
                {f.warning && <span className="rounded bg-amber-500/20 px-1.5 py-0.5 text-xs text-amber-300">{f.warning}</span>}
              </div>
              <div className="truncate text-xs text-qrx-muted">{`${formatBytes(f.sizeBytes)} · ${f.fileName}`}</div>
            </div>
            <input type="checkbox" role="switch" aria-label="Toggle mod" className="qrx-switch" checked={f.enabled} onChange={() => void toggle(f)} />
            <button className="qrx-btn-danger" title="Remove" aria-label="Remove" onClick={() => void remove(f)}>
              <Trash2 size={14} />
            </button>
          </div>
        ))
      )}
    </div>
  );
}
