// The application's side of the audio bridges and sound cards: the device
// settings and label lists in app.audio, the bridges' supervision in each
// frame, and the operator's switches (monitoring box, device pickers).
#pragma once

#include "audio/audio_bridge.hpp"
#include "audio/sound_cards.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

// The four stored device names as the audio library takes them, and back.
AudioDeviceSettings audio_device_settings(const AudioState& audio);
void set_audio_device_settings(AudioState& audio, const AudioDeviceSettings& devices);

// The link and radio state that decides which bridge runs.
BridgeConditions bridge_conditions(const AppState& app);

// Frame step: stops and starts both bridges as the conditions ask (receive
// monitor first). Nothing while the bridges are disabled.
void supervise_app_audio(AppState& app);

// Rebuilds the pickers' label lists from the current listing and fills the
// empty device settings with the system defaults, saving all settings when
// one was filled.
void refresh_app_sound_cards(AppState& app);

// The transmit source picked is the radio's own audio (by the listing of
// the last refresh): the transmit bridge refuses it, the window says so.
bool transmit_source_refused(const AppState& app);

// The monitoring check box: saves all settings, then starts the receive
// monitor at once when `on` or stops it. A failed start is left to the
// supervision, which retries and reports it.
void set_rx_monitoring(AppState& app, bool on);

// After a device picker changed a device: restarts the bridge that uses it
// if that bridge runs and its switch is on; the outcome is left to the
// supervision.
void restart_rx_monitor_after_device_change(AppState& app);
void restart_tx_bridge_after_device_change(AppState& app);

// Both bridges stopped (disconnection).
void stop_audio_bridges(AppState& app);

}  // namespace velmora
