#pragma once
// Whole-file copies for the imports: the data moves in the kernel where it can
// (copy_file_range), else through a read/write loop. Only regular files are
// read: a FIFO would block the copy for ever, a device would never end. New
// files never follow a link at their name.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/owner_tag.h"
#include "platform/unique_fd.h"

namespace qx::fs {

// Copies the rest of `from` into `to`; returns the bytes copied.
IoResult<std::uint64_t> copy_fd_data(int from, int to);

// The permission bits a copy keeps: read, write and execute; no set-uid,
// set-gid or sticky bit.
mode_t copy_mode(mode_t source_mode);

// Copies a regular file to `to`, created or truncated (a link at `to` fails
// the copy instead of being followed), with the source's permission bits.
IoResult<std::uint64_t> copy_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to, SourceLinks links);

// A file written under a temporary name beside its final name and renamed
// over it at the end: a link planted at the final name is replaced, not
// followed, and a failed write leaves the older file whole. Not committed:
// the temporary file is removed.
class ReplacingFile {
 public:
  static IoResult<ReplacingFile> create(const std::filesystem::path& target, mode_t mode = 0644);
  ReplacingFile(ReplacingFile&&) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();

  int fd() const { return fd_.get(); }
  IoResult<void> commit();

 private:
  ReplacingFile(UniqueFd fd, std::filesystem::path temp, std::filesystem::path target);
  UniqueFd fd_;
  std::filesystem::path temp_;
  std::filesystem::path target_;
  bool done_ = false;
};

// Whether a file name is one a ReplacingFile writes under
// (".qx-import-<pid>-XXXXXX", or ".qx-import-XXXXXX" from older builds), and whose.
std::optional<WorkName> replacing_temp_name(std::string_view name);

// Copies a regular file over `to` through a ReplacingFile.
IoResult<std::uint64_t> copy_file_replacing(const std::filesystem::path& from,
                                            const std::filesystem::path& to, SourceLinks links);

}  // namespace qx::fs
