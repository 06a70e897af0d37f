#pragma once
// Staged builds: a build of the launcher that the product site holds without
// announcing it, named by the SHA-256 of its file. The site is asked which
// file has the digest; every part of its answer is checked; the file is
// streamed into "staged" under the application-data folder while its size,
// type and digest are checked, and only then takes its name. Nothing is run.
// Progress goes to the download list. Runs on the calling (task) thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "downloads/download_tracker.h"
#include "platform/events.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/site_config.h"

namespace qx::updater {

struct StagedBuildEnv {
  EventSink& app;
  downloads::DownloadTracker& tracker;
  http::Engine& engine;
  const SiteConfig& site;
  // The application-data folder; the builds go into its "staged".
  std::filesystem::path app_data_dir;
};

// The saved file's full path.
Result<std::string> download_staged_build(const StagedBuildEnv& env, std::string_view sha);

}  // namespace qx::updater
