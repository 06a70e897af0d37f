#pragma once
// The game's command line as a pure function of the launch's values and a few
// machine answers (memory, processors, Java release, GPU, Discord id), so that
// every sizing rule and argument table is checked without starting a JVM.
//
// The JVM options come first: a tuned set into which the profile's own options
// are merged by key (the first option with a key fixes its place, the last its
// text), then options the profile cannot change. The class path, main class and
// game arguments follow as a separate list, because the start stage may move
// them into a Java argument file to keep the access token off the process's
// visible command line.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/profile_record.h"
#include "minecraft/launch/launch_context.h"
#include "platform/result.h"

namespace qx::minecraft {

inline constexpr std::string_view kLauncherBrand = "Quarrix-Client";
inline constexpr std::string_view kLauncherVersion = "1.0.64";

// Answers about the machine and the runtime, read once per launch.
struct MachineFacts {
  std::uint64_t total_memory_mib = 0;  // 0 when the probe failed
  std::uint32_t threads = 4;           // logical processors available to us
  std::uint32_t java_major = 21;       // of `java_path`; 21 when it did not answer
  bool hardware_gpu = true;
  std::string discord_id;  // empty: no "-Dquarrix.discord.app_id"
};

// Insertion-ordered options keyed by what they set: "-XX:+Foo" and "-XX:-Foo"
// share a key, as do "-Dname=1" and "-Dname=2".
class JvmArgSet {
 public:
  void push_unique(std::string arg);
  // Texts in the order their keys were first pushed.
  std::vector<std::string> ordered() const;
  std::size_t size() const { return keys_.size(); }

 private:
  std::vector<std::string> keys_;
  std::unordered_map<std::string, std::string> texts_;
};

// The key an option is merged under (lower-cased: "xx:usezgc", "d:foo", "xmx").
std::string jvm_arg_key(std::string_view arg);
inline void push_jvm_arg_unique(JvmArgSet& set, std::string arg) {
  set.push_unique(std::move(arg));
}

struct HeapPlan {
  std::uint32_t xmx = 0;  // MiB
  std::uint32_t xms = 0;  // MiB
  std::string g1_young;   // "20" or "30"
  std::string g1_region;  // "8M" or "16M"
  int parallel_gc_threads = 0;
  int concurrent_gc_threads = 0;
};

HeapPlan plan_heap(std::uint32_t ram_mb, std::uint64_t total_memory_mib, std::uint32_t threads);

// The profile's own JVM options that survive the filters, as written, in order.
std::vector<std::string> profile_jvm_args(std::string_view jvm_args, std::uint32_t java_major);

struct GameCommand {
  // Everything between the Java executable and "-cp".
  std::vector<std::string> jvm_options;
  // "-cp", the class path, the main class and the game arguments.
  std::vector<std::string> launch_args;
  // Environment entries ("NAME=value") added to the launcher's own.
  std::vector<std::string> env_overrides;
  // Launcher notes for the launch log, in the order the steps make them.
  std::vector<std::string> notes;
  HeapPlan heap;
  bool zgc = false;
};

// Fails only for a class path entry that Java cannot take.
Result<GameCommand> build_game_command(const LaunchContext& ctx, const MachineFacts& facts);

// The class path entries joined with ":".
Result<std::string> join_classpath(const std::vector<std::string>& entries);

// Logical processors this process may run on; 4 when the kernel will not say.
std::uint32_t available_processors();

}  // namespace qx::minecraft
