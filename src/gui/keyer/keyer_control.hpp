// The beacon keyer bound to the application: the loop's ports on the radio
// record and radio control, the frame step, and the operator's actions of
// the keyer window (start, stop, slot choice, output device, upload and
// measure of a message file).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "gui/app/app_state.hpp"
#include "platform/ui.hpp"

namespace velmora {

// Frame step 6: keyer_step on the application's record.
void advance_keyer(AppState& app);

// The start/stop button.
void start_keyer_loop(AppState& app);
void stop_keyer_loop(AppState& app);

// A click on a slot of the list: ignored while the loop runs; otherwise the
// slot becomes the selected one and the error line is cleared.
void select_keyer_slot(AppState& app, size_t index);

// resolve_keyer_target on the devices present now: the routing status.
void refresh_keyer_routing(AppState& app);

// The sound-card drop-down: stores the choice; a new value is resolved
// again and all settings are saved.
void choose_keyer_device(AppState& app, const std::string& device);

// The upload dialog's filters: "Audio MP3" for mp3 first, then the other
// formats the decoder reads.
std::span<const platform::FileFilter> audio_file_filters();

// The upload button: the file chosen by `choose` (nothing: cancelled) is
// copied into data_dir / samples (created if needed, an older copy
// replaced); the selected slot then names it as samples/<name>, takes its
// measured length as tx_duration when the decoder gives one, and all
// settings are saved. A failed copy does nothing further, silently.
using AudioFileChooser = std::function<std::optional<std::filesystem::path>()>;
void upload_audio_file(AppState& app, const AudioFileChooser& choose);

// The measure button: the selected slot's tx_duration becomes its file's
// playing time (saved); a file that does not open shows
// status_error_file_not_found; one whose length is unknown changes nothing.
void calculate_duration(AppState& app);

}  // namespace velmora
