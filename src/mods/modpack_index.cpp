#include "mods/modpack_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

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

// The offset past the byte-order marks `fd` begins with, read in blocks of
// whole marks: an index of nothing but marks is up to 22 million of them.
off_t past_byte_order_marks(int fd) {
  static constexpr std::string_view kMark = "\xEF\xBB\xBF";
  static constexpr std::size_t kBlock = 21845 * kMark.size();  // whole marks, just under 64 KiB
  std::string block(kBlock, '\0');
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, block.data(), block.size(), at);
    if (n <= 0) return at;
    const auto got = static_cast<std::size_t>(n);
    std::size_t i = 0;
    while (i + kMark.size() <= got && std::string_view(block).substr(i, kMark.size()) == kMark)
      i += kMark.size();
    at += static_cast<off_t>(i);
    if (i < got) return at;  // something other than a whole mark follows
  }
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
