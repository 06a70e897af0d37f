#pragma once
// The list of user-visible downloads (version installs, Java installs, update
// packages). The downloading code owns each transfer and reports here under an id
// of its choosing; every change is published as "downloads:change" with the whole
// list. A stop is cooperative: the tracker records the wish and the downloading
// code polls is_download_cancelled, or hands the id's cancel_signal to its
// requests so that a stop also ends a transfer that waits for data.
//
// Every text it keeps has a bound, whoever reported it: an id past
// kItemIdMaxBytes is not tracked at all (no item, no stop signal kept, no
// event), and a label, status or error past kItemTextMaxBytes is kept cut,
// ending in "...". Every event carries the whole list, so one long text would
// otherwise travel with every later change.
//
// For the same reason the list forgets what has ended: past kEndedItemsKept
// downloads that are "completed", "failed" or "cancelled", the one that ended
// longest ago leaves the list, so that neither the list nor an event grows with
// the length of the session. A download under way (any other status) is never
// forgotten; a stop request stays with its id as before, and reports for a
// forgotten id change nothing, as for any id without an item.
//
// Thread-safe. The list and the stop signals have a mutex each, never held
// together and never across an emit.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "downloads/download_item.h"
#include "platform/events.h"
#include "platform/http/http.h"

namespace qx::downloads {

inline constexpr const char* kDownloadsChangeEvent = "downloads:change";
// The launcher's own ids and labels take under a hundred bytes (a game
// version has at most 64 characters), its failure sentences a few hundred.
inline constexpr std::size_t kItemIdMaxBytes = 512;
inline constexpr std::size_t kItemTextMaxBytes = 4096;
// A session's own downloads (a few game versions, a Java runtime, an update)
// take a handful; the page shows the newest first. Fifty keeps all of those in
// sight while an event stays near 10 KB with the usual texts.
inline constexpr std::size_t kEndedItemsKept = 50;

class DownloadTracker {
 public:
  // Begins or restarts the download `id`: a restarted one moves to the end of the
  // list and its earlier stop request is forgotten. An id past its bound is not tracked.
  void start_download(EventSink& app, const std::string& id, const std::string& label,
                      std::optional<std::uint64_t> total);
  // A given total replaces the stored one (also 0); percent follows the effective total.
  void update_download_progress(EventSink& app, const std::string& id, std::uint64_t downloaded,
                                std::optional<std::uint64_t> total);
  // An absent error clears an earlier one; "completed" forces percent 100.
  void set_download_status(EventSink& app, const std::string& id, const std::string& status,
                           std::optional<std::string> error);
  // Ignored once a stop was asked, so a cancelled download stays "cancelled".
  void fail_download(EventSink& app, const std::string& id, const std::string& message);
  // Records the stop request even when no item has this id (within the id's bound).
  void cancel_download(EventSink& app, const std::string& id);
  bool is_download_cancelled(const std::string& id) const;
  // The stop wish of the id's current run, for its requests and for
  // is_download_cancelled: a new one at each start_download, cancelled by
  // cancel_download. An untracked id's is a signal of its own, kept nowhere.
  std::shared_ptr<const http::Cancel> cancel_signal(const std::string& id);
  std::vector<DownloadItem> list_downloads() const;

 private:
  void publish(EventSink& app) const;
  // With items_mu_ held, once the item `id` has taken `status`.
  void note_status(const std::string& id, const std::string& status);

  mutable std::mutex items_mu_;
  std::vector<DownloadItem> items_;
  // The ids of the ended items in items_, in the order they ended.
  std::deque<std::string> ended_;
  mutable std::mutex signals_mu_;
  std::unordered_map<std::string, std::shared_ptr<http::Cancel>> signals_;
};

std::shared_ptr<DownloadTracker> new_download_tracker();

// Removes every item with this id, keeping the others in order.
void remove_download_items(std::vector<DownloadItem>& items, const std::string& id);

// `text` within kItemTextMaxBytes: as it is, or its start (never ending inside
// a UTF-8 character) followed by "...".
std::string bounded_item_text(std::string_view text);

// The integer part of downloaded / total * 100, clamped to 0..100 (total > 0).
std::uint8_t progress_percent(std::uint64_t downloaded, std::uint64_t total);

}  // namespace qx::downloads
