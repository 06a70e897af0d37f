/*
 * Guards the library parser with a cheap pre-pass: check_value_text measures the text's nesting
 * depth and tree size through text_shape and refuses either past its bound, and parse_value runs
 * that check first, then parses and turns the library's exceptions into errors carrying the same
 * prefix.
 */
#include "platform/json/value.h"

#include <string>

#include "platform/json/depth.h"
#include "platform/json/parse.h"

namespace qx::json {

namespace {

std::string prefix_of(std::string_view what) {
  return what.empty() ? std::string() : std::string(what) + ": ";
}

}  // namespace

Status check_value_text(std::string_view text, std::string_view what) {
  const TextShape shape = text_shape(text);
  if (shape.depth > kMaxDepth)
    return err(prefix_of(what) + "nested deeper than " + std::to_string(kMaxDepth) + " levels");
  // The budget grows with the text; for example, a 1000-byte text may take 16 × 1000 + 1048576 =
  // 1064576 bytes as a tree.
  if (shape.tree_bytes > value_budget(text.size()))
    return err(prefix_of(what) + "too many values for a document of " +
               std::to_string(text.size()) + " bytes");
  return ok();
}

Result<nlohmann::json> parse_value(std::string_view text, std::string_view what) {
  QX_TRY(check_value_text(text, what));
  const std::string prefix = prefix_of(what);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // The parser's own message names the position; keep it for the page.
    return err(prefix + e.what());
  }
}

}  // namespace qx::json
