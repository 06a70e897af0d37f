#pragma once
// The page's files, carried inside the executable Brotli-compressed in one
// fixed table built at build time, and looked up through a perfect hash.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-XXXX.js"
  const unsigned char* data;
  std::size_t size;  // stored (compressed) size
};

struct PageAssetTable {
  std::span<const AssetEntry> entries;  // in table order
  // Perfect-hash slots: index into `entries`, or -1. Their count is a power of two.
  std::span<const std::int32_t> slots;
  std::uint32_t seed = 0;
  // "'sha256-<base64>'" of each script file, for the policy of every document.
  std::span<const std::string_view> script_hashes;
  // The complete response-header policy (the configured one with the script hashes).
  std::string_view header_policy;
  // The policy the entry document carries in its own meta element.
  std::string_view document_policy;
};

// The slot hash shared by the build-time generator and the lookup (FNV-1a, seeded).
std::uint32_t asset_slot_hash(std::uint32_t seed, std::string_view key);

class AssetSource {
 public:
  explicit AssetSource(const PageAssetTable& table) : table_(table) {}

  // The file's decompressed bytes; nothing when the key is not in the table or
  // its bytes do not decompress. Each call decompresses again.
  std::optional<std::string> get(std::string_view key) const;
  // Every (key, stored bytes) pair, in table order.
  std::vector<std::pair<std::string_view, std::span<const unsigned char>>> all_entries() const;
  // The script hashes for any document, plus the document's own inline-script
  // hashes (the entry document has none).
  std::vector<std::string> policy_hashes(std::string_view document_key) const;
  std::string_view header_policy() const { return table_.header_policy; }
  std::string_view document_policy() const { return table_.document_policy; }

 private:
  const AssetEntry* find(std::string_view key) const;
  const PageAssetTable& table_;
};

// Brotli-decompresses `stored`, growing the buffer from the stored length.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stored);

}  // namespace qx
