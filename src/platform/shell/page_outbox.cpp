#include "platform/shell/page_outbox.h"

#include <algorithm>
#include <utility>

namespace qx {

bool PageOutbox::add_event(std::string event, std::string payload_json) {
  return add(Entry{std::move(event), std::move(payload_json), false});
}

bool PageOutbox::add_line(std::string event, std::string line) {
  return add(Entry{std::move(event), std::move(line), true});
}

bool PageOutbox::add(Entry entry) {
  Entry dropped;  // freed after the lock
  std::lock_guard lock(mu_);
  if (entry.line) {
    if (lines_ == line_keep_) {
      // The oldest line goes; the events around it stay where they are. Events
      // are few, so the first line lies near the front.
      const auto oldest =
          std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.line; });
      dropped = std::move(*oldest);
      entries_.erase(oldest);
      --lines_;
      ++skipped_;
    }
    ++lines_;
  }
  entries_.push_back(std::move(entry));
  if (busy_) return false;
  busy_ = true;
  return true;
}

std::deque<PageOutbox::Entry> PageOutbox::take() {
  std::deque<Entry> taken;
  std::lock_guard lock(mu_);
  taken.swap(entries_);
  lines_ = 0;
  if (taken.empty()) busy_ = false;
  return taken;
}

bool PageOutbox::delivered() {
  std::lock_guard lock(mu_);
  if (!entries_.empty()) return true;
  busy_ = false;
  return false;
}

std::uint64_t PageOutbox::lines_skipped() const {
  std::lock_guard lock(mu_);
  return skipped_;
}

std::size_t PageOutbox::lines_waiting() const {
  std::lock_guard lock(mu_);
  return lines_;
}

}  // namespace qx
