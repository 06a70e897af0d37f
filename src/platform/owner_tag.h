#pragma once
// Work in progress (a partial download, a temporary file, a build folder)
// carries the process id of the launcher that owns it in its name, so that a
// start-up sweep run by another launcher never removes what a live one is
// still writing. A name without an owner is from an older build: only its age
// decides.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace qx::fs {

// A name of work in progress, and the pid it carries when it has one.
struct WorkName {
  std::optional<pid_t> owner;
};

// This process's token: its pid in decimal.
std::string owner_token();
// The pid in `digits` (1 to 10 decimal digits, no sign), if it is one.
std::optional<pid_t> owner_of(std::string_view digits);
// "<prefix><pid>-<rest>": a work folder's name under this process's ownership.
std::string owned_name(std::string_view prefix, std::string_view rest);
// The owner of a name made by owned_name with `prefix`; none for a name of
// another form (an older build's).
std::optional<pid_t> owner_in_name(std::string_view name, std::string_view prefix);
// Whether a process of that pid runs (ours or another user's). A pid reused by
// another program counts as alive: the sweep then waits for a later start.
bool owner_alive(pid_t pid);

}  // namespace qx::fs
