/*
 * Supplies the StoreTest fixture. Each test gets a temporary home set as XDG_DATA_HOME, and env()
 * builds on the system StoreEnv but takes its clock, uuids and memory size from a shared FakeWorld
 * and counts temp writes. The lambdas capture the shared pointer, so changes to world_ made after
 * open() still reach the store.
 */
#pragma once
// A store in a temporary data home with a fixed clock, random source and memory.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "db/app_db.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace qx::db::testing {

// 2024-06-01T10:00:00Z
inline time::Clock::time_point fixed_time(std::int64_t millis = 1717236000000) {
  return time::Clock::time_point(std::chrono::milliseconds(millis));
}

struct FakeWorld {
  std::int64_t now_ms = 1717236000000;
  // 16384 shifted left by 20 gives 16 GiB in bytes.
  std::uint64_t memory = 16384ull << 20;
  int uuids = 0;
  int temp_writes = 0;
};

class StoreTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so home_ exists before data_home_ points the variable
  // at it.
  StoreTest() : data_home_("XDG_DATA_HOME", home_.path().string()) {}

  StoreEnv env() {
    StoreEnv e = StoreEnv::system();
    auto w = world_;
    e.now = [w] { return fixed_time(w->now_ms); };
    e.random_uuid = [w] {
      char buf[40];
      // %012d pads the counter to the twelve digits of the last uuid group, so the first id ends
      // in 000000000001.
      std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", ++w->uuids);
      return std::string(buf);
    };
    e.total_memory_bytes = [w] { return w->memory; };
    // The system writer is captured by value, so the wrapper counts each write and then hands it
    // on.
    auto write = e.write_temp;
    e.write_temp = [w, write](const std::filesystem::path& p, std::string_view b) {
      ++w->temp_writes;
      return write(p, b);
    };
    return e;
  }
  AppDb open() {
    auto db = open_app_db(env());
    EXPECT_TRUE(db.ok()) << db.message();
    return std::move(db).value();
  }
  std::filesystem::path store_dir() const { return home_.path() / "quarrix-client"; }
  std::filesystem::path store_path() const { return store_dir() / "quarrix-client-db.json"; }
  std::string game_root() const { return (home_.path() / ".quarrix-client").string(); }
  std::string file_text() const { return fs::read_file(store_path()).value_or("<missing>"); }
  void write_store(const std::string& text) {
    ASSERT_TRUE(fs::create_dirs(store_dir()).ok());
    ASSERT_TRUE(fs::write_file(store_path(), text).ok());
  }

  qx::testing::TempDir home_;
  qx::testing::ScopedEnv data_home_;
  std::shared_ptr<FakeWorld> world_ = std::make_shared<FakeWorld>();
};

}  // namespace qx::db::testing
