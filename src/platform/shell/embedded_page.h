#pragma once
// The page built from ui/ at build time. Defined by the generated source of
// the `page_assets` library; link it to use this.

#include "platform/shell/page_assets.h"

namespace qx {

const PageAssetTable& embedded_page_assets();

}  // namespace qx
