#pragma once
// Keys of the store's key/value map that several subsystems share.

namespace qx::db::kv {

inline constexpr const char* kSettings = "settings";
inline constexpr const char* kActiveAccountId = "active_account_id";
inline constexpr const char* kActiveProfileId = "active_profile_id";
inline constexpr const char* kSeeded26_3 = "seeded_26_3";
inline constexpr const char* kTelemetryClientId = "telemetry_client_id";
inline constexpr const char* kTelemetryPending = "telemetry_pending";
inline constexpr const char* kDiscordRpcAppId = "discord_rpc_app_id";
// Followed by a warning id; "1" ignores the warning.
inline constexpr const char* kPreflightIgnorePrefix = "preflight_ignore_";

}  // namespace qx::db::kv
