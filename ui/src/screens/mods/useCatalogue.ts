// The catalogue search of the shown tab: the first page replaces the results,
// later pages append, and a page of an older search is dropped when it lands.
// A record that names no project is no card.
// The next page also loads when the marker under the results comes into view.
import { useEffect, useRef, useState, type RefObject } from "react";
import { pageApi } from "../../ipc/api";
import type { ModrinthProject } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { useMounted } from "../../shared/useMounted";
import { PAGE_SIZE } from "./content";
import type { ModsLive } from "./useInstalledContent";

export interface Catalogue {
  results: ModrinthProject[];
  more: boolean;
  firstLoading: boolean;
  nextLoading: boolean;
  loadPage: (offset: number) => Promise<void>;
  nextPage: () => void;
  // Forgets any page under way (a switch of profile, tab or view).
  reset: () => void;
  marker: RefObject<HTMLDivElement | null>;
}

// A record without a project id or slug could be neither told apart nor installed.
const namesAProject = (p: ModrinthProject) => p.projectId !== "" || p.slug !== "";

export function useCatalogue(
  live: RefObject<ModsLive>,
  browsing: boolean,
  notify: Notify,
  onError: (context: string, message: string) => void,
): Catalogue {
  const mounted = useMounted();
  const [results, setResults] = useState<ModrinthProject[]>([]);
  const [nextOffset, setNextOffset] = useState(0);
  const [more, setMore] = useState(false);
  const [firstLoading, setFirstLoading] = useState(false);
  const [nextLoading, setNextLoading] = useState(false);
  // Bumped on every switch and every first page.
  const searchGen = useRef(0);
  const marker = useRef<HTMLDivElement>(null);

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
    const current = () => mounted.current && gen === searchGen.current;
    try {
      const page = await pageApi.mods.search({ query: q, mcVersion: p.mcVersion, loader: p.modLoader, projectType: t, offset });
      if (!current()) return;
      const cards = page.filter(namesAProject);
      setResults((r) => (offset === 0 ? cards : [...r, ...cards]));
      // One record per hit of the catalogue, drawn or not: the paging counts them all.
      setNextOffset(offset + page.length);
      setMore(page.length === PAGE_SIZE);
    } catch {
      if (!current()) return;
      notify("error", "Modrinth Search Failed", "Network error");
      onError("Modrinth Search Failed", "Network error");
    } finally {
      if (current()) {
        setFirstLoading(false);
        setNextLoading(false);
      }
    }
  };

  const nextPage = () => {
    if (more && !firstLoading && !nextLoading) void loadPage(nextOffset);
  };
  const nextPageRef = useRef(nextPage);
  nextPageRef.current = nextPage;
  const watching = browsing && more && !firstLoading && !nextLoading;
  useEffect(() => {
    if (!watching || !marker.current || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) nextPageRef.current();
      },
      { rootMargin: "180px" },
    );
    observer.observe(marker.current);
    return () => observer.disconnect();
  }, [watching, results.length]);

  const reset = () => {
    searchGen.current++;
    setFirstLoading(false);
    setNextLoading(false);
  };

  return { results, more, firstLoading, nextLoading, loadPage, nextPage, reset, marker };
}
