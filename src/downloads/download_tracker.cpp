#include "downloads/download_tracker.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace qx::downloads {

namespace {

bool trackable(const std::string& id) {
  return id.size() <= kItemIdMaxBytes;
}

bool has_ended(const std::string& status) {
  return status == "completed" || status == "failed" || status == "cancelled";
}

DownloadItem* find_item(std::vector<DownloadItem>& items, const std::string& id) {
  for (auto& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace

std::shared_ptr<DownloadTracker> new_download_tracker() {
  return std::make_shared<DownloadTracker>();
}

void remove_download_items(std::vector<DownloadItem>& items, const std::string& id) {
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const DownloadItem& item) { return item.id == id; }),
              items.end());
}

std::string bounded_item_text(std::string_view text) {
  if (text.size() <= kItemTextMaxBytes) return std::string(text);
  return text::concat({text::first_bytes(text, kItemTextMaxBytes - 3), "..."});
}

std::uint8_t progress_percent(std::uint64_t downloaded, std::uint64_t total) {
  // Divide first, then scale: 29 of 100 is 28, as the page has always shown it.
  const double ratio = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  return static_cast<std::uint8_t>(std::trunc(std::clamp(ratio, 0.0, 100.0)));
}

void DownloadTracker::start_download(EventSink& app, const std::string& id,
                                     const std::string& label, std::optional<std::uint64_t> total) {
  if (!trackable(id)) return;
  {
    std::lock_guard lock(signals_mu_);
    // The earlier run keeps its own signal: only this run's requests use the new one.
    signals_[id] = std::make_shared<http::Cancel>();
  }
  {
    std::lock_guard lock(items_mu_);
    remove_download_items(items_, id);
    std::erase(ended_, id);
    DownloadItem item;
    item.id = id;
    item.label = bounded_item_text(label);
    item.total_bytes = total;
    if (total && *total != 0) item.percent = 0;
    item.status = "downloading";
    items_.push_back(std::move(item));
  }
  publish(app);
}

void DownloadTracker::update_download_progress(EventSink& app, const std::string& id,
                                               std::uint64_t downloaded,
                                               std::optional<std::uint64_t> total) {
  {
    std::lock_guard lock(items_mu_);
    DownloadItem* item = find_item(items_, id);
    if (item == nullptr) return;
    item->bytes_downloaded = downloaded;
    if (total) item->total_bytes = total;
    const std::optional<std::uint64_t> effective = total ? total : item->total_bytes;
    if (effective && *effective != 0)
      item->percent = progress_percent(downloaded, *effective);
    else
      item->percent.reset();
  }
  publish(app);
}

void DownloadTracker::set_download_status(EventSink& app, const std::string& id,
                                          const std::string& status,
                                          std::optional<std::string> error) {
  {
    std::lock_guard lock(items_mu_);
    DownloadItem* item = find_item(items_, id);
    if (item == nullptr) return;
    item->status = bounded_item_text(status);
    item->error.reset();
    if (error) item->error = bounded_item_text(*error);
    if (status == "completed") item->percent = 100;
    note_status(id, status);
  }
  publish(app);
}

void DownloadTracker::note_status(const std::string& id, const std::string& status) {
  // Ordered by when they ended, not by when they started: a long download that
  // has just failed stays in sight, however many started after it have ended.
  std::erase(ended_, id);
  if (!has_ended(status)) return;
  ended_.push_back(id);
  while (ended_.size() > kEndedItemsKept) {
    remove_download_items(items_, ended_.front());
    ended_.pop_front();
  }
}

void DownloadTracker::fail_download(EventSink& app, const std::string& id,
                                    const std::string& message) {
  if (is_download_cancelled(id)) return;
  set_download_status(app, id, "failed", message);
}

void DownloadTracker::cancel_download(EventSink& app, const std::string& id) {
  // No item can have such an id, and the request is not kept.
  if (!trackable(id)) return;
  {
    std::lock_guard lock(signals_mu_);
    auto& signal = signals_[id];
    if (!signal) signal = std::make_shared<http::Cancel>();
    signal->cancel();
  }
  set_download_status(app, id, "cancelled", std::nullopt);
}

bool DownloadTracker::is_download_cancelled(const std::string& id) const {
  std::lock_guard lock(signals_mu_);
  const auto it = signals_.find(id);
  return it != signals_.end() && it->second->cancelled();
}

std::shared_ptr<const http::Cancel> DownloadTracker::cancel_signal(const std::string& id) {
  if (!trackable(id)) return std::make_shared<http::Cancel>();
  std::lock_guard lock(signals_mu_);
  auto& signal = signals_[id];
  if (!signal) signal = std::make_shared<http::Cancel>();
  return signal;
}

std::vector<DownloadItem> DownloadTracker::list_downloads() const {
  std::lock_guard lock(items_mu_);
  return items_;
}

void DownloadTracker::publish(EventSink& app) const {
  // The snapshot is taken after the change's lock is released, so it may already
  // hold later changes of other threads; each event carries the whole list anyway.
  nlohmann::ordered_json payload = to_json(list_downloads());
  try {
    app.emit(kDownloadsChangeEvent, std::move(payload));
  } catch (...) {
    // A failed emit leaves the change in the list; the page sees it with the next one.
  }
}

}  // namespace qx::downloads
