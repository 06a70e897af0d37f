#pragma once
// What the store takes from the outside world, injectable so that seeding,
// time stamps, save failures and interleavings are reproducible in tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/time.h"

namespace qx::db {

struct StoreEnv {
  std::function<time::Clock::time_point()> now;
  // A version 4 UUID as lower-case dashed text.
  std::function<std::string()> random_uuid;
  // Physical memory in bytes; 0 when unknown.
  std::function<std::uint64_t()> total_memory_bytes;

  // The three file steps of a save.
  std::function<Status(const std::filesystem::path&, std::string_view)> write_temp;
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> move;
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> copy;

  // Called on an operation's thread just after it let go of the store's lock;
  // tests make another's change there, between two steps of a command. Empty:
  // nothing is called.
  std::function<void()> released;

  // The real clock, the OS random source, the machine's memory and real files.
  static StoreEnv system();
};

// The file steps on their own, for tests that replace only some of them.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes);
Status copy_private_file(const std::filesystem::path& from, const std::filesystem::path& to);
std::uint64_t physical_memory_bytes();

}  // namespace qx::db
