#include "auth/ms_tokens.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "platform/fs.h"

namespace qx::auth {

namespace {

using nlohmann::json;

std::optional<std::int64_t> as_i64(const json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
  }
  return std::nullopt;
}

std::optional<StoredMsTokens> parse_record(const json& v) {
  StoredMsTokens t;
  if (v.is_array()) {
    if (v.size() != 4 || !v[0].is_string() || !v[1].is_string() || !v[2].is_string())
      return std::nullopt;
    const auto exp = as_i64(v[3]);
    if (!exp) return std::nullopt;
    return StoredMsTokens{v[0].get<std::string>(), v[1].get<std::string>(), v[2].get<std::string>(),
                          *exp};
  }
  if (!v.is_object()) return std::nullopt;
  const auto text = [&](const char* key, std::string& out) {
    const auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("ms_access_token", t.ms_access_token) ||
      !text("ms_refresh_token", t.ms_refresh_token) || !text("mc_access_token", t.mc_access_token))
    return std::nullopt;
  const auto it = v.find("expires_at");
  if (it == v.end()) return std::nullopt;
  const auto exp = as_i64(*it);
  if (!exp) return std::nullopt;
  t.expires_at = *exp;
  return t;
}

}  // namespace

std::optional<TokenMap> parse_token_map(std::string_view text) {
  // A record naming one of its keys twice is invalid, while the outer object
  // keeps the later of two members with the same id. The parser itself keeps
  // the last duplicate silently, so duplicates inside records are caught here.
  bool duplicate = false;
  std::vector<std::set<std::string>> keys_by_depth;
  const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      if (static_cast<std::size_t>(depth) >= keys_by_depth.size()) keys_by_depth.resize(depth + 1);
      keys_by_depth[depth].clear();
    } else if (event == json::parse_event_t::key && depth == 2) {
      // depth counts the containers around the key: 1 = outer object, 2 = a record
      const auto& key = parsed.get_ref<const std::string&>();
      const bool known = key == "ms_access_token" || key == "ms_refresh_token" ||
                         key == "mc_access_token" || key == "expires_at";
      if (known && !keys_by_depth[1].insert(key).second) duplicate = true;
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (duplicate || !doc.is_object()) return std::nullopt;
  TokenMap map;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    auto record = parse_record(it.value());
    if (!record) return std::nullopt;
    map[it.key()] = std::move(*record);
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
  try {
    return out.dump();
  } catch (const nlohmann::json::exception& e) {
    return err(e.what());
  }
}

std::optional<StoredMsTokens> MsTokenStore::load_ms_tokens(const std::string& account_id) {
  std::lock_guard lock(mu_);
  auto text = vault_->read();
  if (!text) return std::nullopt;
  auto map = parse_token_map(*text);
  if (!map) return std::nullopt;
  const auto it = map->find(account_id);
  if (it == map->end()) return std::nullopt;
  return it->second;
}

Status MsTokenStore::save_ms_tokens(const std::string& account_id, const StoredMsTokens& tokens) {
  std::lock_guard lock(mu_);
  TokenMap map;
  if (auto text = vault_->read(); text.ok()) {
    if (auto parsed = parse_token_map(*text)) map = std::move(*parsed);
  }
  map[account_id] = tokens;
  const auto text = QX_TRY(write_token_map(map));
  return vault_->write(text);
}

void MsTokenStore::remove_ms_tokens(const std::string& account_id) {
  std::lock_guard lock(mu_);
  auto text = vault_->read();
  if (!text) return;
  auto map = parse_token_map(*text);
  if (!map || map->erase(account_id) == 0) return;
  if (auto out = write_token_map(*map); out.ok()) (void)vault_->write(*out);
}

namespace {

class FileVault final : public TokenVault {
 public:
  explicit FileVault(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Result<std::string> read() override { return fs::read_file(folder_ / "ms_tokens.json"); }
  Status write(const std::string& text) override {
    QX_TRY(fs::create_dirs(folder_.parent_path()));
    QX_TRY(fs::ensure_private_dir(folder_));
    return fs::write_file_atomic(folder_ / "ms_tokens.json", text, 0600);
  }
  std::string describe() const override { return (folder_ / "ms_tokens.json").string(); }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<TokenVault> make_file_vault(std::filesystem::path folder) {
  return std::make_unique<FileVault>(std::move(folder));
}

std::unique_ptr<MsTokenStore> open_ms_token_store(const std::filesystem::path& app_data_dir) {
  if (auto secret = make_secret_service_vault())
    return std::make_unique<MsTokenStore>(std::move(secret));
  return std::make_unique<MsTokenStore>(make_file_vault(app_data_dir));
}

}  // namespace qx::auth
