#include "mods/modpack_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/fs.h"
#include "platform/json/pick.h"

namespace qx::mods {

namespace {

const qx::json::Pick& index_pick() {
  using qx::json::Pick;
  static const Pick kFile =
      Pick::object({{"path", Pick::scalar()},
                    {"env", Pick::object({{"client", Pick::scalar()}})},
                    {"downloads", Pick::first(kModpackDownloadCandidates, Pick::scalar())},
                    {"hashes", Pick::object({{"sha1", Pick::scalar()}})},
                    {"fileSize", Pick::scalar()}});
  static const Pick kIndex = Pick::object(
      {{"name", Pick::scalar()},
       {"dependencies", Pick::object({{"minecraft", Pick::scalar()}})},
       {"files", Pick::at_most(kModpackIndexFileLimit, kFile,
                               "Invalid .mrpack: modrinth.index.json lists more than " +
                                   std::to_string(kModpackIndexFileLimit) + " files.")}});
  return kIndex;
}

// The offset past the byte-order marks `fd` begins with.
off_t past_byte_order_marks(int fd) {
  off_t at = 0;
  char head[3];
  while (::pread(fd, head, sizeof head, at) == sizeof head &&
         std::memcmp(head, "\xEF\xBB\xBF", sizeof head) == 0)
    at += static_cast<off_t>(sizeof head);
  return at;
}

}  // namespace

Result<nlohmann::json> read_modpack_index(const std::filesystem::path& stage) {
  constexpr const char* kMissing = "Invalid .mrpack: missing modrinth.index.json";
  auto opened = fs::open_regular_file(stage / "modrinth.index.json", fs::SourceLinks::DoNotFollow);
  if (!opened) return err(kMissing);
  const UniqueFd fd = std::move(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(kMissing);
  if (static_cast<std::uint64_t>(st.st_size) > kModpackIndexLimit)
    return err("Invalid .mrpack: modrinth.index.json exceeds 64 MB safety limit.");
  // Read as it is parsed: the text is never held whole.
  if (::lseek(fd.get(), past_byte_order_marks(fd.get()), SEEK_SET) < 0) return err(kMissing);
  return qx::json::parse_picked_file(fd.get(), "", index_pick());
}

}  // namespace qx::mods
