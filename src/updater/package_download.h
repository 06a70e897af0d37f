#pragma once
// The update package download: the binary or setup package of the release
// that the update status describes, streamed into the update folder while its
// progress goes to the download list and to the update status. The file takes
// its name only after its first bytes match the type that the URL names and
// its SHA-256 matches the release's; every refusal leaves nothing behind.
// Runs on the calling (task) thread; the install is its only caller.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/result_records.h"
#include "downloads/download_tracker.h"
#include "platform/events.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/site_config.h"
#include "updater/updater_state.h"

namespace qx::updater {

struct UpdateEnv {
  EventSink& app;
  UpdaterState& updater;
  downloads::DownloadTracker& tracker;
  http::Engine& engine;
  const SiteConfig& site;
};

struct PackageRequest {
  std::optional<std::uint64_t> expected_size;  // what the release announces
  std::string id;                              // tracker item id
  std::string label;                           // tracker item label
  std::string url;                             // as the release gives it
  std::filesystem::path path;                  // where the accepted package goes
  std::optional<std::string> sha256;           // as the release gives it
};

// The bytes written. `status` is the caller's working copy: only its
// `totalBytes`, `progress` and `downloadedBytes` change here, and each
// publication stores and emits a copy of it.
Result<std::uint64_t> download_update_package(const UpdateEnv& env, db::UpdateStatus& status,
                                              const PackageRequest& package);

}  // namespace qx::updater
