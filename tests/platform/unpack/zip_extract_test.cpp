/*
 * Tests extract_zip and open_zip on archives built in memory. A ZipPlan carries the archive's
 * name, its bounds, optional caps and disk room, a place callback that maps each entry to a
 * relative target or skips it, and optional accept and written callbacks. extract_zip judges the
 * whole archive before writing and leaves the target untouched on refusal; open_zip applies a
 * kind's entry count and directory size bounds. Failure texts are compared through failure_text.
 */
#include "platform/unpack/zip_extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/zip/extract_path.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace qx::unpack {
namespace {

namespace stdfs = std::filesystem;
using qx::testing::build_zip;
using qx::testing::kZipDeflate;
using qx::testing::TempDir;
using qx::testing::ZipEntrySpec;

zip::Archive archive_of(const std::vector<ZipEntrySpec>& entries) {
  // Archives are read through a MemorySource, so no zip file is written to disk.
  auto a = zip::Archive::read(std::make_shared<zip::MemorySource>(build_zip(entries)));
  EXPECT_TRUE(a.ok());
  return std::move(*a);
}

// Every entry where its name says, folders as folders.
ZipPlan plan_all(ArchiveBounds bounds = kContentArchive) {
  ZipPlan plan;
  plan.archive_name = "a.zip";
  plan.bounds = bounds;
  plan.place = [](std::size_t, const zip::Entry& e) -> std::optional<EntryPlace> {
    // Names are mapped against an empty root to get relative paths; a name entry_target turns down
    // is skipped, not failed.
    auto relative = zip::entry_target(stdfs::path(), e.name);
    if (!relative) return std::nullopt;
    return EntryPlace{*relative, e.is_dir()};
  };
  return plan;
}

std::map<std::string, std::string> tree_of(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).generic_string();
    // Symlinks are tested first, since is_directory follows a link and would report a linked
    // folder as dir.
    if (e.is_symlink())
      out[rel] = "link";
    else if (e.is_directory())
      out[rel] = "dir";
    else
      out[rel] = fs::read_file(e.path()).value_or("?");
  }
  return out;
}

std::string refusal(const ExtractResult<ExtractSummary>& r) {
  return r.ok() ? "<written>" : failure_text(r.error());
}

// The judgement comes whole before any byte is written, in a fixed order:
// overlapping data, then per entry the caller's caps, the inflation ratio
// and the room.
TEST(ZipExtract, JudgedWholeBeforeAnythingIsWritten) {
  // 65 MiB of zeros deflates to very little, so the unpacked-to-packed ratio is very large; with
  // no caps or room set, the ratio check alone refuses it.
  const std::string zeros(65u << 20, '\0');
  ZipEntrySpec bomb{.name = "z.bin", .data = zeros, .method = kZipDeflate};
  struct Case {
    std::string label;
    std::vector<ZipEntrySpec> entries;
    std::function<void(ZipPlan&)> adjust;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"ratio",
       {{.name = "ok.txt", .data = "ok"}, bomb},
       {},
       "Refused a.zip: the entry 'z.bin' inflates from "},
      {"the caller's total cap comes before the ratio",
       {{.name = "ok.txt", .data = "ok"}, bomb},
       [](ZipPlan& p) {
         // ok.txt adds 2 bytes and z.bin 65 MiB, so the running total first passes 1000 at z.bin,
         // and that cap is reported instead of z.bin's ratio.
         p.total_cap = SizeCap{1000, [](const std::string& e) { return "total at " + e; }};
       },
       "total at z.bin"},
      {"an entry cap",
       {{.name = "a.txt", .data = std::string(11, 'a')}},
       [](ZipPlan& p) {
         // 11 bytes against a cap of 10; the cap's function builds the message from the entry
         // name.
         p.entry_cap = SizeCap{10, [](const std::string& e) { return "too big: " + e; }};
       },
       "too big: a.txt"},
      {"room",
       {{.name = "a.txt", .data = std::string(600, 'a')},
        {.name = "b.txt", .data = std::string(600, 'b')}},
       [](ZipPlan& p) { p.room = UnpackRoom{1000}; },
       "Refused a.zip: with the entry 'b.txt' it unpacks to 1200 bytes, more than the free disk "
       "space allows."},
      {"entries passed over count for nothing",
       {{.name = "a.txt", .data = std::string(600, 'a')},
        {.name = "skip/b.txt", .data = std::string(600, 'b')}},
       [](ZipPlan& p) {
         // With skip/b.txt passed over, only a.txt's 600 bytes count against 1000 of room, where
         // the room case above reached 1200 at b.txt.
         p.room = UnpackRoom{1000};
         auto all = p.place;
         p.place = [all](std::size_t i, const zip::Entry& e) -> std::optional<EntryPlace> {
           if (e.name.starts_with("skip/")) return std::nullopt;
           return all(i, e);
         };
       },
       "<written>"},
      {"an entry that cannot be opened, when every one is checked",
       {{.name = "ok.txt", .data = "ok"}, {.name = "skip/locked", .data = "x", .flags = 1}},
       [](ZipPlan& p) {
         // Flags of 1 set the zip encryption bit; with open_every_entry even the skipped entry is
         // opened, and that refuses the whole archive.
         p.open_every_entry = true;
         auto all = p.place;
         p.place = [all](std::size_t i, const zip::Entry& e) -> std::optional<EntryPlace> {
           if (e.name.starts_with("skip/")) return std::nullopt;
           return all(i, e);
         };
       },
       "unsupported Zip archive: password required to decrypt file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ZipPlan plan = plan_all();
    if (c.adjust) c.adjust(plan);
    auto r = extract_zip(archive_of(c.entries), plan, dir.path());
    EXPECT_TRUE(refusal(r).starts_with(c.text)) << refusal(r);
    if (!r.ok()) {
      EXPECT_TRUE(stdfs::is_empty(dir.path()));
    }
  }
}

// One body listed under many names, directly or with each entry's data
// running over the next one's header.
TEST(ZipExtract, OverlappingEntryDataIsRefused) {
  const std::string body(4096, 'x');
  qx::testing::ZipOptions shared;
  // The directory lists the second entry's record three times, so one body is named by several
  // records.
  shared.dir_order = {0, 1, 1, 1};
  auto same = zip::Archive::read(std::make_shared<zip::MemorySource>(
      build_zip({{.name = "a", .data = "a"}, {.name = "b", .data = body}}, shared)));
  ASSERT_TRUE(same.ok());
  // The first entry claims the second's header and data as its own.
  std::string bytes = build_zip({{.name = "first", .data = "1"}, {.name = "b", .data = body}});
  // The first entry's packed and unpacked sizes in its directory record,
  // 20 and 24 bytes into the record, cover the next entry too.
  const std::size_t record = bytes.find("PK\x01\x02");
  for (const std::size_t at : {record + 20, record + 24})
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((2000 >> (8 * i)) & 0xFF);
  auto quoted = zip::Archive::read(std::make_shared<zip::MemorySource>(bytes));
  ASSERT_TRUE(quoted.ok());

  for (const auto* archive : {&*same, &*quoted}) {
    TempDir dir;
    auto r = extract_zip(*archive, plan_all(), dir.path());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(failure_text(r.error()).ends_with(" share their data.")) << failure_text(r.error());
    EXPECT_TRUE(stdfs::is_empty(dir.path()));
  }
  // Honest neighbours, data descriptors and empty entries do not overlap.
  TempDir dir;
  ZipEntrySpec described{.name = "d", .data = body};
  described.data_descriptor = true;
  // e1 and e2 hold no data and d's sizes are stored after its data, yet the run must succeed.
  auto ok = extract_zip(
      archive_of({{.name = "e1"}, {.name = "e2"}, described, {.name = "n", .data = body}}),
      plan_all(), dir.path());
  EXPECT_TRUE(ok.ok()) << failure_text(ok.error());
}

// The caps of a kind apply before the directory is read.
TEST(ZipExtract, EntryAndDirectoryCapsOfTheKind) {
  TempDir dir;
  std::vector<ZipEntrySpec> four;
  for (const char* n : {"a", "b", "c", "d"}) four.push_back({.name = n, .data = n});
  ASSERT_TRUE(fs::write_file(dir / "four.zip", build_zip(four)).ok());
  // Each kind is named with its own article.
  const std::pair<ArchiveBounds, std::string> kinds[] = {{kContentArchive, "an archive"},
                                                         {kModpackArchive, "a modpack"}};
  for (auto [bounds, named] : kinds) {
    // bounds is a copy, so lowering max_entries leaves the shared constants alone.
    bounds.max_entries = 3;
    auto refused = open_zip(dir / "four.zip", "four.zip", bounds);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(failure_text(refused.error()),
              "Refused four.zip: it lists 4 entries, more than the 3 " + named + " may hold.");
  }
  ArchiveBounds small = kContentArchive;
  small.max_entries = 4;
  // Each central directory record here is 46 fixed bytes plus a one-byte name, so four take 188,
  // over 100 but under the 1000 below.
  small.max_directory_bytes = 100;
  auto refused = open_zip(dir / "four.zip", "four.zip", small);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(failure_text(refused.error()),
            "Refused four.zip: its directory takes 188 bytes, more than the 100 an archive may "
            "have.");
  small.max_directory_bytes = 1000;
  EXPECT_TRUE(open_zip(dir / "four.zip", "four.zip", small).ok());

  auto missing = open_zip(dir / "none.zip", "none.zip", small);
  ASSERT_FALSE(missing.ok());
  // A file that cannot be opened fails at the OpenFile step, and its text is the bare OS error
  // without the archive name.
  EXPECT_EQ(missing.error().step, ExtractFailure::Step::OpenFile);
  EXPECT_EQ(failure_text(missing.error()), "No such file or directory (os error 2)");
}

// What is written: folders, files in directory order with the last ones
// after, links as plain files, a head check before a file is made, and only
// paths inside the folder.
TEST(ZipExtract, WritesWhatThePlanPlacesAndNothingElse) {
  TempDir dir;
  ZipEntrySpec link{.name = "link", .data = "../../outside"};
  // Mode 0120777 in the high 16 bits marks a Unix symbolic link; it is written as a plain file
  // holding its 13-byte target text.
  link.external_attributes = 0120777u << 16;
  auto archive = archive_of({{.name = "marker", .data = "M"},
                             {.name = "dir/"},
                             {.name = "dir/a.txt", .data = "A", .method = kZipDeflate},
                             link,
                             {.name = "tiny.jar", .data = "no"},
                             {.name = "escape", .data = "E"}});
  ZipPlan plan = plan_all();
  auto all = plan.place;
  plan.place = [all](std::size_t i, const zip::Entry& e) -> std::optional<EntryPlace> {
    // A place outside the folder is neither written nor reported as a failure; the run still
    // succeeds.
    if (e.name == "escape") return EntryPlace{"../escaped"};  // never written
    auto p = all(i, e);
    // last defers marker until the other files are written, though it comes first in the archive.
    if (p && e.name == "marker") p->last = true;
    return p;
  };
  // accept sees the start of an entry's data before its file is made; tiny.jar begins with "no",
  // so it is dropped without failing the run.
  plan.accept = [](const zip::Entry& e, std::string_view head) {
    return e.name != "tiny.jar" || head.starts_with("PK");
  };
  std::vector<std::string> order;
  // written fires once per file written, with its byte count, and not for folders.
  plan.written = [&](const zip::Entry& e, const EntryPlace&, std::uint64_t bytes) {
    order.push_back(e.name + ":" + std::to_string(bytes));
  };
  stdfs::create_directories(dir / "out");
  auto r = extract_zip(archive, plan, dir / "out");
  ASSERT_TRUE(r.ok()) << failure_text(r.error());
  EXPECT_EQ(r->files, 3u);
  EXPECT_EQ(r->bytes, 1u + 1u + 13u);
  EXPECT_EQ(order, (std::vector<std::string>{"dir/a.txt:1", "link:13", "marker:1"}));
  EXPECT_EQ(tree_of(dir / "out"),
            (std::map<std::string, std::string>{
                {"dir", "dir"}, {"dir/a.txt", "A"}, {"link", "../../outside"}, {"marker", "M"}}));
  EXPECT_FALSE(stdfs::exists(dir / "escaped"));
}

// A folder that cannot be made fails the extraction unless folders are
// best effort; a file whose parent cannot be made always does, naming it.
TEST(ZipExtract, FolderAndFileFailuresNameTheirEntry) {
  // The file d takes the name the folder d/ needs, so making the folder fails and names d/.
  auto archive = archive_of(
      {{.name = "d", .data = "file"}, {.name = "d/"}, {.name = "d/inner.txt", .data = "x"}});
  TempDir dir;
  ZipPlan plan = plan_all();
  auto r = extract_zip(archive, plan, dir.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().step, ExtractFailure::Step::CreateFolder);
  EXPECT_EQ(r.error().entry, "d/");
  TempDir again;
  // With folders best effort that failure is passed over, but d/inner.txt still cannot get its
  // parent and fails the run with error 20.
  plan.folders_best_effort = true;
  r = extract_zip(archive, plan, again.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(failure_text(r.error()), "Failed creating d/inner.txt: Not a directory (os error 20)");
}

}  // namespace
}  // namespace qx::unpack
