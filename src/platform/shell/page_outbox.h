#pragma once
// Events on their way to the page, in emit order, for a shell that hands them
// over in deliveries the page takes one at a time: whatever arrives while one
// delivery is under way waits for the next, so the page is never sent more than
// it takes, and the main thread's queue holds at most one delivery whatever
// rate the events come at.
//
// Lines of a stream (the launch log) gather rather than queue: at most
// `line_keep` of them wait, the newest, and the older ones past that are
// counted, not kept, since the page keeps no more than that many either. Every
// other event is kept, and each stays where it was emitted among the lines.
//
// The shell turns a delivery's entries into one script of calls of the page's
// dispatcher: a line is made into text only if it is delivered. Any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace qx {

class PageOutbox {
 public:
  // `line_keep` is at least 1.
  explicit PageOutbox(std::size_t line_keep) : line_keep_(line_keep) {}
  PageOutbox(const PageOutbox&) = delete;
  PageOutbox& operator=(const PageOutbox&) = delete;

  struct Entry {
    std::string event;
    std::string payload;  // an event's payload as JSON text; a line as it is
    bool line = false;
  };

  // Both return true when the caller must start a delivery: none was under way.
  bool add_event(std::string event, std::string payload_json);
  bool add_line(std::string event, std::string line);

  // Takes everything waiting, in order: the delivery under way. An empty one
  // (nothing waited) ends it at once.
  std::deque<Entry> take();
  // The page has taken the delivery under way. True when more waits, and the
  // caller starts the next delivery; otherwise none is under way any more.
  bool delivered();

  // Lines left out since the outbox was made.
  std::uint64_t lines_skipped() const;
  // How many lines wait now (never more than `line_keep`).
  std::size_t lines_waiting() const;

 private:
  bool add(Entry entry);

  const std::size_t line_keep_;
  mutable std::mutex mu_;
  std::deque<Entry> entries_;
  std::size_t lines_ = 0;
  std::uint64_t skipped_ = 0;
  bool busy_ = false;  // a delivery has been started and the page has not taken it yet
};

}  // namespace qx
