#include "updater/updater_state.h"

#include <string>

#include "platform/build_info.h"
#include "platform/site_config.h"

namespace qx {

db::UpdateStatus initial_update_status() {
  db::UpdateStatus s;
  s.status = "idle";
  s.current_version = std::string(build::kAppVersion);
  s.latest_version = s.current_version;
  s.optional = true;
  // No site in this build: both pages are "".
  const SiteConfig site = SiteConfig::from_build();
  s.updates_page_url = site.is_set() ? site.base_url + "/client/updates" : "";
  s.download_page_url = site.is_set() ? site.base_url + "/client/download" : "";
  return s;
}

}  // namespace qx
