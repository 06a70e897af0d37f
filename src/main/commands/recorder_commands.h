/*
 * Declares the recorder command bodies: the file of a recording through RecorderState, the folder
 * that holds recordings, the toggle and pause hotkeys, and the open, sync and action calls of the
 * floating window. File calls take the RecorderState by reference, and window calls take App by
 * value.
 */
#pragma once
// Thin bodies over the recorder: recording files, hotkeys and the floating window.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "main/ipc/arg_readers.h"
#include "platform/result.h"
#include "platform/shell/app.h"
#include "recorder_and_import/recorder/recorder_state.h"

namespace qx::commands {

Result<nlohmann::ordered_json> recorder_start_file(recorder::RecorderState& rec, std::string ext);
Result<std::uint64_t> recorder_write_chunk(recorder::RecorderState& rec, std::string id,
                                           ipc::Bytes bytes);
Result<nlohmann::ordered_json> recorder_finish_file(recorder::RecorderState& rec, std::string id);
// Takes no arguments and returns plain text, so it cannot report a failure.
std::string recorder_get_videos_dir();
// Takes only the Shell, because it just shows the recordings folder.
Status recorder_open_videos_dir(Shell& shell);
Status recorder_set_hotkeys(App app, recorder::RecorderState& rec, std::string toggle_key,
                            std::string pause_key);
Status recorder_set_floating_hud(App app, bool open);
Status recorder_hud_sync(App app, bool recording, bool paused, std::uint64_t elapsed_sec,
                         bool mic_on);
Status recorder_hud_action(App app, std::string action);

}  // namespace qx::commands
