// The Mods and content screen: installed files per kind, the catalogue with
// paging and installs, modpacks, uploads, the launcher's own mod stack with
// the launch check, and the direct importers.
import { useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { Check, FolderOpen, Loader2, Package, RotateCcw, Search, ShieldCheck, Trash2, Upload, Video, Wrench } from "lucide-react";
import { errorText, pageApi, withUploadPath } from "../../ipc/api";
import type { DetectedImporter, InstalledContentFile, ModrinthProject, PreflightIssue } from "../../ipc/records";
import type { ProfileRecord } from "../../ipc/records";
import type { ModsProps } from "../screenProps";
import { PROFILES_NOT_REFRESHED, refreshAfter } from "../../shared/refreshAfter";
import { formatBytes } from "../../shared/format";
import { sendRecorderRequest } from "../../shared/pageEvents";
import {
  autoFixIds,
  CATEGORIES,
  contentCategory,
  detectSchematicMod,
  FEATURED_MODPACKS,
  indexInstalled,
  installToast,
  isHttpsUrl,
  isProjectInstalled,
  issuesTitle,
  loudCheckToast,
  PAGE_SIZE,
  reloadPlan,
  restoreToast,
  TABS,
  UPLOAD_LABEL,
  uploadRefusal,
  type Category,
  type Tab,
  type ToastSpec,
  type View,
} from "./content";

const UPLOADS: Record<Exclude<Tab, "modpack">, { label: string; accept: string }> = {
  mod: { label: "Upload Mod (.jar)", accept: ".jar" },
  resourcepack: { label: "Upload Texture (.zip)", accept: ".zip" },
  shader: { label: "Upload Shader (.zip)", accept: ".zip" },
  schematic: { label: "Upload Schematic", accept: ".litematic,.schem,.schematic,.nbt,.zip" },
};

export function ModsScreen({ activeProfile, onRefreshProfiles, notify, onError }: ModsProps) {
  if (!activeProfile) {
    return (
      <section>
        <p className="text-qrx-dim">Select a profile first to manage mods.</p>
      </section>
    );
  }
  return <ModsForProfile profile={activeProfile} onRefreshProfiles={onRefreshProfiles} notify={notify} onError={onError} />;
}

type Profile = ProfileRecord;

function ModsForProfile({ profile, onRefreshProfiles, notify, onError }: Omit<ModsProps, "activeProfile"> & { profile: Profile }) {
  const [tab, setTab] = useState<Tab>("mod");
  const [view, setView] = useState<View>("installed");
  const [category, setCategory] = useState<Category>("All");
  const [search, setSearch] = useState("");
  const [results, setResults] = useState<ModrinthProject[]>([]);
  const [nextOffset, setNextOffset] = useState(0);
  const [more, setMore] = useState(false);
  const [firstLoading, setFirstLoading] = useState(false);
  const [nextLoading, setNextLoading] = useState(false);
  const [installed, setInstalled] = useState<InstalledContentFile[]>([]);
  const [importers, setImporters] = useState<DetectedImporter[]>([]);
  const [issues, setIssues] = useState<PreflightIssue[]>([]);
  const [schematicMod, setSchematicMod] = useState(false);
  const [installing, setInstalling] = useState<string | null>(null);
  const [importing, setImporting] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [fixing, setFixing] = useState(false);

  const mounted = useRef(true);
  // What the async work reads when it lands: the newest profile, tab and search.
  const live = useRef({ profile, tab, search });
  live.current = { profile, tab, search };
  // Bumped on every switch and every first page: a page of an older
  // generation is dropped when it arrives.
  const searchGen = useRef(0);
  const marker = useRef<HTMLDivElement>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const toast = (t: ToastSpec) => notify(t[0], t[1], t[2]);
  const stillShown = (profileId: string, t: Tab) =>
    mounted.current && live.current.profile.id === profileId && live.current.tab === t;

  const launchCheck = async (loud: boolean) => {
    const profileId = live.current.profile.id;
    try {
      const found = await pageApi.launcher.preflight(profileId);
      if (!mounted.current || live.current.profile.id !== profileId) return;
      setIssues(found);
      const t = loud ? loudCheckToast(found) : null;
      if (t) toast(t);
    } catch {
      // The check is advisory; a failure changes nothing.
    }
  };

  const reloadInstalled = async () => {
    const { profile: p, tab: t } = live.current;
    if (t === "modpack") {
      setInstalled([]);
      return;
    }
    try {
      const list = await pageApi.mods.listInstalled(p.id, t);
      if (stillShown(p.id, t)) setInstalled(list);
      if (t === "mod") {
        if (stillShown(p.id, t)) setSchematicMod(detectSchematicMod(list));
        void launchCheck(false);
      } else {
        const mods = await pageApi.mods.listInstalled(p.id, "mod");
        if (stillShown(p.id, t)) setSchematicMod(detectSchematicMod(mods));
      }
    } catch {
      // The list stays as it was.
    }
    try {
      const found = await pageApi.modImporters.detect(p.id);
      if (mounted.current && live.current.profile.id === p.id) setImporters(found);
    } catch {
      if (mounted.current && live.current.profile.id === p.id) setImporters([]);
    }
  };

  const loadPage = async (offset: number) => {
    const { profile: p, tab: t, search: q } = live.current;
    if (t === "schematic") return;
    if (offset === 0) {
      searchGen.current++;
      setNextLoading(false);
      setFirstLoading(true);
    } else {
      setNextLoading(true);
    }
    const gen = searchGen.current;
    try {
      const page = await pageApi.mods.search({ query: q, mcVersion: p.mcVersion, loader: p.modLoader, projectType: t, offset });
      if (!mounted.current || gen !== searchGen.current) return;
      setResults((r) => (offset === 0 ? page : [...r, ...page]));
      setNextOffset(offset + page.length);
      setMore(page.length === PAGE_SIZE);
    } catch {
      if (!mounted.current || gen !== searchGen.current) return;
      notify("error", "Modrinth Search Failed", "Network error");
      onError("Modrinth Search Failed", "Network error");
    } finally {
      if (mounted.current && gen === searchGen.current) {
        setFirstLoading(false);
        setNextLoading(false);
      }
    }
  };

  useEffect(() => {
    const plan = reloadPlan(tab, view);
    searchGen.current++;
    setFirstLoading(false);
    setNextLoading(false);
    if (plan.switchTo) {
      setView(plan.switchTo);
      return;
    }
    if (plan.installed === "reload") void reloadInstalled();
    if (plan.installed === "empty") setInstalled([]);
    if (plan.firstPage) void loadPage(0);
  }, [profile.id, tab, view]);

  const nextPage = () => {
    if (more && !firstLoading && !nextLoading) void loadPage(nextOffset);
  };
  const nextPageRef = useRef(nextPage);
  nextPageRef.current = nextPage;
  const watching = view === "browse" && more && !firstLoading && !nextLoading;
  useEffect(() => {
    if (!watching || !marker.current || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) nextPageRef.current();
    }, { rootMargin: "180px" });
    observer.observe(marker.current);
    return () => observer.disconnect();
  }, [watching, results.length]);

  const index = useMemo(() => indexInstalled(installed), [installed]);

  const install = async (slug: string, title: string) => {
    if (isProjectInstalled({ slug, title }, index)) {
      notify("info", "Already Installed", `${title} is already installed in this profile.`);
      return;
    }
    const t = tab;
    setInstalling(slug);
    try {
      if (t === "modpack") {
        notify("info", `Installing ${title}...`, "Downloading .mrpack archive, verifying SHA-1 hashes, and creating isolated profile.");
        try {
          const r = await pageApi.mods.installModpack(slug, title);
          await refreshAfter(onRefreshProfiles, notify, PROFILES_NOT_REFRESHED);
          notify(
            "success",
            `Modpack Ready: ${r.profile.name}`,
            `Installed ${r.modsInstalled} mod(s) and ${r.overridesExtracted} override file(s) for MC ${r.profile.mcVersion}. Set as active profile.`,
          );
        } catch {
          const detail = "Incompatible version or download error.";
          notify("error", "Modpack Install Failed", detail);
          onError(`Modpack Install (${title})`, detail);
        }
        return;
      }
      try {
        const r = await pageApi.mods.install(profile.id, slug, t);
        await reloadInstalled();
        if (t === "mod") await launchCheck(true);
        toast(installToast(title, r));
      } catch {
        const detail = "Incompatible version or download error.";
        notify("error", "Install Failed", detail);
        onError(`Content Install (${title})`, detail);
      }
    } finally {
      if (mounted.current) setInstalling((cur) => (cur === slug ? null : cur));
    }
  };

  const upload = async (e: ChangeEvent<HTMLInputElement>, fixedKind?: string) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    const kind = fixedKind ?? tab;
    const label = UPLOAD_LABEL[kind] ?? "Mod";
    const refusal = uploadRefusal(kind, file.name);
    if (refusal) {
      notify("error", refusal[0], refusal[1]);
      return;
    }
    setUploading(true);
    try {
      const stored = await withUploadPath(file, (path) => pageApi.mods.uploadFile(profile.id, path, kind));
      await reloadInstalled();
      if (kind === "mod") await launchCheck(true);
      notify("success", `${label} Uploaded`, `${stored} was added to ${profile.name}.`);
    } catch (err) {
      const title = `Upload ${label} Failed`;
      const detail = errorText(err, "The file could not be added.");
      notify("error", title, detail);
      onError(title, detail);
    } finally {
      if (mounted.current) setUploading(false);
    }
  };

  const autoFix = async () => {
    const ids = autoFixIds(issues);
    if (ids.length === 0) return;
    setFixing(true);
    try {
      const renamed = await pageApi.launcher.preflightFix(profile.id, ids);
      await reloadInstalled();
      await launchCheck(false);
      notify("success", "Auto-Fixed Mod Issues", renamed.length > 0 ? renamed.join(" · ") : "Resolved incompatible/duplicate mods.");
    } catch (err) {
      notify("error", "Auto-Fix Failed", errorText(err, "Could not apply the fix."));
    } finally {
      if (mounted.current) setFixing(false);
    }
  };

  const restore = async () => {
    setRestoring(true);
    try {
      const r = await pageApi.mods.deployQuarrixPack(profile.id);
      await reloadInstalled();
      await launchCheck(true);
      toast(restoreToast(profile.mcVersion, r));
    } catch {
      notify("error", "Sync Failed", "Could not sync mods.");
      onError("Quarrix Mod Sync Failed", "Could not sync mods.");
    } finally {
      if (mounted.current) setRestoring(false);
    }
  };

  const importDirect = async (imp: DetectedImporter) => {
    setImporting(imp.id);
    try {
      const r = await pageApi.modImporters.importDirect(profile.id, imp.id);
      if (r === null) return;
      await reloadInstalled();
      notify("success", `${imp.modName} Imported`, `Imported ${r.count} file(s) directly into ${r.targetDir}`);
    } catch (err) {
      notify("error", `${imp.modName} Import Failed`, errorText(err, "The import failed."));
    } finally {
      if (mounted.current) setImporting((cur) => (cur === imp.id ? null : cur));
    }
  };

  const toggle = async (f: InstalledContentFile) => {
    try {
      await pageApi.mods.toggle(profile.id, f.fileName, tab);
      await reloadInstalled();
    } catch {
      // The list stays as it was.
    }
  };

  const remove = async (f: InstalledContentFile) => {
    try {
      await pageApi.mods.remove(profile.id, f.fileName, tab);
      await reloadInstalled();
      notify("info", "Removed", f.name);
    } catch {
      // As for toggle.
    }
  };

  const tabs = TABS.filter((t) => t.id !== "schematic" || schematicMod);
  const stackPanel = tab === "mod" && profile.modLoader === "fabric";
  const shownInstalled = tab === "mod" && category !== "All" ? installed.filter((f) => contentCategory(f.fileName) === category) : installed;
  const plural = (n: number) => (n === 1 ? "" : "s");

  return (
    <section className="space-y-4">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold tracking-tight">Mods &amp; Content</h1>
          <p className="text-sm text-qrx-dim">{`Profile: ${profile.name} (${profile.mcVersion} · ${profile.modLoader})`}</p>
        </div>
      </header>

      <div className="flex flex-wrap gap-1.5" role="tablist">
        {tabs.map((t) => (
          <button
            key={t.id}
            role="tab"
            aria-selected={tab === t.id}
            data-tab={t.id}
            className={tab === t.id ? "qrx-btn-primary" : "qrx-btn"}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>

      {stackPanel && (
        <div className="qrx-card flex flex-wrap items-center gap-3 p-4" data-stack-panel="1">
          <div className="min-w-0 flex-1">
            <h2 className="font-semibold">Quarrix Client &amp; Optimization Stack</h2>
            <p className="text-xs text-qrx-dim">{`Auto-syncs the Quarrix Client core and optimization mods for MC ${profile.mcVersion}.`}</p>
          </div>
          {issues.length === 0 ? (
            <span className="text-sm text-qrx-green-2">
              <ShieldCheck size={14} className="inline" />
              {" Auto-Check: Clean"}
            </span>
          ) : (
            <button className="qrx-btn-danger" disabled={fixing} onClick={() => void autoFix()}>
              <Wrench size={14} />
              {fixing ? "Fixing..." : issuesTitle(issues.length, "Auto-Fix")}
            </button>
          )}
          <button className="qrx-btn-primary" disabled={restoring} onClick={() => void restore()}>
            <RotateCcw size={14} className={restoring ? "animate-spin" : undefined} />
            {restoring ? "Restoring..." : "Restore Quarrix Mods"}
          </button>
        </div>
      )}

      {tab === "mod" && importers.length > 0 && (
        <div className="qrx-card space-y-2 p-4" data-importers="1">
          <div className="flex items-center justify-between">
            <div>
              <h2 className="font-semibold">Direct Mod File Importer</h2>
              <p className="text-xs text-qrx-dim">Auto-detected installed mods — drop files directly into their exact game folders (no manual hunting).</p>
            </div>
            <span className="rounded bg-qrx-violet/25 px-2 py-0.5 text-xs">{`${importers.length} mod folder${plural(importers.length)} ready`}</span>
          </div>
          {importers.map((imp) => (
            <div key={imp.id} className="flex items-center gap-2 rounded bg-white/5 p-2" data-importer={imp.id}>
              <div className="min-w-0 flex-1">
                <div className="text-sm font-medium">{imp.modName}</div>
                <div className="text-xs text-qrx-muted">{`${imp.targetRelDir}/ · ${imp.fileCount} file${plural(imp.fileCount)}`}</div>
              </div>
              <button className="qrx-btn" disabled={importing === imp.id} onClick={() => void importDirect(imp)}>
                {importing === imp.id ? "..." : "Import"}
              </button>
              <button
                className="qrx-btn"
                title={`Open ${imp.targetRelDir}/`}
                aria-label={`Open ${imp.targetRelDir}/`}
                onClick={() => void pageApi.window.openFolder(imp.targetAbsDir).catch(() => undefined)}
              >
                <FolderOpen size={14} />
              </button>
            </div>
          ))}
        </div>
      )}

      <div className="flex flex-wrap items-center gap-2">
        {tab !== "modpack" && (
          <button className={view === "installed" ? "qrx-btn-primary" : "qrx-btn"} onClick={() => setView("installed")}>
            {`Installed (${installed.length})`}
          </button>
        )}
        {tab !== "schematic" && (
          <button className={view === "browse" ? "qrx-btn-primary" : "qrx-btn"} onClick={() => setView("browse")}>
            {tab === "modpack" ? "Browse Modpacks" : "Browse Modrinth"}
          </button>
        )}
        <div className="flex-1" />
        {tab !== "modpack" && (
          <UploadButton
            label={uploading ? "Uploading..." : UPLOADS[tab].label}
            accept={UPLOADS[tab].accept}
            disabled={uploading}
            testId={`upload-${tab}`}
            onFile={(e) => void upload(e)}
          />
        )}
        {tab === "mod" && (
          <>
            <UploadButton
              label={uploading ? "Uploading..." : "Upload Mods (.zip)"}
              accept=".zip"
              disabled={uploading}
              testId="upload-modzip"
              onFile={(e) => void upload(e, "mod")}
            />
            <button
              className="qrx-btn"
              title="Built-in Screen Recorder — Left-click to Start/Stop · Right-click for Recorder Settings"
              onClick={() => sendRecorderRequest("toggle")}
              onContextMenu={(e) => {
                e.preventDefault();
                sendRecorderRequest("settings");
              }}
            >
              <Video size={14} />
              Recorder
            </button>
          </>
        )}
      </div>

      {tab === "modpack" && (
        <div className="qrx-card space-y-2 p-4" data-modpack-panel="1">
          <div className="flex items-center gap-2">
            <Package size={16} />
            <h2 className="font-semibold">Modrinth Modpack Installer (.mrpack)</h2>
            <span className="rounded bg-qrx-green/20 px-1.5 py-0.5 text-xs text-qrx-green-2">SHA-1 Verified</span>
          </div>
          <p className="text-xs text-qrx-dim">
            Downloads official Fabric modpacks directly into their own isolated playable profile with Zip-Slip protection and trusted host checks.
          </p>
          <div className="flex flex-wrap gap-2">
            {FEATURED_MODPACKS.map((m) => (
              <button key={m.slug} className="qrx-btn" disabled={installing !== null} onClick={() => void install(m.slug, m.title)}>
                {installing === m.slug ? "Installing..." : m.title}
              </button>
            ))}
          </div>
        </div>
      )}

      {view === "browse" ? (
        <div className="space-y-2">
          <form
            className="flex gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              void loadPage(0);
            }}
          >
            <label className="relative flex-1">
              <Search size={14} className="absolute left-2.5 top-1/2 -translate-y-1/2 text-qrx-muted" />
              <input className="qrx-input w-full pl-8" placeholder={`Search ${tab}s on Modrinth...`} value={search} onChange={(e) => setSearch(e.target.value)} />
            </label>
            <button type="submit" className="qrx-btn-primary">
              Search
            </button>
          </form>
          {firstLoading ? (
            <div className="flex items-center gap-2 p-4 text-qrx-dim">
              <Loader2 size={16} className="animate-spin" /> Searching Modrinth...
            </div>
          ) : (
            <>
              {results.map((r) => (
                <ResultRow
                  key={r.projectId || r.slug}
                  project={r}
                  tab={tab}
                  installed={isProjectInstalled({ id: r.projectId, slug: r.slug, title: r.title }, index)}
                  installing={installing === r.slug}
                  onInstall={() => void install(r.slug, r.title)}
                />
              ))}
              {more && (
                <>
                  <div ref={marker} style={{ height: 1 }} data-page-marker="1" />
                  <button className="qrx-btn w-full" disabled={nextLoading || firstLoading} onClick={nextPage}>
                    {nextLoading ? "Loading Next Page..." : "Load More (Next Page)"}
                  </button>
                </>
              )}
              {!more && results.length > 0 && <p className="p-2 text-center text-xs text-qrx-muted">{`All results loaded (${results.length})`}</p>}
            </>
          )}
        </div>
      ) : (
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
              <b>{emptyStateAction(tab, stackPanel)}</b>
              {" above."}
            </p>
          ) : shownInstalled.length === 0 ? (
            <p className="p-4 text-sm text-qrx-dim" data-empty="1">{`No installed mods match the ${category} category.`}</p>
          ) : (
            shownInstalled.map((f) => (
              <div key={f.fileName} className="qrx-card flex items-center gap-3 p-3" data-installed={f.fileName}>
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-center gap-1.5">
                    {f.fileName.startsWith("quarrix-client-mod") && (
                      <span className="rounded bg-qrx-violet/30 px-1.5 py-0.5 text-xs text-qrx-violet-3">{" Quarrix"}</span>
                    )}
                    <span className={`font-medium ${f.enabled ? "" : "text-qrx-muted line-through"}`}>{f.name}</span>
                    {tab === "mod" && <span className="text-xs text-qrx-muted">{contentCategory(f.fileName)}</span>}
                    {f.warning && <span className="rounded bg-amber-500/20 px-1.5 py-0.5 text-xs text-amber-300">{f.warning}</span>}
                  </div>
                  <div className="truncate text-xs text-qrx-muted">{`${formatBytes(f.sizeBytes)} · ${f.fileName}`}</div>
                </div>
                <button
                  role="switch"
                  aria-checked={f.enabled}
                  aria-label="Toggle mod"
                  className={`h-5 w-9 rounded-full p-0.5 transition ${f.enabled ? "bg-qrx-green" : "bg-white/15"}`}
                  onClick={() => void toggle(f)}
                >
                  <span className={`block h-4 w-4 rounded-full bg-white transition ${f.enabled ? "translate-x-4" : ""}`} />
                </button>
                <button className="qrx-btn-danger" title="Remove" aria-label="Remove" onClick={() => void remove(f)}>
                  <Trash2 size={14} />
                </button>
              </div>
            ))
          )}
        </div>
      )}
    </section>
  );
}

// The button above an empty list that fills it, as it reads on screen.
function emptyStateAction(tab: Tab, stackPanel: boolean): string {
  if (stackPanel) return "Restore Quarrix Mods";
  return tab === "schematic" ? UPLOADS.schematic.label : "Browse Modrinth";
}

function UploadButton(props: { label: string; accept: string; disabled: boolean; testId: string; onFile: (e: ChangeEvent<HTMLInputElement>) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button className="qrx-btn" disabled={props.disabled} onClick={() => input.current?.click()}>
        <Upload size={14} />
        {props.label}
      </button>
      <input ref={input} type="file" hidden accept={props.accept} data-testid={props.testId} onChange={props.onFile} />
    </>
  );
}

function ResultRow(props: { project: ModrinthProject; tab: Tab; installed: boolean; installing: boolean; onInstall: () => void }) {
  const { project: p, tab } = props;
  const [iconFailed, setIconFailed] = useState(false);
  const icon = isHttpsUrl(p.iconUrl) && !iconFailed ? p.iconUrl : null;
  return (
    <div className="qrx-card flex items-center gap-3 p-3" data-result={p.slug}>
      {icon ? (
        <img src={icon} alt="" className="h-10 w-10 rounded" referrerPolicy="no-referrer" onError={() => setIconFailed(true)} />
      ) : (
        <div className="flex h-10 w-10 items-center justify-center rounded bg-white/5" data-icon-placeholder="1">
          <Package size={18} className="text-qrx-muted" />
        </div>
      )}
      <div className="min-w-0 flex-1">
        <div className="font-medium">{p.title}</div>
        <div className="text-xs text-qrx-muted">{`by ${p.author} · ${p.downloads.toLocaleString("en-US")} dl`}</div>
        <div className="truncate text-xs text-qrx-dim">{p.description}</div>
      </div>
      {props.installed ? (
        <span className="text-sm text-qrx-green-2">
          <Check size={14} className="inline" />
          {" Installed"}
        </span>
      ) : (
        <button className="qrx-btn-primary" disabled={props.installing} onClick={props.onInstall}>
          {props.installing ? (tab === "modpack" ? "Installing..." : "...") : tab === "modpack" ? "Install Pack" : "Install"}
        </button>
      )}
    </div>
  );
}
