#pragma once
// The Microsoft and Minecraft tokens of each signed-in account, kept outside the
// store: in the desktop's Secret Service when one answers, otherwise in
// "ms_tokens.json" (owner-only) in the application-data folder. Either way the
// stored text is one JSON object mapping account ids to token records.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/result.h"

namespace qx::auth {

struct StoredMsTokens {
  std::string ms_access_token;
  std::string ms_refresh_token;
  std::string mc_access_token;
  std::int64_t expires_at = 0;
  bool operator==(const StoredMsTokens&) const = default;
};

using TokenMap = std::map<std::string, StoredMsTokens>;

// The stored text's bound (json::within_own_file_bound): an account's tokens
// take a few kilobytes, so 1 MiB holds those of hundreds of accounts, and
// reading it takes at most 17 MiB for its tree.
inline constexpr std::uint64_t kTokenTextCap = 1ull << 20;

// Reads the stored text; nothing when any record is invalid (see the .cpp) or
// the text is past its bound.
std::optional<TokenMap> parse_token_map(std::string_view text);
// Compact JSON, each record's members in declared order; refused past the
// bound, which the next read would refuse.
Result<std::string> write_token_map(const TokenMap& map);

// What a vault holds: nothing, the stored text, or something no token text
// can be read from (a file past kTokenTextCap, something in the file's place
// that is no file, a file the player may not open).
struct VaultText {
  std::optional<std::string> text;
  bool unusable = false;
};

// Where the token text lives.
class TokenVault {
 public:
  virtual ~TokenVault() = default;
  // What is stored; an error only when it could not be read this time (EIO,
  // EINTR, EAGAIN, EMFILE, ENFILE, ENOMEM, the keyring's failure), which says
  // nothing of the tokens.
  virtual Result<VaultText> read() = 0;
  virtual Status write(const std::string& text) = 0;
  // Keeps what is stored under another name, so that the next write does not
  // replace tokens that could not be read. Nothing stored is nothing to do.
  virtual Status set_aside() = 0;
  virtual std::string describe() const = 0;
};

// "ms_tokens.json" in `folder` (created 0700), written owner-only through a
// flushed temporary file and a rename; set aside as
// "ms_tokens.json.corrupt-<Unix milliseconds>", or else failing with what the
// player can do to clear the way.
std::unique_ptr<TokenVault> make_file_vault(std::filesystem::path folder);
// The Secret Service; nothing when no service answers on the session bus.
std::unique_ptr<TokenVault> make_secret_service_vault();

// The three token operations. One lock covers each read-modify-write so that
// concurrent saves and removals never drop each other's entries. A save over
// stored tokens that were read and fail the reading rules, or are unusable,
// sets them aside first and fails when that fails: it never replaces them
// silently. A save that could not read them fails and moves nothing.
//
// A store made with an opener chooses its vault at the first operation (or
// `vault()`), on the calling thread: finding the Secret Service talks to the
// desktop bus, which may take seconds, so start-up never does it itself.
class MsTokenStore {
 public:
  using VaultOpener = std::function<std::unique_ptr<TokenVault>()>;

  explicit MsTokenStore(std::unique_ptr<TokenVault> vault) : vault_(std::move(vault)) {}
  explicit MsTokenStore(VaultOpener open_vault) : open_vault_(std::move(open_vault)) {}

  std::optional<StoredMsTokens> load_ms_tokens(const std::string& account_id);
  Status save_ms_tokens(const std::string& account_id, const StoredMsTokens& tokens);
  void remove_ms_tokens(const std::string& account_id);

  // The vault, chosen now when it was not yet.
  const TokenVault& vault();

 private:
  TokenVault& opened();  // with `mu_` held

  std::mutex mu_;
  VaultOpener open_vault_;
  std::unique_ptr<TokenVault> vault_;
};

// The Secret Service when it answers, else the file in `app_data_dir`; chosen
// at the store's first use.
std::unique_ptr<MsTokenStore> open_ms_token_store(const std::filesystem::path& app_data_dir);

}  // namespace qx::auth
