/*
 * Keeps pending usage events as one JSON array in the key-value store, plus a per-installation
 * client id. Each change loads the whole array, edits it in memory and saves it back. The two
 * TelemetryQueue methods do that under the object's mutex, and a load that meets anything
 * unreadable starts again from an empty queue.
 */
#include "telemetry/telemetry_queue.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"
#include "platform/uuid.h"

namespace qx::telemetry {

Status check_entry_texts(const db::TelemetryEntry& entry) {
  // Each key is paired with its field so that the sentence can name it, and the fields are tested
  // in this order. For example, a 129-byte version and an over-long clientId report only
  // "version".
  const std::pair<const char*, const std::string*> texts[] = {{"event", &entry.event},
                                                              {"platform", &entry.platform},
                                                              {"version", &entry.version},
                                                              {"clientId", &entry.clientId}};
  for (const auto& [key, value] : texts)
    if (value->size() > kEntryTextMaxBytes)
      return err(text::concat({"The telemetry event's \"", key, "\" is longer than ",
                               std::to_string(kEntryTextMaxBytes), " bytes."}));
  return ok();
}

std::vector<db::TelemetryEntry> load_telemetry_queue(const db::AppDb& db) {
  const auto stored = db::kv_get(db, kPendingKey);
  if (!stored) return {};
  auto queue = db::telemetry_queue_from_json(*stored);
  // An unparsable array is dropped whole rather than salvaged, and the next save overwrites it.
  if (!queue.ok()) return {};
  // Such an entry is none the launcher queues now: an older one left it.
  for (const db::TelemetryEntry& entry : *queue)
    if (!check_entry_texts(entry).ok()) return {};
  return std::move(*queue);
}

void save_telemetry_queue(const db::AppDb& db, const std::vector<db::TelemetryEntry>& entries) {
  (void)db::kv_set(db, kPendingKey, db::telemetry_queue_to_text(entries));
}

std::string ensure_telemetry_client_id(const db::AppDb& db) {
  // An id that is only white space counts as absent and is replaced. A stored id is returned as
  // stored, surrounding spaces included.
  if (auto stored = db::kv_get(db, kClientIdKey); stored && !text::trim(*stored).empty())
    return *stored;
  std::string id = uuid::random_v4();
  (void)db::kv_set(db, kClientIdKey, id);
  return id;
}

std::string telemetry_entry_json(const db::TelemetryEntry& entry) {
  return db::telemetry_entry_to_json(entry).dump();
}

void TelemetryQueue::enqueue(const db::TelemetryEntry& entry) {
  std::lock_guard lock(mu_);
  auto queue = load_telemetry_queue(db_);
  queue.push_back(entry);
  // Oldest entries go first. For example, 200 stored plus 1 pushed gives 201, so the first element
  // is erased.
  if (queue.size() > kMaxQueuedEntries)
    queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(kMaxQueuedEntries));
  save_telemetry_queue(db_, queue);
}

void TelemetryQueue::remove_delivered(const std::vector<std::string>& delivered) {
  std::lock_guard lock(mu_);
  auto queue = load_telemetry_queue(db_);
  for (const std::string& text : delivered) {
    // An entry matches only if re-serialising it gives exactly the delivered text. A text listed
    // twice removes two stored copies, if there are two.
    auto it = std::find_if(queue.begin(), queue.end(), [&](const db::TelemetryEntry& e) {
      return telemetry_entry_json(e) == text;
    });
    if (it != queue.end()) queue.erase(it);
  }
  save_telemetry_queue(db_, queue);
}

}  // namespace qx::telemetry
