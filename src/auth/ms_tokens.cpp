#include "auth/ms_tokens.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "platform/error_texts.h"
#include "platform/fs.h"
#include "platform/json/decode.h"
#include "platform/time.h"

namespace qx::auth {

namespace {

// A record names each member at most once (any repeat makes it invalid) or
// lists all four in order; members it does not know are skipped.
Result<StoredMsTokens> read_token_record(const json::Node& n) {
  using namespace qx::json;
  StoredMsTokens t;
  const std::array fields{
      required("ms_access_token", t.ms_access_token, read_string),
      required("ms_refresh_token", t.ms_refresh_token, read_string),
      required("mc_access_token", t.mc_access_token, read_string),
      required("expires_at", t.expires_at, read_i64),
  };
  QX_TRY(read_struct(n, "StoredMsTokens", fields));
  return t;
}

}  // namespace

std::optional<TokenMap> parse_token_map(std::string_view text) {
  if (!json::within_own_file_bound(text, kTokenTextCap)) return std::nullopt;
  const auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  TokenMap map;
  // Members in document order, so a repeated id keeps its later record.
  for (const auto& [id, value] : doc->members) {
    auto record = read_token_record(value);
    if (!record) return std::nullopt;
    map[id] = std::move(*record);
  }
  return map;
}

Result<std::string> write_token_map(const TokenMap& map) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [id, t] : map) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["ms_access_token"] = t.ms_access_token;
    record["ms_refresh_token"] = t.ms_refresh_token;
    record["mc_access_token"] = t.mc_access_token;
    record["expires_at"] = t.expires_at;
    out[id] = std::move(record);
  }
  std::string text;
  try {
    text = out.dump();
  } catch (const nlohmann::json::exception& e) {
    return err(e.what());
  }
  if (!json::within_own_file_bound(text, kTokenTextCap))
    return err("The tokens are not saved: they would be larger than " +
               std::to_string(kTokenTextCap >> 20) + " MiB.");
  return text;
}

TokenVault& MsTokenStore::opened() {
  if (!vault_) vault_ = open_vault_();
  return *vault_;
}

const TokenVault& MsTokenStore::vault() {
  std::lock_guard lock(mu_);
  return opened();
}

std::optional<StoredMsTokens> MsTokenStore::load_ms_tokens(const std::string& account_id) {
  std::lock_guard lock(mu_);
  auto stored = opened().read();
  if (!stored || !stored->text) return std::nullopt;
  auto map = parse_token_map(*stored->text);
  if (!map) return std::nullopt;
  const auto it = map->find(account_id);
  if (it == map->end()) return std::nullopt;
  return it->second;
}

Status MsTokenStore::save_ms_tokens(const std::string& account_id, const StoredMsTokens& tokens) {
  std::lock_guard lock(mu_);
  TokenVault& vault = opened();
  const auto stored = vault.read();
  // A passing failure (EIO, EMFILE) of tokens that may well be valid.
  if (!stored)
    return err("The stored tokens (" + vault.describe() +
               ") could not be read: " + stored.message());
  TokenMap map;
  std::optional<TokenMap> parsed;
  if (stored->text) parsed = parse_token_map(*stored->text);
  if (parsed) {
    map = std::move(*parsed);
  } else if (stored->text || stored->unusable) {
    // Other accounts' tokens may be in there: kept aside, never written over.
    if (const Status aside = vault.set_aside(); !aside)
      return err("The stored tokens (" + vault.describe() +
                 ") cannot be read and could not be set aside: " + aside.message());
  }
  map[account_id] = tokens;
  const auto out = QX_TRY(write_token_map(map));
  return vault.write(out);
}

void MsTokenStore::remove_ms_tokens(const std::string& account_id) {
  std::lock_guard lock(mu_);
  auto stored = opened().read();
  if (!stored || !stored->text) return;
  auto map = parse_token_map(*stored->text);
  if (!map || map->erase(account_id) == 0) return;
  if (auto out = write_token_map(*map); out.ok()) (void)opened().write(*out);
}

namespace {

// Whether a failure to look at the file may pass by itself (a disk that
// failed once, no descriptor or memory left): it says nothing of the tokens.
bool may_pass(int code) {
  switch (code) {
    case EIO:
    case EINTR:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

// A failure that may pass fails this read and moves nothing. Any other
// (EACCES, EPERM: a file left to root by a run under sudo) will fail every
// read: the file is as unusable as a damaged one, and a save sets it aside.
Result<VaultText> refused(int code) {
  if (may_pass(code)) return os_error(code);
  return VaultText{std::nullopt, true};
}

class FileVault final : public TokenVault {
 public:
  explicit FileVault(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // A file past the bound is read no further than it.
  Result<VaultText> read() override {
    const std::filesystem::path file = path();
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
      if (errno == ENOENT) return VaultText{};
      return refused(errno);
    }
    // What stands there stays as it is until the next look: a link that leads
    // nowhere or to something that is no file, a folder, a FIFO.
    auto opened = fs::open_regular_file(file, fs::SourceLinks::Follow);
    if (!opened) {
      const IoError& e = opened.error();
      if (e.is_os()) return refused(e.os_code());
      return VaultText{std::nullopt, true};
    }
    if (::fstat(opened->get(), &st) != 0) return refused(errno);
    if (static_cast<std::uint64_t>(st.st_size) > kTokenTextCap)
      return VaultText{std::nullopt, true};
    // Grown past the bound since: a failure of this read, which moves nothing.
    return VaultText{QX_TRY(fs::read_file_capped(file, kTokenTextCap)), false};
  }
  Status set_aside() override {
    auto aside = fs::set_aside(path(), time::now_unix_millis());
    if (aside) return ok();
    // The folder is not ours to change (a run under sudo leaves the folder
    // and the file to root), or the file cannot be moved at all: only the
    // player can clear the way.
    std::string said = aside.message();
    if (!said.ends_with('.')) said += '.';
    return err(said +
               " Remove the file, or make it and its folder yours again (a run under sudo "
               "leaves them to root), then try again.");
  }
  Status write(const std::string& text) override {
    QX_TRY(fs::create_dirs(folder_.parent_path()));
    QX_TRY(fs::ensure_private_dir(folder_));
    return fs::write_file_atomic(path(), text, 0600);
  }
  std::string describe() const override { return path().string(); }

 private:
  std::filesystem::path path() const { return folder_ / "ms_tokens.json"; }

  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<TokenVault> make_file_vault(std::filesystem::path folder) {
  return std::make_unique<FileVault>(std::move(folder));
}

std::unique_ptr<MsTokenStore> open_ms_token_store(const std::filesystem::path& app_data_dir) {
  return std::make_unique<MsTokenStore>([app_data_dir]() -> std::unique_ptr<TokenVault> {
    if (auto secret = make_secret_service_vault()) return secret;
    return make_file_vault(app_data_dir);
  });
}

}  // namespace qx::auth
