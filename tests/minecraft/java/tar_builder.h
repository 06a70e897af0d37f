#pragma once
// Builds tar.gz archives in memory for the runtime-archive tests.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qx::testing {

struct TarEntry {
  enum Kind { File, Dir, Symlink, Hardlink };
  std::string name;
  Kind kind = File;
  std::string data;  // file content
  unsigned mode = 0644;
  std::string link;  // target of a link
};

inline TarEntry file(std::string name, std::string data, unsigned mode = 0644) {
  return {std::move(name), TarEntry::File, std::move(data), mode, {}};
}
inline TarEntry folder(std::string name, unsigned mode = 0755) {
  return {std::move(name), TarEntry::Dir, {}, mode, {}};
}
inline TarEntry symlink(std::string name, std::string to) {
  return {std::move(name), TarEntry::Symlink, {}, 0777, std::move(to)};
}
inline TarEntry hardlink(std::string name, std::string to) {
  return {std::move(name), TarEntry::Hardlink, {}, 0644, std::move(to)};
}

inline std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  auto write_cb = [](archive*, void* client, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  if (archive_write_open(a, &out, nullptr, write_cb, nullptr) != ARCHIVE_OK)
    throw std::runtime_error("archive_write_open");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case TarEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == TarEntry::File && !e.data.empty())
      archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

}  // namespace qx::testing
