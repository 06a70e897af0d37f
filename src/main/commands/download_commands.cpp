/*
 * Forwards listing and cancelling to the shared download tracker; cancelling also hands the
 * tracker the App handle along with the id.
 */
#include "main/commands/download_commands.h"

namespace qx::commands {

std::vector<downloads::DownloadItem> downloads_list(const downloads::DownloadTracker& tracker) {
  return tracker.list_downloads();
}

void downloads_cancel(const std::string& id, App app, downloads::DownloadTracker& tracker) {
  tracker.cancel_download(app, id);
}

}  // namespace qx::commands
