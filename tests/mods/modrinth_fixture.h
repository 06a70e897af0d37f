#pragma once
// The catalogue code against the fake internet: an engine routed to a loopback
// server that carries a fake catalogue and the game's version manifest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakenet/fakenet.h"
#include "fakenet/modrinth.h"
#include "platform/http/http.h"

namespace qx::mods::testing {

class ModrinthNetTest : public ::testing::Test {
 protected:
  ModrinthNetTest() {
    net_.route_engine(engine_);
    catalogue_.install(net_);
  }

  // Paths with queries of the requests that reached `host`, in order.
  std::vector<std::string> targets(const std::string& host) const {
    std::vector<std::string> out;
    for (const auto& r : net_.requests())
      if (r.host == host) out.push_back(r.target);
    return out;
  }

  fakenet::Server net_;
  http::Engine engine_;
  fakenet::FakeModrinth catalogue_;
};

}  // namespace qx::mods::testing
