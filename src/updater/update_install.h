#pragma once
// The update install: makes sure the update status names a package (running
// the update check first when it names none), downloads it, and on Linux
// applies a binary package by swapping the running executable for the new
// one and relaunching it; setup packages are refused, since nothing on Linux
// can run them. Every step is published as "updates:change".
//
// The new executable is fully written and flushed, with its folder, before
// the two renames, and it must be an ELF file of the running executable's
// class, byte order and machine: after any failure the running file is whole.
// One install at a time. Runs on the calling (task) thread.

#include <chrono>
#include <filesystem>
#include <functional>

#include "db/result_records.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/shell/shell.h"
#include "updater/package_download.h"

namespace qx::updater {

inline constexpr std::chrono::milliseconds kExitAfterUpdate{400};

// What the install asks of the system; tests replace single members.
struct InstallOps {
  // The running executable's full path.
  std::function<Result<std::filesystem::path>()> running_exe;
  // The update folder, made when missing.
  std::function<Result<std::filesystem::path>()> update_folder;
  // Where the running executable goes aside (start-up deletes it later).
  std::function<std::filesystem::path(const std::filesystem::path&)> previous_exe;
  std::function<Status(const std::filesystem::path&, const std::filesystem::path&)> rename;
  // Starts the program detached, with no arguments.
  std::function<Status(const std::filesystem::path&)> relaunch;
  // The usage event "client_download".
  std::function<void()> record_download;
  // Ends the application after the delay.
  std::function<void(std::chrono::milliseconds)> exit_after;

  // /proc/self/exe, "quarrix-updates" in the private temporary folder, plain
  // renames and a detached relaunch in a session of its own; the caller
  // supplies `previous_exe`, `record_download` and `exit_after`.
  static InstallOps system();
};

Result<db::UpdateStatus> install_update(const UpdateEnv& env, const InstallOps& ops);

// Ends the shell's loop (status 0) after `delay`, on the runtime.
void exit_after_update(Runtime& runtime, Shell& shell, std::chrono::milliseconds delay);

// The running executable's path as the kernel reports it.
Result<std::filesystem::path> running_executable_path();

}  // namespace qx::updater
