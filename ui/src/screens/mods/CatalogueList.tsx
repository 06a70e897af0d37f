// The catalogue view: the search box, the results with their install buttons,
// and the next page (by the marker coming into view or by the button).
import { Check, Loader2, Package, Search } from "lucide-react";
import type { ModrinthProject } from "../../ipc/records";
import { useAllowedImage } from "../../shared/useAllowedImage";
import { isHttpsUrl, isProjectInstalled, type InstalledIndex, type Tab } from "./content";
import type { Catalogue } from "./useCatalogue";

export function CatalogueList(props: {
  tab: Tab;
  search: string;
  setSearch: (text: string) => void;
  catalogue: Catalogue;
  index: InstalledIndex;
  installing: string | null;
  onInstall: (slug: string, title: string) => void;
}) {
  const { tab, catalogue: c } = props;
  return (
    <div className="space-y-2">
      <form
        className="flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          void c.loadPage(0);
        }}
      >
        <label className="relative flex-1">
          <Search size={14} className="absolute left-2.5 top-1/2 -translate-y-1/2 text-qrx-muted" />
          <input className="qrx-input w-full pl-8" placeholder={`Search ${tab}s on Modrinth...`} value={props.search} onChange={(e) => props.setSearch(e.target.value)} />
        </label>
        <button type="submit" className="qrx-btn-primary">
          Search
        </button>
      </form>
      {c.firstLoading ? (
        <div className="flex items-center gap-2 p-4 text-qrx-dim">
          <Loader2 size={16} className="animate-spin" /> Searching Modrinth...
        </div>
      ) : (
        <>
          {c.results.map((r) => (
            <ResultRow
              key={r.projectId || r.slug}
              project={r}
              tab={tab}
              installed={isProjectInstalled({ id: r.projectId, slug: r.slug, title: r.title }, props.index)}
              installing={props.installing === r.slug}
              onInstall={() => props.onInstall(r.slug, r.title)}
            />
          ))}
          {c.more && (
            <>
              <div ref={c.marker} style={{ height: 1 }} data-page-marker="1" />
              <button className="qrx-btn w-full" disabled={c.nextLoading || c.firstLoading} onClick={c.nextPage}>
                {c.nextLoading ? "Loading Next Page..." : "Load More (Next Page)"}
              </button>
            </>
          )}
          {!c.more && c.results.length > 0 && <p className="p-2 text-center text-xs text-qrx-muted">{`All results loaded (${c.results.length})`}</p>}
        </>
      )}
    </div>
  );
}

function ResultRow(props: { project: ModrinthProject; tab: Tab; installed: boolean; installing: boolean; onInstall: () => void }) {
  const { project: p, tab } = props;
  const image = useAllowedImage(isHttpsUrl(p.iconUrl) ? p.iconUrl : null);
  const icon = isHttpsUrl(p.iconUrl) && !image.failed ? p.iconUrl : null;
  return (
    <div className="qrx-card flex items-center gap-3 p-3" data-result={p.slug}>
      {icon ? (
        <img key={image.attempt} src={icon} alt="" className="h-10 w-10 rounded" referrerPolicy="no-referrer" onError={image.onError} />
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
