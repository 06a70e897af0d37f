/*
 * Declares the answer records together with one to_json overload for each. Callers reach the right
 * writer by the argument's type. The list template and the two named wrappers all go through those
 * overloads. Members are snake_case here and camel case in the written keys.
 */
#pragma once
// Typed records that commands answer with. Each is written as one object with
// every key in declared order; an absent value is null, never left out.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qx::db {

struct ModrinthProject {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> icon_url;
  // Counters default to zero and booleans to false, so a record built field by field writes
  // defined values for anything left unset.
  std::uint64_t downloads = 0;
  std::vector<std::string> categories;
  std::vector<std::string> versions;
  std::string author;
  std::string project_type;
};

struct InstalledContentFile {
  std::string file_name;
  std::string name;
  std::optional<std::string> project_id;
  std::optional<std::string> version;
  // enabled and compatible start false, so a file written without setting them reads as disabled
  // and incompatible.
  bool enabled = false;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  std::string kind;
  bool compatible = false;
  std::optional<std::string> warning;
};

// Nested inside ReleaseInfo and UpdateStatus, and written through to_json_list in both.
struct ChangeItem {
  std::string category;
  std::string text;
};

struct ReleaseInfo {
  std::string version;
  std::string date;
  std::string title;
  std::string summary;
  std::string platform;
  std::string file_name;
  std::string download_url;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> sha256;
  std::optional<std::string> binary_url;
  std::optional<std::string> binary_sha256;
  std::optional<std::uint64_t> binary_size_bytes;
  bool optional = false;
  std::vector<std::string> mc_versions;
  std::vector<ChangeItem> changes;
};

struct UpdateStatus {
  std::string status;
  std::string current_version;
  std::optional<std::string> latest_version;
  bool optional = false;
  // An unset progress is written as null rather than as zero, so a reader can tell "no progress"
  // from a value of zero.
  std::optional<std::uint8_t> progress;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> release_date;
  std::optional<std::string> release_title;
  std::optional<std::string> release_notes;
  std::optional<std::string> download_url;
  std::optional<std::string> file_name;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> sha256;
  std::optional<std::string> binary_url;
  std::optional<std::string> binary_sha256;
  std::optional<std::uint64_t> binary_size_bytes;
  std::vector<ChangeItem> changes;
  std::vector<ReleaseInfo> releases;
  std::string updates_page_url;
  std::string download_page_url;
  std::optional<std::string> installer_path;
  std::optional<std::string> checked_at;
  std::optional<std::string> error;
};

struct ServerStatus {
  std::string address;
  bool online = false;
  std::uint32_t players_online = 0;
  std::uint32_t players_max = 0;
  std::optional<std::string> version;
  std::optional<std::string> motd;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> icon;
  std::string checked_at;
  std::optional<std::string> error;
};

struct DetectedImporter {
  std::string id;
  std::string mod_name;
  std::string label;
  std::string target_rel_dir;
  std::string target_abs_dir;
  std::vector<std::string> extensions;
  std::uint64_t file_count = 0;
};

// The id is what the ignore filter in preflight_filter.cpp looks up; the other members are only
// written out.
struct PreflightIssue {
  std::string id;
  std::string severity;
  std::string title;
  std::string message;
  std::vector<std::string> suggestions;
  std::optional<std::string> fix_label;
  std::vector<std::string> disable_files;
};

struct WorldImportResult {
  std::string world_name;
  std::string destination;
  std::uint64_t files_copied = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t elapsed_ms = 0;
};

// These overloads share one name, so to_json_list can call to_json on any element type listed
// here.
nlohmann::ordered_json to_json(const ModrinthProject& r);
nlohmann::ordered_json to_json(const InstalledContentFile& r);
nlohmann::ordered_json to_json(const ChangeItem& r);
nlohmann::ordered_json to_json(const ReleaseInfo& r);
nlohmann::ordered_json to_json(const UpdateStatus& r);
nlohmann::ordered_json to_json(const ServerStatus& r);
nlohmann::ordered_json to_json(const DetectedImporter& r);
nlohmann::ordered_json to_json(const PreflightIssue& r);
nlohmann::ordered_json to_json(const WorldImportResult& r);

// The names other subsystems know these writers by.
inline nlohmann::ordered_json server_status_to_json(const ServerStatus& r) {
  // Gives the same output as to_json; the wrapper only provides a fixed name.
  return to_json(r);
}
// The world import's answer: null when the player cancelled.
inline nlohmann::ordered_json world_import_result_to_json(
    const std::optional<WorldImportResult>& r) {
  // A present result writes the full object; an empty optional gives a JSON null rather than an
  // empty object.
  return r ? to_json(*r) : nlohmann::ordered_json(nullptr);
}

// A list of records as an array in list order.
template <typename T>
nlohmann::ordered_json to_json_list(const std::vector<T>& items) {
  // An empty vector yields an empty array, never null.
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  // to_json is looked up for each element type when the template is instantiated. Any T with an
  // overload in reach works, including the records above, and a T without one fails to compile.
  for (const T& item : items) a.push_back(to_json(item));
  return a;
}

}  // namespace qx::db
