#pragma once
// The last stage of a launch: the game's command line, the start of its Java
// process, the "running" status and presence, and the threads that read its
// output and watch for its end (game_supervision.h).
//
// Entry point for the launch pipeline: when the earlier steps have filled the
// `LaunchContext` (files on disk, Java chosen, credentials settled), call
//
//   QX_TRY(start_game(ctx, {&engine, site}));
//
// from the launch task. It blocks for the Java version probe and the site's
// feed request (at most 4 s) and returns once the game runs; its failure text
// ("Failed to start Java: …", or a class path Java cannot take) is the
// launch's. On success the game belongs to the `LauncherState` and to the
// reader and watcher threads it owns; nothing of `ctx` is kept.

#include <chrono>
#include <functional>

#include "discord_rpc/discord_rpc_manager.h"
#include "minecraft/java/java_probe.h"
#include "minecraft/launch/game_command.h"
#include "minecraft/launch/launch_context.h"
#include "platform/http/http.h"
#include "platform/result.h"
#include "platform/site_config.h"

namespace qx::minecraft {

// How long after the start the launcher closes itself when the player asked it
// to; never before the game has read its argument file.
inline constexpr std::chrono::milliseconds kAutoCloseDelay{600};

struct GameStartServices {
  // For the site's feed request; none is made without an engine or a site.
  http::Engine* engine = nullptr;
  SiteConfig site;
  // Machine answers; tests may pin them. Empty: read from the machine.
  std::function<MachineFacts(const LaunchContext&)> machine_facts;
  // The feed request's limit.
  std::chrono::milliseconds feed_limit = discord_rpc::kFeedTimeout;
  // The Java release of the runtime, for the machine answers.
  JavaProbe probe;
  // How long auto-close waits after the start; tests shorten it.
  std::chrono::milliseconds auto_close_delay = kAutoCloseDelay;
};

// The machine's answers for this launch (memory, processors, the Java release
// of `ctx.java_path` through `probe`, the GPU); the Discord id is left empty.
MachineFacts read_machine_facts(const LaunchContext& ctx, const JavaProbe& probe = {});

Status start_game(const LaunchContext& ctx, const GameStartServices& services);

}  // namespace qx::minecraft
