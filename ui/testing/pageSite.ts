// The page as a build that names another product site ("" for none): the
// tests run with the settings of their own build otherwise.
import { makePageConfig, PAGE } from "../src/shared/config";

// Names `siteUrl` until the returned function puts the build's own back.
export function namePageSite(siteUrl: string): () => void {
  const saved = { ...PAGE };
  Object.assign(PAGE, makePageConfig(siteUrl));
  return () => void Object.assign(PAGE, saved);
}
