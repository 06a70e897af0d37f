#include "mods/launch_pack.h"

namespace qx::mods {

minecraft::PackReport deploy_pack_for_launch(const db::ProfileRecord&) {
  return {};
}

}  // namespace qx::mods
