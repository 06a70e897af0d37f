/*
 * Builds the status held before any check: "idle", with latest equal to the running version so no
 * update shows, optional, and the site's two page addresses.
 */
#include "updater/updater_state.h"

#include <string>

#include "platform/build_info.h"
#include "updater/update_manifest.h"

namespace qx {

db::UpdateStatus initial_update_status(const SiteConfig& site) {
  db::UpdateStatus s;
  s.status = "idle";
  s.current_version = std::string(build::kAppVersion);
  s.latest_version = s.current_version;
  s.optional = true;
  // No site: both pages are "".
  s.updates_page_url = updater::updates_page_url(site);
  s.download_page_url = updater::download_page_url(site);
  return s;
}

}  // namespace qx
