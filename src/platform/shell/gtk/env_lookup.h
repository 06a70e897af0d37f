#pragma once
// How the shell reads environment variables: std::getenv in the product, a
// table in tests.

#include <functional>

namespace qx::gtk {

using EnvLookup = std::function<const char*(const char*)>;

}  // namespace qx::gtk
