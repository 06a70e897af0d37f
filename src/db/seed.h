#pragma once
// Start-up repair: the built-in profiles on an empty store, and the migrations
// every start applies to an existing one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/app_db.h"

namespace qx::db {

// The JVM options of every profile the launcher creates (216 characters).
inline constexpr std::string_view kDefaultJvmArgs =
    "-XX:+UseG1GC -XX:+ParallelRefProcEnabled -XX:MaxGCPauseMillis=60 "
    "-XX:+UnlockExperimentalVMOptions -XX:+DisableExplicitGC -XX:+PerfDisableSharedMem "
    "-XX:InitiatingHeapOccupancyPercent=30 -Djava.net.preferIPv4Stack=true";

// Writes the store at most once, and only when something changed.
Status seed_and_migrate(const AppDb& db);
// The key by which two JVM options count as the same option: "-XX:+UseG1GC" →
// "xx:useg1gc", "-Dfoo=1" → "d:foo", anything else lower-cased.
std::string jvm_arg_key(std::string_view option);
// Memory of the seeded PvP profiles, from the machine's total in bytes.
std::uint32_t seeded_ram_mb(std::uint64_t total_memory_bytes);
// The JVM repair of one profile's options; nothing when they are left alone.
std::optional<std::string> repaired_jvm_args(std::string_view jvm_args);

}  // namespace qx::db
