#pragma once
// The download kit and its users against the fake internet: an engine routed to a loopback
// server, a runtime with several worker threads, and a temporary game folder.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "downloads/game_client.h"
#include "downloads/verified_download.h"
#include "fakenet/fakenet.h"
#include "platform/digest.h"
#include "platform/http/http.h"
#include "platform/runtime.h"
#include "support/temp_dir.h"

namespace qx::testing {

class FakeNetTest : public ::testing::Test {
 protected:
  FakeNetTest() : runtime_(main_, 4, 4) {
    net_.route_engine(engine_);
    env_.http = downloads::download_client(engine_);
    env_.runtime = &runtime_;
  }

  // Retries pause for this long in tests that do not measure the pauses.
  void fast_retries() { env_.retry_pause = std::chrono::milliseconds(1); }

  std::size_t requests_to(const std::string& host, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : net_.requests())
      if (r.host == host && r.path == path) ++n;
    return n;
  }

  fakenet::Server net_;
  http::Engine engine_;
  QueueMainThread main_;
  Runtime runtime_;
  downloads::DownloadEnv env_;
  TempDir dir_;
};

}  // namespace qx::testing
