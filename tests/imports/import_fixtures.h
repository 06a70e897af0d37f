#pragma once
// Shared by the import tests: archives written to disk, and a snapshot of a
// folder tree (kind, bytes, link target) to prove what an import left alone.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/zip_writer.h"

namespace qx::testing {

inline void write_text(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::filesystem::path write_zip(const std::filesystem::path& p,
                                       const std::vector<ZipEntrySpec>& entries) {
  write_text(p, build_zip(entries));
  return p;
}

inline ZipEntrySpec file_entry(std::string name, std::string data,
                               std::uint16_t method = kZipDeflate) {
  ZipEntrySpec e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.method = method;
  return e;
}

inline ZipEntrySpec dir_entry(std::string name) {
  ZipEntrySpec e;
  e.name = std::move(name);
  e.external_attributes = 040755u << 16;
  return e;
}

// Every path below `root` (not following links) with what it is.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto rel = it->path().lexically_relative(root).generic_string();
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    if (S_ISLNK(st.st_mode))
      out[rel] = "link:" + std::filesystem::read_symlink(it->path()).string();
    else if (S_ISDIR(st.st_mode))
      out[rel] = "dir";
    else if (S_ISREG(st.st_mode))
      out[rel] = "file:" + read_text(it->path());
    else
      out[rel] = "other";
  }
  return out;
}

// Paths of `root`'s tree that are links.
inline std::vector<std::string> links_below(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& [rel, what] : snapshot(root))
    if (what.rfind("link:", 0) == 0) out.push_back(rel);
  return out;
}

// Relative file paths below `root` with their contents (files only).
inline std::map<std::string, std::string> files_below(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& [rel, what] : snapshot(root))
    if (what.rfind("file:", 0) == 0) out[rel] = what.substr(5);
  return out;
}

}  // namespace qx::testing
