/*
 * Passes the recorder commands to RecorderState and to the helpers for the recorder window. A
 * recording is a file started with an extension, fed chunks by its id and then finished. The
 * hotkey command turns hotkey events into events emitted through the app's shell.
 */
#include "main/commands/recorder_commands.h"

#include "main/commands/open_commands.h"
#include "platform/error_texts.h"
#include "recorder_and_import/recorder/hotkeys.h"
#include "recorder_and_import/recorder/recorder_hud.h"

namespace qx::commands {

Result<nlohmann::ordered_json> recorder_start_file(recorder::RecorderState& rec, std::string ext) {
  return rec.start_file(ext);
}

Result<std::uint64_t> recorder_write_chunk(recorder::RecorderState& rec, std::string id,
                                           ipc::Bytes bytes) {
  // The payload goes in as pointer and length, and stays valid for the call because bytes is owned
  // by this frame.
  return rec.write_chunk(id, bytes.data(), bytes.size());
}

Result<nlohmann::ordered_json> recorder_finish_file(recorder::RecorderState& rec, std::string id) {
  return rec.finish_file(id);
}

std::string recorder_get_videos_dir() {
  // Returns the folder as text; nothing creates or checks the folder here.
  return path_text(recorder::recordings_dir());
}

Status recorder_open_videos_dir(Shell& shell) {
  // Calls show_folder, not open_folder, so the folder is neither created nor checked to be
  // absolute first.
  return show_folder(shell, recorder::recordings_dir().string());
}

Status recorder_set_hotkeys(App app, recorder::RecorderState& rec, std::string toggle_key,
                            std::string pause_key) {
  return recorder::set_hotkeys(rec, toggle_key, pause_key,
                               [app](const std::string& event, nlohmann::ordered_json payload) {
                                 app.shell().emit(event, std::move(payload));
                               });
}

Status recorder_set_floating_hud(App app, bool open) {
  return recorder::open_recorder_hud(app, open);
}

Status recorder_hud_sync(App app, bool recording, bool paused, std::uint64_t elapsed_sec,
                         bool mic_on) {
  return recorder::hud_sync(app, recording, paused, elapsed_sec, mic_on);
}

Status recorder_hud_action(App app, std::string action) {
  return recorder::hud_action(app, action);
}

}  // namespace qx::commands
