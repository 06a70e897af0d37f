#include "auth/ms_tokens.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/fs.h"
#include "support/forked_child.h"
#include "support/refused_noreplace.h"
#include "support/refused_opens.h"
#include "support/temp_dir.h"

namespace qx::auth {
namespace {

using qx::testing::TempDir;

const StoredMsTokens kA{"msA", "refreshA", "mcA", 1700000000};
const StoredMsTokens kB{"msB", "", "mcB", -5};

TEST(MsTokens, NoFileMeansNoTokensAndRemoveWritesNothing) {
  TempDir dir;
  MsTokenStore store(make_file_vault(dir / "app"));
  EXPECT_FALSE(store.load_ms_tokens("ms_x"));
  store.remove_ms_tokens("ms_x");
  EXPECT_FALSE(fs::exists(dir / "app/ms_tokens.json"));

  ASSERT_TRUE(store.save_ms_tokens("ms_a", kA).ok());
  EXPECT_EQ(
      *fs::read_file(dir / "app/ms_tokens.json"),
      R"({"ms_a":{"ms_access_token":"msA","ms_refresh_token":"refreshA","mc_access_token":"mcA","expires_at":1700000000}})");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "app/ms_tokens.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MsTokens, SaveReplacesOneEntryAndKeepsOthers) {
  TempDir dir;
  MsTokenStore store(make_file_vault(dir.path()));
  ASSERT_TRUE(store.save_ms_tokens("ms_a", kA).ok());
  ASSERT_TRUE(store.save_ms_tokens("ms_b", kB).ok());
  EXPECT_EQ(store.load_ms_tokens("ms_a"), kA);
  EXPECT_EQ(store.load_ms_tokens("ms_b"), kB);
  StoredMsTokens a2 = kA;
  a2.mc_access_token = "fresh";
  a2.expires_at = 0;
  ASSERT_TRUE(store.save_ms_tokens("ms_a", a2).ok());
  EXPECT_EQ(store.load_ms_tokens("ms_a"), a2);
  EXPECT_EQ(store.load_ms_tokens("ms_b"), kB);
  store.remove_ms_tokens("ms_a");
  store.remove_ms_tokens("ms_b");
  EXPECT_EQ(*fs::read_file(dir / "ms_tokens.json"), "{}");
}

TEST(MsTokens, ReadingRules) {
  const std::string good =
      R"({"ms_access_token":"a","ms_refresh_token":"r","mc_access_token":"m","expires_at":7})";
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {"{\"x\":" + good + "}", true},
      {R"({"x":{"ms_access_token":"a","ms_refresh_token":"r","mc_access_token":"m","expires_at":7,"later":{"k":[1]}}})",
       true},
      {R"({"x":["a","r","m",7]})", true},
      {R"({"x":{"ms_access_token":"a","ms_refresh_token":"r","mc_access_token":"m"}})", false},
      {R"({"x":{"ms_access_token":"a","ms_refresh_token":"r","mc_access_token":"m","expires_at":1.5}})",
       false},
      {R"({"x":{"ms_access_token":"a","ms_refresh_token":"r","mc_access_token":"m","expires_at":9223372036854775808}})",
       false},
      {R"({"x":{"ms_access_token":"a","ms_access_token":"b","ms_refresh_token":"r","mc_access_token":"m","expires_at":7}})",
       false},
      {R"({"x":{"ms_access_token":1,"ms_refresh_token":"r","mc_access_token":"m","expires_at":7}})",
       false},
      {"{\"x\":" + good + ",\"y\":{}}", false},  // one bad record spoils the file
      {R"({"x":["a","r","m"]})", false},
      {"null", false},
      {"[]", false},
      {"", false},
      {"{} trailing", false},
      {"\xEF\xBB\xBF{}", false},  // stored text never starts with a byte-order mark
  };
  for (const auto& c : cases) EXPECT_EQ(parse_token_map(c.text).has_value(), c.readable) << c.text;

  // The later of two members with one id wins.
  const auto map = parse_token_map(R"({"x":["a","r","m",1],"x":["b","r","m",2]})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("x").ms_access_token, "b");
  EXPECT_EQ(parse_token_map(R"({"x":["a","r","m",-9223372036854775808]})")->at("x").expires_at,
            INT64_MIN);
}

// Stored tokens that cannot be read may still hold other accounts': a save
// keeps them aside, byte for byte, and writes its own beside them.
TEST(MsTokens, AnUnreadableFileIsSetAsideBeforeASave) {
  const std::string record =
      R"({"ms_access_token":"a","ms_refresh_token":"r","mc_access_token":"m","expires_at":7})";
  const std::string real = R"({"old":)" + record + "}";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a record without expires_at",
       R"({"old":{"ms_access_token":"a","ms_refresh_token":"r","mc_access_token":"m"}})"},
      {"past its cap", real + std::string(kTokenTextCap - real.size() + 1, ' ')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(fs::write_file(dir / "ms_tokens.json", c.text, 0600).ok());
    MsTokenStore store(make_file_vault(dir.path()));
    EXPECT_FALSE(store.load_ms_tokens("old"));
    store.remove_ms_tokens("old");  // unreadable: nothing written, nothing moved
    EXPECT_EQ(qx::testing::names_in(dir.path()), std::vector<std::string>{"ms_tokens.json"});

    ASSERT_TRUE(store.save_ms_tokens("new", kA).ok());
    const auto map = parse_token_map(*fs::read_file(dir / "ms_tokens.json"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 1u);
    EXPECT_EQ(map->count("new"), 1u);
    const auto names = qx::testing::names_in(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("ms_tokens.json.corrupt-")) << names[1];
    EXPECT_TRUE(qx::testing::read_all(dir / names[1]) == c.text) << "the kept bytes differ";
    struct stat st {};
    ASSERT_EQ(::stat((dir / names[1]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // Something in the file's place that is no file at all goes aside too.
  TempDir dir;
  ASSERT_TRUE(fs::create_dirs(dir / "ms_tokens.json/inside").ok());
  MsTokenStore store(make_file_vault(dir.path()));
  ASSERT_TRUE(store.save_ms_tokens("new", kA).ok());
  EXPECT_EQ(store.load_ms_tokens("new"), kA);
  EXPECT_EQ(qx::testing::names_in(dir.path()).size(), 2u);
}

// What is stored in a vault of the test's own, and what it was asked to do.
class FakeVault final : public TokenVault {
 public:
  Result<VaultText> read() override { return stored; }
  Status write(const std::string& text) override {
    stored = VaultText{text, false};
    ++writes;
    return ok();
  }
  Status set_aside() override {
    ++asides;
    return aside;
  }
  std::string describe() const override { return "the test vault"; }

  Result<VaultText> stored = VaultText{};
  Status aside = ok();
  int writes = 0;
  int asides = 0;
};

TEST(MsTokens, ASaveThatCannotSetUnreadableTokensAsideWritesNothing) {
  auto owned = std::make_unique<FakeVault>();
  FakeVault& vault = *owned;
  MsTokenStore store(std::move(owned));
  vault.aside = err("Permission denied (os error 13)");
  // Nothing stored: nothing to keep, the save goes ahead.
  ASSERT_TRUE(store.save_ms_tokens("a", kA).ok());
  EXPECT_EQ(vault.writes, 1);
  for (const VaultText& unreadable :
       {VaultText{"{damaged", false}, VaultText{std::nullopt, true}}) {
    vault.stored = unreadable;
    EXPECT_EQ(store.save_ms_tokens("b", kB).message(),
              "The stored tokens (the test vault) cannot be read and could not be set aside: "
              "Permission denied (os error 13)");
    EXPECT_EQ(vault.writes, 1);
  }
}

// A read that fails this time (EIO, EMFILE) says nothing of the tokens, which
// may well be valid: the save fails, and nothing is set aside or written.
TEST(MsTokens, AReadErrorFailsTheSaveAndMovesNothing) {
  auto owned = std::make_unique<FakeVault>();
  FakeVault& vault = *owned;
  MsTokenStore store(std::move(owned));
  vault.stored = err("Input/output error (os error 5)");
  EXPECT_EQ(
      store.save_ms_tokens("b", kB).message(),
      "The stored tokens (the test vault) could not be read: Input/output error (os error 5)");
  EXPECT_EQ(vault.asides, 0);
  EXPECT_EQ(vault.writes, 0);

  // The file, read while the process has no descriptor left.
  TempDir dir;
  const std::string valid = *write_token_map({{"old", kA}});
  ASSERT_TRUE(fs::write_file(dir / "ms_tokens.json", valid, 0600).ok());
  const auto said = qx::testing::in_forked_child([&] {
    MsTokenStore file_store(make_file_vault(dir.path()));
    const struct rlimit few = {64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return std::string("no limit");
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    const Status saved = file_store.save_ms_tokens("new", kB);
    for (const int fd : held) ::close(fd);
    return saved.ok() ? std::string("saved") : saved.message();
  });
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "The stored tokens (" + (dir / "ms_tokens.json").string() +
                       ") could not be read: Too many open files (os error 24)");
  EXPECT_EQ(qx::testing::names_in(dir.path()), std::vector<std::string>{"ms_tokens.json"});
  EXPECT_EQ(fs::read_file(dir / "ms_tokens.json").value_or(""), valid);
}

// A file the system will not open: when the failure may pass (a failing disk,
// no descriptor or memory left) the save fails and moves nothing; when it will
// not (EACCES, EPERM: a file left to root by a run under sudo) the file is as
// unusable as a damaged one: kept aside, and the save goes ahead.
TEST(MsTokens, AFileThatCannotBeOpenedIsSetAsideUnlessTheFailureMayPass) {
  const struct {
    int code;
    bool set_aside;
  } cases[] = {
      {EACCES, true},  {EPERM, true},   {EIO, false},    {EINTR, false},
      {EAGAIN, false}, {EMFILE, false}, {ENFILE, false}, {ENOMEM, false},
  };
  const std::string valid = *write_token_map({{"old", kA}});
  for (const auto& c : cases) {
    SCOPED_TRACE(os_error_text(c.code));
    TempDir dir;
    const auto file = dir / "ms_tokens.json";
    ASSERT_TRUE(fs::write_file(file, valid, 0600).ok());
    const auto said = qx::testing::in_forked_child([&]() -> std::string {
      MsTokenStore store(make_file_vault(dir.path()));
      if (!qx::testing::refuse_read_opens(c.code)) return "no filter";
      if (store.load_ms_tokens("old")) return "loaded";
      store.remove_ms_tokens("old");
      const Status saved = store.save_ms_tokens("new", kB);
      return saved.ok() ? "saved" : saved.message();
    });
    ASSERT_TRUE(said);
    const auto names = qx::testing::names_in(dir.path());
    if (c.set_aside) {
      EXPECT_EQ(*said, "saved");
      ASSERT_EQ(names.size(), 2u);
      EXPECT_TRUE(names[1].starts_with("ms_tokens.json.corrupt-")) << names[1];
      EXPECT_EQ(fs::read_file(dir / names[1]).value_or(""), valid);
      EXPECT_EQ(parse_token_map(fs::read_file(file).value_or("")), (TokenMap{{"new", kB}}));
    } else {
      EXPECT_EQ(*said, "The stored tokens (" + file.string() +
                           ") could not be read: " + os_error_text(c.code));
      EXPECT_EQ(names, std::vector<std::string>{"ms_tokens.json"});
      EXPECT_EQ(fs::read_file(file).value_or(""), valid);
    }
  }
}

// Where the file cannot be set aside either (its folder is root's too), the
// sentence names the file and what the player can do, and nothing is written.
TEST(MsTokens, AFileThatCanBeNeitherOpenedNorSetAsideSaysWhatToDo) {
  TempDir dir;
  const auto file = dir / "ms_tokens.json";
  const std::string valid = *write_token_map({{"old", kA}});
  ASSERT_TRUE(fs::write_file(file, valid, 0600).ok());
  const auto said = qx::testing::in_forked_child([&]() -> std::string {
    MsTokenStore store(make_file_vault(dir.path()));
    if (!qx::testing::refuse_read_opens(EACCES, EPERM)) return "no filter";
    const Status saved = store.save_ms_tokens("new", kB);
    return saved.ok() ? "saved" : saved.message();
  });
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "The stored tokens (" + file.string() +
                       ") cannot be read and could not be set aside: " + os_error_text(EPERM) +
                       ". Remove the file, or make it and its folder yours again (a run under "
                       "sudo leaves them to root), then try again.");
  EXPECT_EQ(qx::testing::names_in(dir.path()), std::vector<std::string>{"ms_tokens.json"});
  EXPECT_EQ(fs::read_file(file).value_or(""), valid);
}

// Where the file system refuses RENAME_NOREPLACE (some network file systems),
// a damaged file is still set aside, so it never blocks a sign-in.
TEST(MsTokens, ADamagedFileIsSetAsideWhereRenameNoReplaceIsRefused) {
  TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "ms_tokens.json", "{damaged", 0600).ok());
  const auto said = qx::testing::in_forked_child([&]() -> std::string {
    if (!qx::testing::refuse_noreplace_renames()) return "no filter";
    MsTokenStore store(make_file_vault(dir.path()));
    const Status saved = store.save_ms_tokens("new", kA);
    return saved.ok() ? "saved" : saved.message();
  });
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "saved");
  const auto names = qx::testing::names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("ms_tokens.json.corrupt-")) << names[1];
  EXPECT_EQ(fs::read_file(dir / names[1]).value_or(""), "{damaged");
  MsTokenStore store(make_file_vault(dir.path()));
  EXPECT_EQ(store.load_ms_tokens("new"), kA);
}

// A stored text past its bound (its bytes, or what its values would take) is
// refused unread, as a damaged one is: no tokens, and a removal writes nothing.
TEST(MsTokens, AFilePastItsBoundIsRefusedUnread) {
  const std::string record =
      R"({"ms_access_token":"a","ms_refresh_token":"r","mc_access_token":"m","expires_at":7})";
  const std::string real = R"({"keep":)" + record + R"(,"gone":)" + record + "}";
  // A record of the four members and one the reader skips, within the cap.
  std::string empty_objects =
      R"({"keep":)" + record.substr(0, record.size() - 1) + R"(,"later":[{})";
  while (empty_objects.size() < kTokenTextCap - 64) empty_objects += ",{}";
  empty_objects += "]}}";
  const struct {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"at its cap", real + std::string(kTokenTextCap - real.size(), ' '), true},
      {"a byte past it", real + std::string(kTokenTextCap - real.size() + 1, ' '), false},
      {"a megabyte of empty objects", empty_objects, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(fs::write_file(dir / "ms_tokens.json", c.text).ok());
    MsTokenStore store(make_file_vault(dir.path()));
    EXPECT_EQ(store.load_ms_tokens("keep").has_value(), c.read);
    store.remove_ms_tokens("gone");
    const std::string after = fs::read_file(dir / "ms_tokens.json").value_or("");
    if (c.read)
      EXPECT_EQ(parse_token_map(after)->count("gone"), 0u);
    else
      EXPECT_TRUE(after == c.text) << "the file was rewritten";
  }
}

TEST(MsTokens, ASavePastTheBoundIsRefused) {
  TempDir dir;
  MsTokenStore store(make_file_vault(dir.path()));
  ASSERT_TRUE(store.save_ms_tokens("a", kA).ok());
  const std::string before = *fs::read_file(dir / "ms_tokens.json");
  StoredMsTokens huge = kB;
  huge.ms_access_token = std::string(kTokenTextCap, 't');
  EXPECT_EQ(store.save_ms_tokens("b", huge).message(),
            "The tokens are not saved: they would be larger than 1 MiB.");
  EXPECT_EQ(*fs::read_file(dir / "ms_tokens.json"), before);
}

TEST(MsTokens, ConcurrentSavesAndRemovalsLoseNothing) {
  TempDir dir;
  MsTokenStore store(make_file_vault(dir.path()));
  constexpr int kThreads = 8, kPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string id = "ms_" + std::to_string(t) + "_" + std::to_string(i);
        ASSERT_TRUE(store.save_ms_tokens(id, {id, "r", "m", i}).ok());
        store.save_ms_tokens("tmp_" + std::to_string(t), kB).value();
        store.remove_ms_tokens("tmp_" + std::to_string(t));
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto map = parse_token_map(*fs::read_file(dir / "ms_tokens.json"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      const std::string id = "ms_" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(map->at(id).ms_access_token, id);
    }
}

TEST(MsTokens, WriteFailureIsReported) {
  TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "blocker", "x").ok());
  MsTokenStore store(make_file_vault(dir / "blocker"));  // a file where the folder should be
  EXPECT_FALSE(store.save_ms_tokens("ms_a", kA).ok());
}

}  // namespace
}  // namespace qx::auth
