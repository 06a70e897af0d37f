#pragma once
// Thin bodies over the download tracker.

#include <string>
#include <vector>

#include "downloads/download_tracker.h"
#include "platform/shell/app.h"

namespace qx::commands {

std::vector<downloads::DownloadItem> downloads_list(const downloads::DownloadTracker& tracker);
void downloads_cancel(const std::string& id, App app, downloads::DownloadTracker& tracker);

}  // namespace qx::commands
