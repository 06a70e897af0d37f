/*
 * Keeps one Outbox per open page under a single mutex. Events and lines are appended to every open
 * page, sharing one text. A delivery swaps out a page's whole queue, and delivered() either asks
 * for the next delivery or ends the current one. Replies are inserted where their held lines end,
 * and take_replies hands off the prefix up to the last reply. The handed map records the newest
 * numbered line that has left for the page, so the Debug check can compare a held reply against
 * it.
 */
#include "platform/shell/page_outboxes.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/debug_checks.h"

namespace qx {

namespace {

using Kind = PageOutboxes::Entry::Kind;

// Events or replies that share the stream's name do not match; only its lines do.
bool is_line_of(const PageOutboxes::Entry& e, const std::string& event) {
  return e.kind == Kind::Line && e.event == event;
}

using Newest = std::map<std::string, std::uint64_t, std::less<>>;

// Notes the newest numbered line of each stream among entries leaving for the page.
template <typename It>
void note_handed(Newest& handed, It first, It last) {
  for (; first != last; ++first)
    if (first->kind == Kind::Line && first->number != 0) {
      // operator[] starts an unseen stream at 0, so the first handed number always wins the max.
      std::uint64_t& newest = handed[first->event];
      newest = std::max(newest, first->number);
    }
}

// Read by the Debug check alone.
[[maybe_unused]] std::uint64_t newest_of(const Newest& handed, const std::string& event) {
  const auto it = handed.find(event);
  return it == handed.end() ? 0 : it->second;
}

}  // namespace

void PageOutboxes::open(PageId page) {
  std::lock_guard lock(mu_);
  // Opening a page twice leaves its existing outbox and anything waiting in it untouched.
  pages_.try_emplace(page);
}

void PageOutboxes::close(PageId page) {
  Outbox gone;  // its replies let go of the page's objects after the lock
  std::lock_guard lock(mu_);
  const auto it = pages_.find(page);
  if (it == pages_.end()) return;
  gone = std::move(it->second);
  pages_.erase(it);
}

std::vector<PageOutboxes::PageId> PageOutboxes::add_event(const std::string& event,
                                                          std::string payload_json) {
  // One string is shared by every page's entry, so the payload is stored once however many pages
  // are open.
  const auto text = std::make_shared<const std::string>(std::move(payload_json));
  std::vector<PageId> start;
  std::lock_guard lock(mu_);
  for (auto& [page, box] : pages_) {
    box.entries.push_back(Entry{Kind::Event, event, text, 0, {}});
    if (!box.delivering) {
      box.delivering = true;
      start.push_back(page);
    }
  }
  return start;
}

std::vector<PageOutboxes::PageId> PageOutboxes::add_line(const std::string& event, std::string line,
                                                         std::uint64_t number) {
  const auto text = std::make_shared<const std::string>(std::move(line));
  std::vector<PageId> start;
  std::lock_guard lock(mu_);
  for (auto& [page, box] : pages_) {
    // Unnumbered lines are never held back by a reply.
    if (number != 0) {
      const auto held = box.held.find(event);
      if (held != box.held.end() && number <= held->second) continue;  // a reply holds it
    }
    push_line(box, Entry{Kind::Line, event, text, number, {}});
    if (!box.delivering) {
      box.delivering = true;
      start.push_back(page);
    }
  }
  return start;
}

void PageOutboxes::push_line(Outbox& box, Entry entry) {
  // The lines counter matches the Line entries in the queue, and line_keep_ is at least 1, so at
  // this point find_if always finds a line. With a keep of 3 and L1 E L2 L3 waiting, a new L4
  // leaves E L2 L3 L4 and counts one skipped.
  if (box.lines == line_keep_) {
    // The oldest line goes; the events and replies around it stay where they
    // are. They are few, so the first line lies near the front.
    const auto oldest = std::find_if(box.entries.begin(), box.entries.end(),
                                     [](const Entry& e) { return e.kind == Kind::Line; });
    box.entries.erase(oldest);
    --box.lines;
    ++box.skipped;
  }
  ++box.lines;
  box.entries.push_back(std::move(entry));
}

bool PageOutboxes::add_reply(PageId page, std::function<void()> send,
                             const std::optional<HeldLines>& held) {
  std::lock_guard lock(mu_);
  const auto it = pages_.find(page);
  if (it == pages_.end()) return false;
  Outbox& box = it->second;
  auto place = static_cast<std::ptrdiff_t>(box.entries.size());
  if (held) {
    // Lines newer than the read already handed: the reply would replace them.
    QX_DEBUG_CHECK(newest_of(box.handed, held->event) <= held->upto, kHeldReplyRule);
    // Across several replies the held mark only rises, so a later reply that holds less never lets
    // older lines back in.
    std::uint64_t& upto = box.held[held->event];
    upto = std::max(upto, held->upto);
    // The reply goes where its lines end: before the first line it does not
    // hold. A line it holds that waits after that place (stored before the
    // other, emitted after it) is not handed.
    const auto first_newer = std::find_if(
        box.entries.begin(), box.entries.end(),
        [&](const Entry& e) { return is_line_of(e, held->event) && e.number > held->upto; });
    // With no newer line waiting, first_newer is the end and the reply is appended.
    place = first_newer - box.entries.begin();
    // Only entries after the reply's place are removed. For example, with upto 6 and L5 L7 E L6
    // waiting, place is 1, L6 goes, and the result is L5 Reply L7 E. Everything removed is a line,
    // so the counter drops by exactly that many.
    const auto held_after = std::remove_if(first_newer, box.entries.end(), [&](const Entry& e) {
      return is_line_of(e, held->event) && e.number != 0 && e.number <= held->upto;
    });
    box.lines -= static_cast<std::size_t>(box.entries.end() - held_after);
    box.entries.erase(held_after, box.entries.end());
  }
  // The erasure only touched entries after place, so the index is still valid here.
  box.entries.insert(box.entries.begin() + place,
                     Entry{Kind::Reply, {}, nullptr, 0, std::move(send)});
  ++box.replies;
  // A hand-off is requested once; later replies join the pending one until take_replies clears the
  // flag.
  if (box.handing_off) return false;
  box.handing_off = true;
  return true;
}

std::deque<PageOutboxes::Entry> PageOutboxes::take(PageId page) {
  std::deque<Entry> taken;
  std::lock_guard lock(mu_);
  const auto it = pages_.find(page);
  if (it == pages_.end()) return taken;
  Outbox& box = it->second;
  taken.swap(box.entries);
  // Replies inside the delivery go with it, which is why the replies count resets as well.
  note_handed(box.handed, taken.begin(), taken.end());
  box.lines = 0;
  box.replies = 0;
  // A non-empty delivery stays under way until delivered() is called.
  if (taken.empty()) box.delivering = false;
  return taken;
}

bool PageOutboxes::delivered(PageId page) {
  std::lock_guard lock(mu_);
  const auto it = pages_.find(page);
  if (it == pages_.end()) return false;
  Outbox& box = it->second;
  // Entries that arrived during the delivery keep delivering set, and the caller starts the next
  // delivery.
  if (!box.entries.empty()) return true;
  box.delivering = false;
  return false;
}

PageOutboxes::Replies PageOutboxes::take_replies(PageId page) {
  Replies out;
  std::lock_guard lock(mu_);
  const auto it = pages_.find(page);
  if (it == pages_.end()) return out;
  Outbox& box = it->second;
  // The flag is cleared even when nothing waits, so the next add_reply asks for a new hand-off.
  box.handing_off = false;
  // Zero means that take() already handed the replies within a delivery.
  if (box.replies == 0) return out;
  const auto last = std::find_if(box.entries.rbegin(), box.entries.rend(),
                                 [](const Entry& e) { return e.kind == Kind::Reply; });
  // The reverse iterator's base() points one past the reply it found, so the reply itself is
  // included.
  const auto end = last.base();  // just after the last reply
  note_handed(box.handed, box.entries.begin(), end);
  for (auto e = box.entries.begin(); e != end; ++e) {
    if (e->kind == Kind::Line) --box.lines;
    out.entries.push_back(std::move(*e));
  }
  box.entries.erase(box.entries.begin(), end);
  box.replies = 0;
  // Entries after the last reply keep the page's own pace; a delivery is requested only when none
  // is under way.
  if (!box.entries.empty() && !box.delivering) {
    box.delivering = true;
    out.start_delivery = true;
  }
  return out;
}

std::uint64_t PageOutboxes::lines_skipped(PageId page) const {
  std::lock_guard lock(mu_);
  const auto it = pages_.find(page);
  // A page that is not open reports 0.
  return it == pages_.end() ? 0 : it->second.skipped;
}

std::size_t PageOutboxes::lines_waiting(PageId page) const {
  std::lock_guard lock(mu_);
  const auto it = pages_.find(page);
  return it == pages_.end() ? 0 : it->second.lines;
}

}  // namespace qx
