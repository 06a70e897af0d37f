/*
 * Writes each answer record as an ordered JSON object. The keys are camel-case forms of the
 * members, set in declaration order so the output keeps that order. Optional members go through
 * optional_json and string vectors become arrays. Nested record lists go through to_json_list,
 * which calls the matching overload here for each element.
 */
#include "db/result_records.h"

#include "db/json_forms.h"

namespace qx::db {

nlohmann::ordered_json to_json(const ModrinthProject& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["projectId"] = r.project_id;
  j["slug"] = r.slug;
  j["title"] = r.title;
  j["description"] = r.description;
  j["iconUrl"] = optional_json(r.icon_url);
  j["downloads"] = r.downloads;
  // String vectors become arrays of strings in their stored order; an empty vector gives an empty
  // array.
  j["categories"] = r.categories;
  j["versions"] = r.versions;
  j["author"] = r.author;
  j["projectType"] = r.project_type;
  return j;
}

nlohmann::ordered_json to_json(const InstalledContentFile& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["fileName"] = r.file_name;
  j["name"] = r.name;
  j["projectId"] = optional_json(r.project_id);
  j["version"] = optional_json(r.version);
  j["enabled"] = r.enabled;
  j["sizeBytes"] = r.size_bytes;
  // sha256 is a plain string here and is always written, unlike the optional digests of the
  // release records.
  j["sha256"] = r.sha256;
  j["kind"] = r.kind;
  j["compatible"] = r.compatible;
  j["warning"] = optional_json(r.warning);
  return j;
}

nlohmann::ordered_json to_json(const ChangeItem& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["category"] = r.category;
  j["text"] = r.text;
  return j;
}

nlohmann::ordered_json to_json(const ReleaseInfo& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["version"] = r.version;
  j["date"] = r.date;
  j["title"] = r.title;
  j["summary"] = r.summary;
  j["platform"] = r.platform;
  j["fileName"] = r.file_name;
  j["downloadUrl"] = r.download_url;
  j["sizeBytes"] = r.size_bytes;
  j["sha256"] = optional_json(r.sha256);
  j["binaryUrl"] = optional_json(r.binary_url);
  j["binarySha256"] = optional_json(r.binary_sha256);
  // The binary size is optional, unlike size_bytes above, so it goes through optional_json while
  // size_bytes is written as a plain number.
  j["binarySizeBytes"] = optional_json(r.binary_size_bytes);
  j["optional"] = r.optional;
  j["mcVersions"] = r.mc_versions;
  // Each change item becomes an object with category first and text second, through the ChangeItem
  // overload.
  j["changes"] = to_json_list(r.changes);
  return j;
}

nlohmann::ordered_json to_json(const UpdateStatus& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // status is a plain string; nothing in this record limits which values it may take.
  j["status"] = r.status;
  j["currentVersion"] = r.current_version;
  j["latestVersion"] = optional_json(r.latest_version);
  j["optional"] = r.optional;
  j["progress"] = optional_json(r.progress);
  j["downloadedBytes"] = optional_json(r.downloaded_bytes);
  j["totalBytes"] = optional_json(r.total_bytes);
  j["releaseDate"] = optional_json(r.release_date);
  j["releaseTitle"] = optional_json(r.release_title);
  j["releaseNotes"] = optional_json(r.release_notes);
  j["downloadUrl"] = optional_json(r.download_url);
  j["fileName"] = optional_json(r.file_name);
  j["sizeBytes"] = optional_json(r.size_bytes);
  j["sha256"] = optional_json(r.sha256);
  j["binaryUrl"] = optional_json(r.binary_url);
  j["binarySha256"] = optional_json(r.binary_sha256);
  j["binarySizeBytes"] = optional_json(r.binary_size_bytes);
  j["changes"] = to_json_list(r.changes);
  // Each release carries its own changes list, so releases nest two levels of to_json_list.
  j["releases"] = to_json_list(r.releases);
  j["updatesPageUrl"] = r.updates_page_url;
  j["downloadPageUrl"] = r.download_page_url;
  j["installerPath"] = optional_json(r.installer_path);
  j["checkedAt"] = optional_json(r.checked_at);
  // An answer with no error still carries the error key, through optional_json.
  j["error"] = optional_json(r.error);
  return j;
}

nlohmann::ordered_json to_json(const ServerStatus& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["address"] = r.address;
  j["online"] = r.online;
  j["playersOnline"] = r.players_online;
  j["playersMax"] = r.players_max;
  j["version"] = optional_json(r.version);
  j["motd"] = optional_json(r.motd);
  j["latencyMs"] = optional_json(r.latency_ms);
  j["icon"] = optional_json(r.icon);
  // checked_at is required here, unlike in UpdateStatus, so every server answer carries it.
  j["checkedAt"] = r.checked_at;
  j["error"] = optional_json(r.error);
  return j;
}

nlohmann::ordered_json to_json(const DetectedImporter& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = r.id;
  j["modName"] = r.mod_name;
  j["label"] = r.label;
  j["targetRelDir"] = r.target_rel_dir;
  j["targetAbsDir"] = r.target_abs_dir;
  j["extensions"] = r.extensions;
  j["fileCount"] = r.file_count;
  return j;
}

nlohmann::ordered_json to_json(const PreflightIssue& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = r.id;
  j["severity"] = r.severity;
  j["title"] = r.title;
  j["message"] = r.message;
  j["suggestions"] = r.suggestions;
  j["fixLabel"] = optional_json(r.fix_label);
  // fixLabel may be absent, while disableFiles is always an array, possibly an empty one.
  j["disableFiles"] = r.disable_files;
  return j;
}

nlohmann::ordered_json to_json(const WorldImportResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["worldName"] = r.world_name;
  j["destination"] = r.destination;
  // The three counts are unsigned 64-bit values, written as JSON numbers.
  j["filesCopied"] = r.files_copied;
  j["totalBytes"] = r.total_bytes;
  j["elapsedMs"] = r.elapsed_ms;
  return j;
}

}  // namespace qx::db
