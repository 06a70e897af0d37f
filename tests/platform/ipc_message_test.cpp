/*
 * Tests parse_ipc_message, which reads a message text into an IpcRequest holding the command, its
 * arguments and the window label it is given, or refuses it with the one sentence "Invalid command
 * message." The second test builds messages nested to a chosen depth and checks that
 * json::text_depth counts that depth and that reading stops past a limit.
 */
#include <gtest/gtest.h>

#include "platform/json/depth.h"
#include "platform/shell/bridge.h"

namespace qx {
namespace {

TEST(IpcMessage, ReadsACallOrRefusesTheMessage) {
  struct Case {
    const char* text;
    const char* cmd;  // null: refused
    nlohmann::json args;
  } cases[] = {
      {R"({"cmd":"echo","args":{"a":1}})", "echo", {{"a", 1}}},
      {R"({"cmd":"echo"})", "echo", nlohmann::json::object()},
      {R"({"cmd":"echo","args":null})", "echo", nlohmann::json::object()},
      {R"({"cmd":"","args":{},"extra":true})", "", nlohmann::json::object()},
      {R"({"cmd":"echo","args":[1]})", nullptr, nullptr},
      {R"({"cmd":"echo","args":"a"})", nullptr, nullptr},
      {R"({"cmd":7})", nullptr, nullptr},
      {R"({"args":{}})", nullptr, nullptr},
      {R"(["echo"])", nullptr, nullptr},
      {R"("echo")", nullptr, nullptr},
      {"not json", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  // From the table: a missing or null "args" becomes an empty object, an extra member is ignored
  // and an empty command passes; args that are not an object, a missing or non-text cmd, a
  // non-object root and non-JSON text are refused.
  for (const auto& c : cases) {
    Result<IpcRequest> r = parse_ipc_message(c.text, "recorder-hud");
    if (!c.cmd) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.message(), "Invalid command message.") << c.text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->window_label, "recorder-hud");
    EXPECT_EQ(r->cmd, c.cmd) << c.text;
    EXPECT_EQ(r->args, c.args) << c.text;
  }
}

// For depth 3 the loop runs once, giving {"cmd":"echo","args":{"v":{"k":1}}}; depths below 3 add
// no wrapper.
std::string nested_message(int depth) {
  // The envelope and "args" take two levels; the value the rest.
  std::string open, close;
  for (int i = 2; i < depth; ++i) {
    open += "{\"k\":";
    close += "}";
  }
  return R"({"cmd":"echo","args":{"v":)" + open + "1" + close + "}}";
}

TEST(IpcMessage, RefusesNestingDeeperThanTheStoreReads) {
  const std::pair<int, bool> cases[] = {
      {3, true}, {127, true}, {128, false}, {50000, false}, {100000, false}};
  for (const auto& [depth, read] : cases) {
    SCOPED_TRACE(depth);
    const std::string text = nested_message(depth);
    EXPECT_EQ(json::text_depth(text), depth);
    Result<IpcRequest> r = parse_ipc_message(text, "main");
    EXPECT_EQ(r.ok(), read);
    if (!read) {
      EXPECT_EQ(r.message(), "Invalid command message.");
    }
  }
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_ipc_message(
                  R"({"cmd":"echo","args":{"v":")" + std::string(300, '[') + R"(\"{{{"}})", "main")
                  .ok());
}

}  // namespace
}  // namespace qx
