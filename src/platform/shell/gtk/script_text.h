#pragma once
// JSON and JavaScript text for what the shell hands its pages.

#include <nlohmann/json.hpp>
#include <string>

namespace qx::gtk {

// Compact JSON; bytes that are not UTF-8 become U+FFFD.
template <typename Json>
std::string dump_json(const Json& j, bool ascii = false) {
  return j.dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
}

// A JavaScript string literal holding `text`; JSON's string syntax is valid JavaScript and
// ASCII-only output leaves no line separator or stray byte to misread.
inline std::string js_string(const std::string& text) {
  return dump_json(nlohmann::json(text), true);
}

}  // namespace qx::gtk
