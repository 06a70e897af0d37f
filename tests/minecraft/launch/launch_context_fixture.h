#pragma once
// A filled launch context for the start stage's tests.

#include <filesystem>
#include <memory>
#include <string>

#include "minecraft/launch/launch_context.h"
#include "platform/shell/headless/headless_shell.h"

namespace qx::testing {

// The shell and states live as long as the process, as they do in the
// launcher: detached supervision threads may still be finishing an emit.
struct LeakedApp {
  HeadlessShell* shell = new HeadlessShell();
  StateRegistry* states = new StateRegistry();
  App app{*shell, *states};
};

inline minecraft::LaunchContext sample_context(const App& app, const std::filesystem::path& root) {
  minecraft::LaunchContext ctx(app, std::make_shared<minecraft::LauncherState>());
  ctx.root_dir = root;
  ctx.profile.id = "prof-1";
  ctx.profile.name = "  My World ";
  ctx.profile.mcVersion = "1.21.11";
  ctx.profile.modLoader = "fabric";
  ctx.profile.ramMb = 4096;
  ctx.profile.resolutionWidth = 854;
  ctx.profile.resolutionHeight = 480;
  ctx.profile.gameDir = (root / "profiles" / "p1").string();
  ctx.account.username = "Steve";
  ctx.account.uuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";
  ctx.game_dir = ctx.profile.gameDir;
  ctx.required_major = 21;
  ctx.java_path = "java";
  ctx.version_dir = root / "versions" / "1.21.11";
  ctx.libraries_dir = root / "libraries";
  ctx.natives_dir = root / "versions" / "1.21.11" / "natives";
  ctx.assets_dir = root / "assets";
  ctx.main_class = "net.minecraft.client.main.Main";
  ctx.classpath = {(root / "libraries" / "a.jar").string(),
                   (root / "versions" / "1.21.11" / "1.21.11.jar").string()};
  ctx.asset_index_id = "29";
  ctx.access_token = "0";
  ctx.user_type = "legacy";
  return ctx;
}

}  // namespace qx::testing
