#pragma once
// One user-visible download as the page sees it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qx::downloads {

struct DownloadItem {
  std::string id;
  std::string label;
  std::uint64_t bytes_downloaded = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint8_t> percent;  // 0..100; absent until a non-zero total is known
  std::string status;  // "downloading", "verifying", "completed", "failed", "cancelled"
  std::optional<std::string> error;
};

// Every key is written; absent values are null.
nlohmann::ordered_json to_json(const DownloadItem& item);
nlohmann::ordered_json to_json(const std::vector<DownloadItem>& items);

}  // namespace qx::downloads
