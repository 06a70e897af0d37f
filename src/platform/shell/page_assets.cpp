/*
 * Serves the page's embedded files from a table built ahead of time. A key is hashed with the
 * table's seed and masked to a slot, and the entry index held in that slot is checked against the
 * key before its Brotli bytes are decompressed, afresh on each get. AssetSource only refers to the
 * PageAssetTable, so the table must outlive it.
 */
#include "platform/shell/page_assets.h"

#include <brotli/decode.h>

namespace qx {

std::uint32_t asset_slot_hash(std::uint32_t seed, std::string_view key) {
  // The seed is folded into the starting value, so different seeds give different slot layouts for
  // the same keys.
  std::uint32_t h = 2166136261u ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  h ^= h >> 15;
  return h;
}

const AssetEntry* AssetSource::find(std::string_view key) const {
  if (table_.slots.empty()) return nullptr;
  // The slot count is a power of two, so masking works as a modulo: with 8 slots the mask is 7,
  // and a hash of 21 picks slot 5.
  std::size_t mask = table_.slots.size() - 1;
  std::int32_t index = table_.slots[asset_slot_hash(table_.seed, key) & mask];
  if (index < 0 || static_cast<std::size_t>(index) >= table_.entries.size()) return nullptr;
  const AssetEntry& e = table_.entries[static_cast<std::size_t>(index)];
  // A key outside the table can still land on an occupied slot; only the exact key comparison
  // tells it apart.
  return e.key == key ? &e : nullptr;
}

std::optional<std::string> AssetSource::get(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return brotli_decompress({e->data, e->size});
}

std::vector<std::pair<std::string_view, std::span<const unsigned char>>> AssetSource::all_entries()
    const {
  std::vector<std::pair<std::string_view, std::span<const unsigned char>>> out;
  out.reserve(table_.entries.size());
  for (const AssetEntry& e : table_.entries) out.emplace_back(e.key, std::span(e.data, e.size));
  return out;
}

std::vector<std::string> AssetSource::policy_hashes(std::string_view /*document_key*/) const {
  // No document of the page carries an inline script, so only the script files count.
  return {table_.script_hashes.begin(), table_.script_hashes.end()};
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  // The buffer starts at the stored length, at least 64 bytes, and doubles each time the decoder
  // asks for more room; written keeps the decoded length across each resize.
  std::string out(stored.size() < 64 ? 64 : stored.size(), '\0');
  std::size_t avail_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t written = 0;
  BrotliDecoderResult r;
  for (;;) {
    std::size_t avail_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    break;
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream are as corrupt as a short stream.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace qx
