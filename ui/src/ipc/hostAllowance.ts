// Behind a proxy with its own certificate authority, the desktop shell allows
// that authority host by host, as each host the page may reach shows its
// certificate, while the page is already up. An image asked for before its host
// was allowed fails; the shell says when a host is allowed, and the image is
// asked for again. Each host's allowances are counted: an image remembers the
// count when its load began, and a failure is worth another try only once the
// count has grown since.

// The window event the shell sends, its detail the host.
export const HOST_ALLOWED_EVENT = "quarrix:host-allowed";

const allowances = new Map<string, number>();
const watchers = new Set<() => void>();

function hostOf(url: string): string {
  try {
    const parsed = new URL(url);
    return parsed.protocol === "https:" ? parsed.hostname : "";
  } catch {
    return "";
  }
}

// How often the host of `url` has been allowed; 0 for anything but HTTPS.
export function allowanceOf(url: string | null): number {
  if (url === null) return 0;
  const host = hostOf(url);
  return host === "" ? 0 : (allowances.get(host) ?? 0);
}

// Calls `watcher` after each allowance; gives the function that stops it.
export function watchAllowances(watcher: () => void): () => void {
  const entry = () => watcher();
  watchers.add(entry);
  return () => {
    watchers.delete(entry);
  };
}

// Resolves true once the host of one of `urls` has been allowed more often than
// `seen` (the counts when their loads began) says, at once if it already has;
// false when `signal` aborts first.
export function allowedSince(urls: readonly string[], seen: readonly number[], signal: AbortSignal): Promise<boolean> {
  const grown = () => urls.some((url, i) => allowanceOf(url) > (seen[i] ?? 0));
  return new Promise((resolve) => {
    if (signal.aborted) return resolve(false);
    if (grown()) return resolve(true);
    const done = (result: boolean) => {
      stop();
      signal.removeEventListener("abort", onAbort);
      resolve(result);
    };
    const onAbort = () => done(false);
    const stop = watchAllowances(() => {
      if (grown()) done(true);
    });
    signal.addEventListener("abort", onAbort);
  });
}

window.addEventListener(HOST_ALLOWED_EVENT, (event) => {
  const host: unknown = (event as CustomEvent<unknown>).detail;
  if (typeof host !== "string" || host === "") return;
  const key = host.toLowerCase();
  allowances.set(key, (allowances.get(key) ?? 0) + 1);
  for (const watcher of [...watchers]) watcher();
});
