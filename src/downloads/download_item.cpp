/*
 * Turns download items into the page's JSON with keys in a fixed order, writing absent optionals
 * as null instead of leaving them out.
 */
#include "downloads/download_item.h"

namespace qx::downloads {

namespace {

// An engaged optional's value, else null.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const DownloadItem& item) {
  return nlohmann::ordered_json{{"id", item.id},
                                {"label", item.label},
                                {"bytesDownloaded", item.bytes_downloaded},
                                {"totalBytes", or_null(item.total_bytes)},
                                {"percent", or_null(item.percent)},
                                {"status", item.status},
                                {"error", or_null(item.error)}};
}

nlohmann::ordered_json to_json(const std::vector<DownloadItem>& items) {
  // Starts from an empty array so that no items gives [] rather than null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace qx::downloads
