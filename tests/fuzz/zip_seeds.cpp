// Writes the fuzzer's seed archives into the folder named by argv[1]: every
// method, ZIP64, data descriptors, a stub in front, odd names.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/zip_writer.h"

using namespace qx::testing;

// Writes the seed archives with build_zip; with any argument count other than one it prints a
// usage line and returns 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zip_seeds DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::string text;
  // 300 lines whose numbers repeat every 17 give the compressing methods repeated text of several
  // kilobytes to work on.
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i % 17) + " of some text\n";
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so each file is closed before the lambda returns; a failed open
    // or write goes unreported.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };
  const std::uint16_t methods[] = {kZipStored, kZipDeflate, kZipBzip2, kZipLzma, kZipZstd, kZipXz};
  // One archive per method, each with a directory entry on the default method, a multi-line file
  // and a three-byte file.
  for (const std::uint16_t m : methods) {
    write("method-" + std::to_string(m) + ".zip",
          build_zip({{.name = "dir/", .data = ""},
                     {.name = "dir/file.txt", .data = text, .method = m},
                     {.name = "small", .data = "abc", .method = m}}));
  }
  // Both entries carry ZIP64 fields, the second also a data descriptor after its data, and the
  // archive ends with a ZIP64 end record.
  write("zip64.zip", build_zip({{.name = "a", .data = text, .method = kZipDeflate, .zip64 = true},
                                {.name = "b",
                                 .data = text,
                                 .method = kZipBzip2,
                                 .data_descriptor = true,
                                 .zip64 = true}},
                               {.zip64_end = true}));
  // A shell script precedes the first entry, and the archive has a one-letter comment.
  write("stub.zip",
        build_zip({{.name = "a", .data = text, .method = kZipDeflate, .data_descriptor = true}},
                  {.prefix = "#!/bin/sh\nexit 0\n", .dir_order = {}, .comment = "c"}));
  // Names that reach outside the target folder, an entry whose upper attribute bits hold a Unix
  // symbolic-link mode, one with flag bit 0 set, and a directory order that reverses the five
  // entries.
  write("names.zip",
        build_zip({{.name = "../x", .data = "1"},
                   {.name = "C:/x", .data = "2"},
                   {.name = "a\\..\\..\\x", .data = "3"},
                   {.name = "link", .data = "/etc", .external_attributes = 0120777u << 16},
                   {.name = "secret", .data = "4", .flags = 1}},
                  {.dir_order = {4, 3, 2, 1, 0}}));
  return 0;
}
