#pragma once
// Why an archive's extraction stopped, kept apart from its sentence: each
// reader words its failures as its players know them ("Failed extracting
// region/r.0.0.mca: ..."), while the kit's own refusals come as whole
// sentences that name the archive and the entry.

#include <filesystem>
#include <string>

#include "platform/expected.h"
#include "platform/io_error.h"
#include "platform/zip/zip_error.h"

namespace qx::unpack {

struct ExtractFailure {
  enum class Step {
    Refused,       // judged too large, too many, overlapping... : `sentence`
    OpenFile,      // the archive's file could not be opened: `io`
    OpenArchive,   // the archive could not be read: `zip`
    OpenEntry,     // an entry could not be opened: `zip`
    CreateFolder,  // a folder entry's folder: `io`
    CreateFile,    // a file, or its parent folders: `io`
    Read,          // reading the entry's data (a damaged stream, a size or CRC lie): `io`
    Write,         // writing its file: `io`
  };
  Step step = Step::Refused;
  // The entry's name as the archive gives it; empty when the failure is the archive's.
  std::string entry;
  // Where the entry was to go, below the output folder.
  std::filesystem::path relative;
  std::string sentence;
  IoError io;
  zip::ZipError zip;

  static ExtractFailure refused(std::string sentence, std::string entry = {}) {
    ExtractFailure f;
    f.step = Step::Refused;
    f.sentence = std::move(sentence);
    f.entry = std::move(entry);
    return f;
  }
};

template <typename T>
using ExtractResult = Expected<T, ExtractFailure>;

}  // namespace qx::unpack
