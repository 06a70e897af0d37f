#pragma once
// File operations with the safety rules every subsystem shares.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "platform/owner_tag.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qx::fs {

using Path = std::filesystem::path;

enum class SourceLinks { Follow, DoNotFollow };

// A regular file's bytes (see read_file_pieces).
Result<std::string> read_file(const Path& path);
// The same for a file that must hold at most `cap` bytes: a longer one fails
// with too_large_file_text before more than `cap` of its bytes are read.
Result<std::string> read_file_capped(const Path& path, std::uint64_t cap);
// "<file name> is larger than the N KiB allowed."
std::string too_large_file_text(const Path& path, std::uint64_t cap);
// Opens a file that outside input names, for reading. It must be a regular file:
// anything else is refused before it is opened (a FIFO would wait for a writer, a
// device would never end), a folder with EISDIR, other kinds with "not a regular
// file". With DoNotFollow a link at `path` is refused too.
IoResult<UniqueFd> open_regular_file(const Path& path, SourceLinks links);
// Reads a regular file in pieces, handing each to `piece` (anything else is
// refused as open_regular_file refuses it: a FIFO or a device never ends).
Status read_file_pieces(const Path& path, const std::function<void(std::string_view)>& piece,
                        SourceLinks links = SourceLinks::Follow);
// Writes `bytes` to a temporary file in the same folder, flushes it to disk and
// renames it over `path`; then flushes the folder. `mode` applies to the new file.
Status write_file_atomic(const Path& path, std::string_view bytes, mode_t mode = 0644);
// Whether a file name is one write_file_atomic writes under
// (".<name>.tmp-<pid>-XXXXXXXX"), and whose it is. The untagged form older
// builds wrote is not recognised: nothing marks it as ours.
std::optional<WorkName> atomic_temp_name(std::string_view name);
// Writes all `n` bytes at `p` to `fd`, retrying short writes and EINTR.
IoResult<void> write_fully(int fd, const char* p, std::size_t n);
// The same with the error as its sentence.
Status write_all(int fd, std::string_view bytes);
// Flushes a folder's entries (a rename into it is durable only after this);
// an empty path is the current folder.
Status fsync_dir(const Path& dir);
// Plain write (truncate/create), without the rename dance.
Status write_file(const Path& path, std::string_view bytes, mode_t mode = 0644);
// Renames, failing with EEXIST when `to` is present.
Status rename_noreplace(const Path& from, const Path& to);
// Keeps a file that holds state but cannot be read under another name beside
// it, "<name>.corrupt-<stamp>" (and "-2", "-3"... when that is taken), so that
// the next write of the state never replaces it: a damaged file can still be
// recovered by hand. Nothing to do when there is no file; the new name on success.
Result<std::optional<Path>> set_aside(const Path& path, std::int64_t stamp);
// Moves the folder `from` to `to` unless something is there (EEXIST or
// ENOTEMPTY). Where the file system cannot rename that way, `to` is made
// exclusively and the move replaces that empty folder, atomic too.
IoResult<void> move_dir_noreplace(const Path& from, const Path& to);
// Whether move_dir_noreplace failed because something was at `to`.
bool name_taken(const IoError& e);
Status rename_replace(const Path& from, const Path& to);
// Creates the folder and its parents; new folders get `mode`.
Status create_dirs(const Path& path, mode_t mode = 0755);
// Creates (if needed) a folder that only the current user may use: it must be
// a real folder (not a link), owned by us, with no group or other access.
Status ensure_private_dir(const Path& path);
// The per-user private temporary folder on disk: ${TMPDIR:-/tmp}/quarrix-<uid>
// (TMPDIR only when absolute), made and checked as above.
Result<Path> private_temp_dir();
Status remove_file(const Path& path);
// Removes a tree; a missing path is not an error.
Status remove_all(const Path& path);
bool is_dir(const Path& path);
bool is_file(const Path& path);
bool exists(const Path& path);
std::optional<std::uint64_t> file_size(const Path& path);

}  // namespace qx::fs
