import type { ReactNode } from "react";
import { pageApi } from "../ipc/api";
import { NO_SITE_TEXT, PAGE, sitePage, type PageConfig } from "./config";
import { ignore } from "./ignore";

// A link to a page of the product site, opened in the player's browser; disabled,
// with the reason as its title, in a build that names no site.
export function SiteLink({
  path,
  children,
  className = "",
  config = PAGE,
}: {
  path: string;
  children: ReactNode;
  className?: string;
  config?: PageConfig;
}) {
  const href = sitePage(config, path);
  if (href === "")
    return (
      <button type="button" disabled title={NO_SITE_TEXT} className={className}>
        {children}
      </button>
    );
  return (
    <button type="button" title={href} className={className} onClick={() => void pageApi.window.openExternal(href).catch(ignore)}>
      {children}
    </button>
  );
}
