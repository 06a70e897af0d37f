// libFuzzer target for the ZIP reader: directory parsing, every decoder, the
// CRC and size checks, the entry-name join, and the archive kit's judgement of
// the whole directory. Built apart from the main
// build by scripts/test.d/10-fuzz-zip.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error_texts.h"
#include "platform/unpack/zip_extract.h"
#include "platform/zip/archive.h"
#include "platform/zip/extract_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::zip;
  auto archive = Archive::read(
      std::make_shared<MemorySource>(std::string(reinterpret_cast<const char*>(data), size)));
  if (!archive) {
    (void)qx::zip_error_to_string(archive.error());
    return 0;
  }
  // The judgement reads every entry of the directory and writes nothing.
  qx::unpack::ZipPlan plan;
  plan.archive_name = "fuzz.zip";
  plan.bounds = qx::unpack::kWorldArchive;
  plan.room = qx::unpack::UnpackRoom{1u << 30};
  plan.place = [](std::size_t, const Entry& e) -> std::optional<qx::unpack::EntryPlace> {
    auto relative = entry_target(std::filesystem::path(), e.name);
    if (!relative) return std::nullopt;
    return qx::unpack::EntryPlace{*relative, e.is_dir()};
  };
  if (auto judged = qx::unpack::judge_zip(*archive, plan); !judged)
    (void)qx::unpack::failure_text(judged.error());
  // Bounds the work one input can cause (a small archive may claim gigabytes).
  std::uint64_t budget = 16u << 20;
  char buf[4096];
  for (std::size_t i = 0; i < archive->size() && budget > 0; ++i) {
    const Entry& e = archive->entry(i);
    if (auto target = entry_target("/base", e.name)) {
      // The join must stay inside the base folder.
      const std::string t = target->string();
      if (t.rfind("/base/", 0) != 0 || t.find("/../") != std::string::npos) __builtin_trap();
    }
    (void)e.is_dir();
    (void)e.is_symlink();
    auto reader = archive->open_entry(i);
    if (!reader) {
      (void)qx::zip_error_to_string(reader.error());
      continue;
    }
    while (budget > 0) {
      auto got = reader->read(buf, sizeof buf);
      if (!got) {
        (void)qx::io_error_to_string(got.error());
        break;
      }
      if (*got == 0) break;
      if (*got > sizeof buf) __builtin_trap();
      budget -= std::min<std::uint64_t>(budget, *got);
    }
  }
  return 0;
}
