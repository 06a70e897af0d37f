#pragma once
// The queue of usage events waiting for delivery, kept in the store under
// "telemetry_pending" (a compact JSON array, oldest first, at most 200), and
// the installation's client id under "telemetry_client_id".
//
// Each text of an entry has a bound, so that a full queue takes well under a
// megabyte of the store whatever its entries hold (a text of control
// characters is escaped twice: once in the entry, once as the stored value):
// a queue that grew the store past its cap would make every later save fail.
//
// Enqueueing and a flush's removal are each a read-change-write of the stored
// array; `TelemetryQueue` holds one lock around each so that an entry queued
// while a flush is sending is never overwritten by the flush's save.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "db/telemetry_entry.h"
#include "platform/result.h"

namespace qx::telemetry {

inline constexpr std::size_t kMaxQueuedEntries = 200;
inline constexpr const char* kPendingKey = "telemetry_pending";
inline constexpr const char* kClientIdKey = "telemetry_client_id";
// The launcher's own texts take at most 36 bytes (the client id).
inline constexpr std::size_t kEntryTextMaxBytes = 128;

// The sentence naming the entry's first text past kEntryTextMaxBytes.
Status check_entry_texts(const db::TelemetryEntry& entry);

// The stored queue; empty when absent or unreadable (one bad element, an
// element with a text past its bound among them, or anything but white space
// after the array, empties it). Loading never writes.
std::vector<db::TelemetryEntry> load_telemetry_queue(const db::AppDb& db);
// Writes the compact array; a store failure is ignored.
void save_telemetry_queue(const db::AppDb& db, const std::vector<db::TelemetryEntry>& entries);
// The stored client id (untrimmed) when it holds a non-blank character; else a
// new random UUID, stored (a store failure is ignored) and returned.
std::string ensure_telemetry_client_id(const db::AppDb& db);
// The entry's compact JSON text, keys in declared order.
std::string telemetry_entry_json(const db::TelemetryEntry& entry);

class TelemetryQueue {
 public:
  explicit TelemetryQueue(db::AppDb db) : db_(std::move(db)) {}

  const db::AppDb& db() const { return db_; }
  // Appends, keeps the newest 200, stores.
  void enqueue(const db::TelemetryEntry& entry);
  std::vector<db::TelemetryEntry> load() const { return load_telemetry_queue(db_); }
  // Reloads the stored queue and removes, for each delivered text in order, the
  // first stored entry whose JSON text is identical; stores what remains.
  void remove_delivered(const std::vector<std::string>& delivered);

 private:
  db::AppDb db_;
  std::mutex mu_;
};

}  // namespace qx::telemetry
