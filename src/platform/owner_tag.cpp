/*
 * Writes and reads the decimal pid that work names carry after their prefix, and tells whether
 * that pid still runs.
 */
#include "platform/owner_tag.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qx::fs {

std::string owner_token() {
  return std::to_string(::getpid());
}

std::optional<pid_t> owner_of(std::string_view digits) {
  // Ten digits keep n well within long long before the range check.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  long long n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // A pid must be positive and fit a 32-bit signed value.
  if (n <= 0 || n > 0x7FFFFFFF) return std::nullopt;
  return static_cast<pid_t>(n);
}

std::string owned_name(std::string_view prefix, std::string_view rest) {
  std::string name(prefix);
  name += owner_token();
  name += '-';
  name += rest;
  return name;
}

std::optional<pid_t> owner_in_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view tail = name.substr(prefix.size());
  const std::size_t dash = tail.find('-');
  // The first dash ends the pid: "dl-123-x" with prefix "dl-" yields 123.
  if (dash == std::string_view::npos) return std::nullopt;
  return owner_of(tail.substr(0, dash));
}

bool owner_alive(pid_t pid) {
  if (pid <= 0) return false;
  if (pid == ::getpid()) return true;
  // Signal 0 delivers nothing and only checks; EPERM means the process exists but belongs to
  // another user.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace qx::fs
