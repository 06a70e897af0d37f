// The heaviest headers, parsed once per build instead of once per source: the
// JSON library reaches nearly every source through the shell and event headers,
// and the runtime's pool brings Asio into every command.
#pragma once

#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
