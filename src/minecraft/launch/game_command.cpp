/*
 * Builds the Java command line from launch values and machine facts without touching any process.
 * `plan_heap` sizes the heap and GC threads. A `JvmArgSet` takes the tuned defaults first and then
 * the profile's filtered options, merged by `jvm_arg_key`. Options appended after the merge are
 * fixed, and the class path, main class and game arguments are built as a separate list.
 * `available_processors` supplies the thread count from the process's CPU affinity.
 */
#include "minecraft/launch/game_command.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "discord_rpc/loader_names.h"
#include "minecraft/versions/version_rules.h"
#include "platform/text.h"

namespace qx::minecraft {

namespace {

namespace stdfs = std::filesystem;

using text::contains;

// Path text for the command line; invalid UTF-8 is replaced rather than passed on.
std::string path_text(const stdfs::path& p) {
  return text::lossy_utf8(p.native());
}

// Everything before the first '='. When there is none, `find` gives npos and `substr` keeps the
// whole string.
std::string up_to_equals(std::string_view s) {
  return std::string(s.substr(0, s.find('=')));
}

std::string without_dashes(std::string_view uuid) {
  std::string out;
  for (char c : uuid)
    if (c != '-') out.push_back(c);
  return out;
}

}  // namespace

// Lower-cases first, so keys ignore case. "-XX:+UseZGC" and "-XX:-UseZGC" both give "xx:usezgc",
// "-XX:MaxGCPauseMillis=60" gives "xx:maxgcpausemillis", "-Dfoo=1" gives "d:foo", and "-Xmx4G"
// gives "xmx". Anything else is keyed by its whole lower-cased text.
std::string jvm_arg_key(std::string_view arg) {
  std::string lower = text::to_lower(arg);
  const std::string_view l(lower);
  // Checked before the plain "-xx:" rule, which would keep the sign in the key and so separate the
  // + and - forms.
  if (l.size() >= 5 && (text::starts_with(l, "-xx:+") || text::starts_with(l, "-xx:-")))
    return "xx:" + std::string(l.substr(5));
  if (l.size() >= 4 && text::starts_with(l, "-xx:")) return "xx:" + up_to_equals(l.substr(4));
  if (l.size() >= 2 && text::starts_with(l, "-d")) return "d:" + up_to_equals(l.substr(2));
  if (l.size() >= 4 && text::starts_with(l, "-xmx")) return "xmx";
  if (l.size() >= 4 && text::starts_with(l, "-xms")) return "xms";
  return lower;
}

// `try_emplace` inserts only for a new key, and `arg` is copied in so it can still be moved
// afterwards. A repeated key keeps its first position in `keys_` but takes the newer text. For
// example, "-Xmx1024M" then "-Xmx4G" leaves one entry, in the first place, reading "-Xmx4G".
void JvmArgSet::push_unique(std::string arg) {
  std::string key = jvm_arg_key(arg);
  auto [it, inserted] = texts_.try_emplace(key, arg);
  if (inserted)
    keys_.push_back(std::move(key));
  else
    it->second = std::move(arg);
}

// `at` always finds its key, because each key in `keys_` was inserted into `texts_` by
// `push_unique`.
std::vector<std::string> JvmArgSet::ordered() const {
  std::vector<std::string> out;
  out.reserve(keys_.size());
  for (const auto& k : keys_) out.push_back(texts_.at(k));
  return out;
}

// Xmx is the requested RAM, raised to at least 1024 and capped at the machine's memory, with the
// cap never below 2048. For example, 8192 requested on a 6000 MiB machine gives 6000, 512
// requested gives 1024, and a failed memory probe (0) caps at 2048.
HeapPlan plan_heap(std::uint32_t ram_mb, std::uint64_t total_memory_mib, std::uint32_t threads) {
  HeapPlan h;
  const std::uint64_t cap = std::max<std::uint64_t>(total_memory_mib, 2048);
  h.xmx = ram_mb < 1024 ? 1024u : static_cast<std::uint32_t>(std::min<std::uint64_t>(ram_mb, cap));
  // Because Xmx is at least 1024, half of it is never below 512, so Xms is 256 (below 8601 MiB,
  // including an unknown 0) or 512.
  h.xms = total_memory_mib < 8601 ? 256u : std::min<std::uint32_t>(h.xmx / 2, 512);
  h.g1_young = h.xmx < 4096 ? "20" : "30";
  h.g1_region = h.xmx <= 6143 ? "8M" : "16M";
  // 1 to 4 threads give 2 parallel and 1 concurrent GC thread, 5 to 8 give 4 and 2, and 9 or more
  // give 6 and 2.
  h.parallel_gc_threads = threads < 5 ? 2 : threads < 9 ? 4 : 6;
  h.concurrent_gc_threads = threads < 5 ? 1 : 2;
  return h;
}

// Splits on whitespace and keeps option pieces in their written order. Options the launcher owns
// and GC options the Java release cannot use are dropped.
std::vector<std::string> profile_jvm_args(std::string_view jvm_args, std::uint32_t java_major) {
  std::vector<std::string> out;
  for (auto& piece : text::split_whitespace(jvm_args)) {
    // Pieces not starting with '-' are skipped.
    if (piece.front() != '-') continue;
    const std::string l = text::to_lower(piece);
    // The heap and agents are the launcher's to set.
    if (text::starts_with(l, "-javaagent") || text::starts_with(l, "-xmx") ||
        text::starts_with(l, "-xms"))
      continue;
    // Before Java 12, ZGC and periodic G1 options are dropped. Generational ZGC additionally needs
    // 21, per the next check.
    if (java_major < 12 &&
        (contains(l, "g1periodicgc") || contains(l, "usezgc") || contains(l, "zgenerational")))
      continue;
    if (java_major < 21 && contains(l, "zgenerational")) continue;
    // These two are dropped on every release.
    if (contains(l, "g1periodicgc") || contains(l, "usestringdeduplication")) continue;
    out.push_back(std::move(piece));
  }
  return out;
}

// The first entry containing ':' fails the whole join. An empty list gives an empty string.
Result<std::string> join_classpath(const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries) {
    // ":" separates entries on Linux; Java has no way to escape it.
    if (e.find(':') != std::string::npos)
      return err("Java cannot use a class path entry that contains ':': " + e);
    if (!out.empty()) out.push_back(':');
    out += e;
  }
  return out;
}

Result<GameCommand> build_game_command(const LaunchContext& ctx, const MachineFacts& facts) {
  const db::ProfileRecord& profile = ctx.profile;
  GameCommand cmd;
  cmd.heap = plan_heap(profile.ramMb, facts.total_memory_mib, facts.threads);
  const HeapPlan& h = cmd.heap;
  // The class path is checked before anything else is built, and this is the only failing step.
  const std::string classpath = QX_TRY(join_classpath(ctx.classpath));

  // A case-insensitive "vulkan" sets the Mesa loader override to zink in the child's environment
  // only.
  if (profile.renderer && text::equals_ignore_ascii_case(*profile.renderer, "vulkan")) {
    cmd.env_overrides.push_back("MESA_LOADER_DRIVER_OVERRIDE=zink");
    cmd.notes.push_back(
        "[Quarrix] Vulkan (Zink) renderer requested; falling back to software OpenGL if the Zink "
        "driver is unavailable.");
  }

  // The defaults are pushed first, so they fix the order. Profile options pushed later replace the
  // text of a matching key in place.
  JvmArgSet set;
  const auto n = [](auto v) { return std::to_string(v); };
  set.push_unique("-Xmx" + n(h.xmx) + "M");
  set.push_unique("-Xms" + n(h.xms) + "M");
  for (const char* a : {"-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled", "-XX:MaxGCPauseMillis=60",
                        "-XX:+UnlockExperimentalVMOptions", "-XX:+DisableExplicitGC"})
    set.push_unique(a);
  set.push_unique("-XX:G1NewSizePercent=" + h.g1_young);
  set.push_unique("-XX:G1MaxNewSizePercent=40");
  set.push_unique("-XX:G1HeapRegionSize=" + h.g1_region);
  for (const char* a : {"-XX:G1ReservePercent=15", "-XX:InitiatingHeapOccupancyPercent=30",
                        "-XX:G1MixedGCCountTarget=4", "-XX:G1HeapWastePercent=5",
                        "-XX:SurvivorRatio=32", "-XX:MaxTenuringThreshold=1",
                        "-XX:+PerfDisableSharedMem", "-XX:ReservedCodeCacheSize=256M"})
    set.push_unique(a);
  set.push_unique("-XX:ParallelGCThreads=" + n(h.parallel_gc_threads));
  set.push_unique("-XX:ConcGCThreads=" + n(h.concurrent_gc_threads));
  // Compressed oops are only requested up to an Xmx of 30000 MiB.
  if (h.xmx <= 30000) set.push_unique("-XX:+UseCompressedOops");
  if (facts.java_major >= 25) set.push_unique("-XX:+UseCompactObjectHeaders");
  for (const char* a :
       {"-Djava.net.preferIPv4Stack=true", "-Djava.net.preferIPv6Addresses=false",
        "-Dsun.net.inetaddr.ttl=60", "-Dsun.net.inetaddr.negative.ttl=5",
        "-Dio.netty.resolver.dns.queryTimeoutMillis=1800", "-Dcom.sun.jndi.dns.timeout.initial=800",
        "-Dcom.sun.jndi.dns.timeout.retries=2"})
    set.push_unique(a);
  if (facts.hardware_gpu)
    set.push_unique("-Dorg.lwjgl.opengl.Display.allowSoftwareOpenGL=false");
  else
    cmd.notes.push_back("[Quarrix] No hardware GPU detected; allowing software OpenGL fallback.");

  // For example, a profile "-XX:MaxGCPauseMillis=100" replaces the default 60 at the default's
  // position.
  for (auto& a : profile_jvm_args(profile.jvmArgs, facts.java_major)) set.push_unique(std::move(a));

  const auto texts = set.ordered();
  // ZGC mode is chosen when any merged option mentions usezgc. Every option naming G1 or the
  // initiating occupancy is then left out, as those belong to G1.
  cmd.zgc = std::any_of(texts.begin(), texts.end(),
                        [](const std::string& t) { return contains(text::to_lower(t), "usezgc"); });
  for (const auto& t : texts) {
    const std::string l = text::to_lower(t);
    if (cmd.zgc &&
        (contains(l, "useg1gc") || contains(l, "g1") || contains(l, "initiatingheapoccupancy")))
      continue;
    cmd.jvm_options.push_back(t);
  }

  // Everything appended from here is outside the merge, so profile options cannot replace it.
  const std::string natives = path_text(ctx.natives_dir);
  auto& o = cmd.jvm_options;
  o.push_back(
      "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
  // HotSpot expands %p to the game's pid.
  o.push_back("-XX:ErrorFile=" + path_text(ctx.game_dir / "crash-reports" / "hs_err_pid%p.log"));
  if (facts.java_major >= 21) o.push_back("-XX:StackShadowPages=32");
  // Applies when either the runtime or the version's required Java is 25 or later.
  if (facts.java_major >= 25 || required_java_major(profile.mcVersion) >= 25) {
    o.push_back("--enable-native-access=ALL-UNNAMED");
    o.push_back("--add-exports=java.base/jdk.internal.misc=ALL-UNNAMED");
  }
  o.push_back("-Djava.library.path=" + natives);
  o.push_back("-Djna.tmpdir=" + path_text(ctx.natives_dir / "jna"));
  o.push_back("-Dorg.lwjgl.system.SharedLibraryExtractPath=" +
              path_text(ctx.natives_dir / "lwjgl"));
  o.push_back("-Dio.netty.native.workdir=" + path_text(ctx.natives_dir / "netty"));
  o.push_back("-Dminecraft.launcher.brand=" + std::string(kLauncherBrand));
  o.push_back("-Dminecraft.launcher.version=" + std::string(kLauncherVersion));
  o.push_back("-Dquarrix.profile.name=" + text::trim(profile.name));
  o.push_back("-Dquarrix.profile.version=" + text::trim(profile.mcVersion));
  o.push_back("-Dquarrix.profile.loader=" + discord_rpc::loader_display_name(profile.modLoader));
  if (!facts.discord_id.empty()) o.push_back("-Dquarrix.discord.app_id=" + facts.discord_id);

  cmd.notes.push_back("Startup Optimization: Java " + n(facts.java_major) + " | " +
                      n(facts.threads) + " CPU threads | " + n(h.xmx) + "MB max (" + n(h.xms) +
                      "MB init) | " + (cmd.zgc ? "Generational ZGC" : "Tuned G1GC") + " mode");

  // Each flag is followed by its value, and the uuid is passed without dashes.
  auto& g = cmd.launch_args;
  g = {"-cp",
       classpath,
       ctx.main_class,
       "--username",
       ctx.account.username,
       "--version",
       profile.mcVersion,
       "--gameDir",
       path_text(ctx.game_dir),
       "--assetsDir",
       path_text(ctx.assets_dir),
       "--assetIndex",
       ctx.asset_index_id,
       "--uuid",
       without_dashes(ctx.account.uuid),
       "--accessToken",
       ctx.access_token,
       "--userType",
       ctx.user_type,
       "--width",
       n(profile.resolutionWidth),
       "--height",
       n(profile.resolutionHeight)};
  if (profile.fullscreen) g.push_back("--fullscreen");
  // A blank or all-space address adds no quick-play flags.
  if (ctx.server_address) {
    std::string server = text::trim(*ctx.server_address);
    if (!server.empty()) {
      g.push_back("--quickPlayMultiplayer");
      g.push_back(std::move(server));
    }
  }
  return cmd;
}

// Counts the CPUs in the affinity mask, with 4 as the fallback when the call fails or the count is
// not positive.
std::uint32_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 4;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::uint32_t>(count) : 4u;
}

}  // namespace qx::minecraft
