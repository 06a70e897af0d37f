#pragma once
// The bounds every archive is judged by before anything of it is written. An
// archive is outside input of any size: a few kilobytes can list millions of
// entries or hold gigabytes of zeros. Each kind of archive has an entry cap
// far above any real archive of that kind; the other bounds are shared.

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::unpack {

struct ArchiveBounds {
  // What the archive is, for sentences ("world archive").
  std::string_view kind;
  std::uint64_t max_entries = 0;
  // The central directory is read whole: names, extras and comments included.
  std::uint64_t max_directory_bytes = 64ull << 20;
  // An entry may inflate past this many times its packed size only below the floor.
  std::uint64_t max_inflate_ratio = 100;
  std::uint64_t inflate_floor = 64ull << 20;
  // Left free on the target's file system once the archive is unpacked.
  std::uint64_t free_space_margin = 256ull << 20;
};

// A huge world (tens of gigabytes) holds some tens of thousands of region,
// entity and point-of-interest files.
inline constexpr ArchiveBounds kWorldArchive{"world archive", 400000};
// A game folder: mods, packs, configuration and a few worlds.
inline constexpr ArchiveBounds kProfileArchive{"profile archive", 200000};
// A modpack's index and its overrides (configuration and scripts).
inline constexpr ArchiveBounds kModpackArchive{"modpack", 50000};
// Mods or schematics unpacked from one upload, and other tools' content.
inline constexpr ArchiveBounds kContentArchive{"archive", 20000};
// A Java runtime holds a few hundred files; a full development kit a few thousand.
inline constexpr ArchiveBounds kJavaArchive{"Java archive", 20000};
// An archive kept as it is (a resource or shader pack, a mod's jar), opened
// only to check that it is one: nothing of it is unpacked, so the directory's
// bytes are its bound (memory), and the entries follow from them, each record
// taking at least 46 bytes. Big resource packs list far more than 20000 files.
inline constexpr ArchiveBounds kWholeArchive{"archive", ArchiveBounds{}.max_directory_bytes / 46};

// The kind as a sentence names it, with its article ("an archive").
inline std::string kind_with_article(std::string_view kind) {
  const bool vowel =
      !kind.empty() && std::string_view("aeiouAEIOU").find(kind.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(kind);
}

}  // namespace qx::unpack
