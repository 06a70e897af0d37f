/*
 * Moves files and folders that were built apart into place with rename and renameat2. For each
 * file a `Move` record keeps how it got there, so `place_files` can undo every earlier move, in
 * reverse order, when a later one fails. A name already in use is swapped with RENAME_EXCHANGE.
 * Where the file system rejects that flag, a plain rename is used instead, after first moving the
 * replaced file to an aside path.
 */
#include "platform/unpack/file_placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"

namespace qx::unpack {

namespace {

namespace stdfs = std::filesystem;

// These are the errors renameat2 gives when the file system or kernel lacks the flag, as opposed
// to a failure of the move itself.
bool exchange_unsupported(int e) {
  return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// One file's move, and how to take it back.
struct Move {
  stdfs::path built;   // in `build`: the new file before, the replaced one after
  stdfs::path placed;  // in `dir`
  stdfs::path aside;   // where a replaced file waits when the file system cannot exchange
  enum class How { Added, Exchanged, SetAside } how = How::Added;

  // Each case reverses the steps place_one took: Exchanged swaps back, so the old file returns to
  // `placed` and the new one to `built`. Errors are dropped because undo runs only on a path that
  // already reports a failure.
  void undo() const {
    switch (how) {
      case How::Added:
        (void)::rename(placed.c_str(), built.c_str());
        break;
      case How::Exchanged:
        (void)::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, placed.c_str(), RENAME_EXCHANGE);
        break;
      case How::SetAside:
        (void)::rename(placed.c_str(), built.c_str());
        (void)::rename(aside.c_str(), placed.c_str());
        break;
    }
  }
};

IoResult<Move> place_one(const stdfs::path& built, const stdfs::path& placed,
                         const stdfs::path& aside) {
  Move m{built, placed, aside};
  struct stat st {};
  if (::lstat(placed.c_str(), &st) != 0) {
    if (errno != ENOENT) return unexpected(IoError::last_os());
    // Nothing at `placed`: RENAME_NOREPLACE fails rather than overwrite a file made there since
    // the lstat; without that flag a plain rename follows.
    if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, placed.c_str(), RENAME_NOREPLACE) == 0)
      return m;
    if (!exchange_unsupported(errno)) return unexpected(IoError::last_os());
    if (::rename(built.c_str(), placed.c_str()) != 0) return unexpected(IoError::last_os());
    return m;
  }
  if (S_ISDIR(st.st_mode)) return unexpected(IoError::os(EISDIR));
  if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, placed.c_str(), RENAME_EXCHANGE) == 0) {
    m.how = Move::How::Exchanged;
    // A folder swapped in since the look above goes back where it was.
    if (::lstat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      m.undo();
      return unexpected(IoError::os(EISDIR));
    }
    return m;
  }
  if (!exchange_unsupported(errno)) return unexpected(IoError::last_os());
  // Without exchange, the old file goes to `aside` first; if the new one then cannot follow, the
  // old one goes back, so `placed` ends as it was.
  if (::rename(placed.c_str(), aside.c_str()) != 0) return unexpected(IoError::last_os());
  m.how = Move::How::SetAside;
  if (::rename(built.c_str(), placed.c_str()) != 0) {
    const IoError e = IoError::last_os();
    (void)::rename(aside.c_str(), placed.c_str());
    return unexpected(e);
  }
  return m;
}

}  // namespace

Expected<void, PlaceFailure> place_files(const stdfs::path& build, const stdfs::path& dir,
                                         const std::vector<std::string>& names) {
  std::vector<Move> done;
  done.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto moved =
        place_one(build / names[i], dir / names[i], build / (".replaced-" + std::to_string(i)));
    if (!moved) {
      for (auto it = done.rbegin(); it != done.rend(); ++it) it->undo();
      return unexpected(PlaceFailure{names[i], std::move(moved).error()});
    }
    done.push_back(std::move(*moved));
  }
  return {};
}

IoResult<void> place_folder(const stdfs::path& built, const stdfs::path& placed,
                            const stdfs::path& aside) {
  if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, placed.c_str(), RENAME_EXCHANGE) == 0)
    return {};
  // Nothing to replace (or `built` is missing, which the move says again).
  if (errno == ENOENT) return fs::move_dir_noreplace(built, placed);
  if (!exchange_unsupported(errno)) return unexpected(IoError::last_os());
  struct stat st {};
  // `replacing` records whether something stood at `placed`, so that it is moved aside and, on
  // failure, moved back only then.
  const bool replacing = ::lstat(placed.c_str(), &st) == 0;
  if (replacing && ::rename(placed.c_str(), aside.c_str()) != 0)
    return unexpected(IoError::last_os());
  if (::rename(built.c_str(), placed.c_str()) != 0) {
    const IoError e = IoError::last_os();
    if (replacing) (void)::rename(aside.c_str(), placed.c_str());
    return unexpected(e);
  }
  return {};
}

}  // namespace qx::unpack
