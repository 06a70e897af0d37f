#pragma once
// A second process for tests that must kill one midway: the test binary runs
// one of its own disabled cases, routed to the parent's fake internet.
//
//   TEST(KitChild, DISABLED_Streams) { http::Engine e; testing::route_from_parent(e); ... }
//   auto child = testing::spawn_child_case("KitChild.DISABLED_Streams", net, {"X=1"});

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fakenet/fakenet.h"
#include "platform/http/http.h"
#include "platform/process/child.h"

namespace qx::testing {

inline Result<process::Child> spawn_child_case(std::string_view test_case,
                                               const fakenet::Server& net,
                                               std::vector<std::string> env) {
  const http::TestRouting routing = net.routing();
  env.push_back("QX_CHILD_CONNECT_TO=" + routing.connect_to.at(0));
  env.push_back("QX_CHILD_CA=" + routing.extra_ca_file);
  process::SpawnOptions options;
  options.argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=" + std::string(test_case), "--gtest_also_run_disabled_tests"};
  options.env = process::environment_with(env);
  return process::Child::spawn(options);
}

// In the child: `engine` reaches the parent's fake internet.
inline void route_from_parent(http::Engine& engine) {
  http::TestRouting routing;
  const char* connect_to = std::getenv("QX_CHILD_CONNECT_TO");
  const char* ca = std::getenv("QX_CHILD_CA");
  if (connect_to != nullptr) routing.connect_to = {connect_to};
  if (ca != nullptr) routing.extra_ca_file = ca;
  engine.set_test_routing(routing);
}

}  // namespace qx::testing
