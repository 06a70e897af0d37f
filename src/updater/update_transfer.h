#pragma once
// What every self-updater download asks of the transfer kit: at most 200 MiB,
// the SHA-256 the release publishes, an owner-only file, and 300 s for the
// whole exchange.

#include <filesystem>
#include <string>

#include "downloads/file_transfer.h"
#include "updater/update_guards.h"

namespace qx::updater {

inline downloads::FileTransfer update_transfer(std::filesystem::path target, std::string sha256) {
  downloads::FileTransfer file;
  file.target = std::move(target);
  file.cap = kMaxUpdateBytes;
  file.hash = DigestKind::Sha256;
  file.expected_digest = std::move(sha256);
  file.mode = 0600;
  file.deadline = std::chrono::seconds(300);
  return file;
}

}  // namespace qx::updater
