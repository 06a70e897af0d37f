#pragma once
// What waits to be handed to each page, in one order per page: the events
// emitted since its last delivery and the replies to its calls, each where it
// happened among them. A shell hands a page its events in deliveries the page
// takes one at a time (its own pace, whatever the other pages do), and a reply
// together with every event before it as soon as the reply is there: so a reply
// never overtakes an event emitted before it, and never waits for the page's pace.
//
// Lines of a stream (the launch log) gather rather than queue: at most
// `line_keep` of them wait for a page, the newest; the older ones past that are
// counted, not kept, since the page keeps no more than that many either. Every
// other event and every reply is kept, each in its place among the lines. A
// reply whose value holds a stream's lines (HeldLines) goes where those lines
// end, and the page is never handed one of them again.
//
// Such a reply is placed as of its read, so it must be added in the main
// thread's turn that read the lines (kHeldReplyRule): no delivery can then hand
// the page a line newer than the read before the reply is placed. Added later,
// it would go after such a line, and the page, which takes the reply's lines
// in place of its own, would lose it. Debug builds stop when a reply holds
// fewer lines than the page has been handed.
//
// The shell turns what it takes into scripts of calls of the page's dispatcher:
// a line is made into text only if it is handed. Adding is for any thread;
// opening, closing and taking are the main thread's.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"

namespace qx {

inline constexpr const char* kHeldReplyRule =
    "A reply that holds lines is added in the main thread's turn that read them.";

class PageOutboxes {
 public:
  using PageId = std::uint64_t;

  // `line_keep` is at least 1.
  explicit PageOutboxes(std::size_t line_keep) : line_keep_(line_keep) {}
  PageOutboxes(const PageOutboxes&) = delete;
  PageOutboxes& operator=(const PageOutboxes&) = delete;

  struct Entry {
    enum class Kind { Event, Line, Reply };
    Kind kind = Kind::Event;
    std::string event;
    // An event's payload as JSON text; a line as it is. Shared by every page.
    std::shared_ptr<const std::string> text;
    std::uint64_t number = 0;    // a line's number in its stream (0: not numbered)
    std::function<void()> send;  // a reply: hands it to the page (main thread)
  };

  // A page hears what is emitted from now on; closing forgets what waits for it.
  void open(PageId page);
  void close(PageId page);

  // Each returns the pages whose next delivery the caller must start: those
  // that had none under way.
  std::vector<PageId> add_event(const std::string& event, std::string payload_json);
  std::vector<PageId> add_line(const std::string& event, std::string line, std::uint64_t number);
  // A reply for `page`, with what its value holds of a stream. True when the
  // caller must start a hand-off of the page's replies (none is pending). A
  // reply for a page that is not open is dropped (false).
  bool add_reply(PageId page, std::function<void()> send, const std::optional<HeldLines>& held);

  // The page's delivery: everything waiting, in order. An empty one (nothing
  // waited) ends the delivery at once.
  std::deque<Entry> take(PageId page);
  // The page has taken its delivery. True when more waits, and the caller
  // starts the next delivery; otherwise none is under way any more.
  bool delivered(PageId page);

  struct Replies {
    std::deque<Entry> entries;    // up to and including the last reply waiting
    bool start_delivery = false;  // events wait after it and no delivery is under way
  };
  // The hand-off of the page's replies: each with every entry before it.
  Replies take_replies(PageId page);

  // Lines left out for the page since it was opened, as they came faster than it took them.
  std::uint64_t lines_skipped(PageId page) const;
  // How many lines wait for the page now (never more than `line_keep`).
  std::size_t lines_waiting(PageId page) const;

 private:
  struct Outbox {
    std::deque<Entry> entries;
    std::size_t lines = 0;
    std::size_t replies = 0;
    std::uint64_t skipped = 0;
    bool delivering = false;   // a delivery has been started and the page has not taken it
    bool handing_off = false;  // a hand-off of replies has been asked for and not run
    std::map<std::string, std::uint64_t, std::less<>> held;    // per stream: lines a reply holds
    std::map<std::string, std::uint64_t, std::less<>> handed;  // per stream: the newest handed
  };
  void push_line(Outbox& box, Entry entry);

  const std::size_t line_keep_;
  mutable std::mutex mu_;
  std::map<PageId, Outbox> pages_;
};

}  // namespace qx
