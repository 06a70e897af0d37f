// Every thread the product or a test starts is joined or ended by its owner
// before the test program ends. One still running at the process's exit races
// the libraries' exit handlers: OpenSSL frees each thread's state at exit while
// that thread's own exit frees it again.
//
// The libraries' threads (GLib's, the web view's) carry names of their own; a
// thread our code starts carries the program's name, inherited from the thread
// that started it. After the last test none of those may be left. A joined
// thread can still be listed for a moment, so the check waits a little.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

std::string first_line(const stdfs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The threads besides the main one that bear the main thread's name.
std::vector<std::string> own_threads() {
  const std::string self = std::to_string(::getpid());
  const std::string name = first_line("/proc/self/comm");
  std::vector<std::string> found;
  std::error_code ec;
  for (stdfs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string tid = it->path().filename().string();
    if (tid != self && first_line(it->path() / "comm") == name) found.push_back(tid);
  }
  return found;
}

class ThreadsAtExit : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> left = own_threads();
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      left = own_threads();
    }
    std::string ids;
    for (const auto& tid : left) ids += " " + tid;
    EXPECT_TRUE(left.empty()) << left.size()
                              << " thread(s) started by the code still run after the last "
                                 "test, which their owners should have ended and joined:"
                              << ids;
  }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new ThreadsAtExit);

}  // namespace
