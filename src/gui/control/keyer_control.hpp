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

// The upload button. The chooser runs on the dialog thread (the platform's
// modal dialog by default, app.keyer.choose_audio_file when set), so that
// the frames go on, and the loop can end a transmission, while it is open.
// There too the chosen file (nothing: cancelled) is copied into
// data_dir / samples (created if needed, an older copy replaced) and
// measured; the result comes back through the inbox, and the slot selected
// at the click then names it as samples/<name>, takes the measured length as
// tx_duration when the decoder gives one, and all settings are saved. A
// failed copy does nothing further, silently. Ignored while a chooser is
// already open (keyer.upload_pending).
using AudioFileChooser = std::function<std::optional<std::filesystem::path>()>;
void upload_audio_file(AppState& app);

// The upload's file work, on any thread: the copy into data_dir / samples
// and the measure. Nothing when the copy fails or the name is not text.
struct ImportedAudio {
    std::string audio_path;  // samples/<name>
    std::optional<float> seconds;
};
std::optional<ImportedAudio> import_audio_file(const std::filesystem::path& data_dir, const std::filesystem::path& chosen);

// The buttons that open a dialog or read a whole file (upload, measure) are
// not offered while the loop runs, nor the upload while its chooser is open.
bool keyer_upload_available(const AppState& app);
bool keyer_measure_available(const AppState& app);

// The measure button: the selected slot's tx_duration becomes its file's
// playing time (saved); a file that does not open shows
// status_error_file_not_found; one whose length is unknown changes nothing.
void calculate_duration(AppState& app);

}  // namespace velmora
