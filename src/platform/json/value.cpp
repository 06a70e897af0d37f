#include "platform/json/value.h"

#include <string>

#include "platform/json/depth.h"
#include "platform/json/parse.h"

namespace qx::json {

Result<nlohmann::json> parse_value(std::string_view text, std::string_view what) {
  const std::string prefix = what.empty() ? std::string() : std::string(what) + ": ";
  const TextShape shape = text_shape(text);
  if (shape.depth > kMaxDepth)
    return err(prefix + "nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (shape.tree_bytes > value_budget(text.size()))
    return err(prefix + "too many values for a document of " + std::to_string(text.size()) +
               " bytes");
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // The parser's own message names the position; keep it for the page.
    return err(prefix + e.what());
  }
}

}  // namespace qx::json
