// The Mods and content screen: the tabs of content kinds, the installed view
// and the catalogue, installs (also of the featured modpacks), and the panels
// of the mods tab. Each panel and list is a file of its own; this one holds the
// shown tab and view and the install that several of them start.
import { useEffect, useMemo, useRef, useState } from "react";
import { Package } from "lucide-react";
import { pageApi } from "../../ipc/api";
import type { ProfileRecord } from "../../ipc/records";
import type { ModsProps } from "../screenProps";
import { PROFILES_NOT_REFRESHED, refreshAfter } from "../../shared/refreshAfter";
import { useMounted } from "../../shared/useMounted";
import { FEATURED_MODPACKS, indexInstalled, installToast, isProjectInstalled, reloadPlan, TABS, type Category, type Tab, type View } from "./content";
import { CatalogueList } from "./CatalogueList";
import { ImportersPanel } from "./ImportersPanel";
import { InstalledList } from "./InstalledList";
import { StackPanel } from "./StackPanel";
import { UploadBar } from "./UploadBar";
import { useCatalogue } from "./useCatalogue";
import { useInstalledContent, type ModsLive } from "./useInstalledContent";
import { ScreenHeader } from "../ScreenHeader";

// A failed install's one sentence, whatever the back end's reason.
const INSTALL_FAILED = "Incompatible version or download error.";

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

function ModsForProfile({ profile, onRefreshProfiles, notify, onError }: Omit<ModsProps, "activeProfile"> & { profile: ProfileRecord }) {
  const [tab, setTab] = useState<Tab>("mod");
  const [view, setView] = useState<View>("installed");
  const [category, setCategory] = useState<Category>("All");
  const [search, setSearch] = useState("");
  const [installing, setInstalling] = useState<string | null>(null);
  const mounted = useMounted();
  const live = useRef<ModsLive>({ profile, tab, search });
  live.current = { profile, tab, search };
  const content = useInstalledContent(live, notify);
  const catalogue = useCatalogue(live, view === "browse", notify, onError);

  useEffect(() => {
    const plan = reloadPlan(tab, view);
    catalogue.reset();
    if (plan.switchTo) {
      setView(plan.switchTo);
      return;
    }
    if (plan.installed === "reload") void content.reload();
    if (plan.installed === "empty") content.setInstalled([]);
    if (plan.firstPage) void catalogue.loadPage(0);
  }, [profile.id, tab, view]);

  const index = useMemo(() => indexInstalled(content.installed), [content.installed]);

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
          notify("error", "Modpack Install Failed", INSTALL_FAILED);
          onError(`Modpack Install (${title})`, INSTALL_FAILED);
        }
        return;
      }
      try {
        const r = await pageApi.mods.install(profile.id, slug, t);
        await content.reload();
        if (t === "mod") await content.launchCheck(true);
        const [kind, head, detail] = installToast(title, r);
        notify(kind, head, detail);
      } catch {
        notify("error", "Install Failed", INSTALL_FAILED);
        onError(`Content Install (${title})`, INSTALL_FAILED);
      }
    } finally {
      if (mounted.current) setInstalling((cur) => (cur === slug ? null : cur));
    }
  };

  const tabs = TABS.filter((t) => t.id !== "schematic" || content.schematicMod);
  const stackPanel = tab === "mod" && profile.modLoader === "fabric";

  return (
    <section className="space-y-4">
      <ScreenHeader title="Mods & Content" subtitle={`Profile: ${profile.name} (${profile.mcVersion} · ${profile.modLoader})`} />

      <div className="flex flex-wrap gap-1.5" role="tablist">
        {tabs.map((t) => (
          <button key={t.id} role="tab" aria-selected={tab === t.id} data-tab={t.id} className={tab === t.id ? "qrx-btn-primary" : "qrx-btn"} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>

      {stackPanel && <StackPanel profile={profile} content={content} notify={notify} onError={onError} />}
      {tab === "mod" && content.importers.length > 0 && <ImportersPanel profile={profile} importers={content.importers} reload={content.reload} notify={notify} />}

      <div className="flex flex-wrap items-center gap-2">
        {tab !== "modpack" && (
          <button className={view === "installed" ? "qrx-btn-primary" : "qrx-btn"} onClick={() => setView("installed")}>
            {`Installed (${content.installed.length})`}
          </button>
        )}
        {tab !== "schematic" && (
          <button className={view === "browse" ? "qrx-btn-primary" : "qrx-btn"} onClick={() => setView("browse")}>
            {tab === "modpack" ? "Browse Modpacks" : "Browse Modrinth"}
          </button>
        )}
        <div className="flex-1" />
        {tab !== "modpack" && <UploadBar profile={profile} tab={tab} content={content} notify={notify} onError={onError} />}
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
        <CatalogueList tab={tab} search={search} setSearch={setSearch} catalogue={catalogue} index={index} installing={installing} onInstall={(s, t) => void install(s, t)} />
      ) : (
        <InstalledList
          profile={profile}
          tab={tab}
          installed={content.installed}
          stackPanel={stackPanel}
          category={category}
          setCategory={setCategory}
          reload={content.reload}
          notify={notify}
        />
      )}
    </section>
  );
}
