/*
 * Connects the application's records to the audio library. The four device names are copied
 * between AudioState and AudioDeviceSettings on each call, and the link and radio records are
 * condensed into BridgeConditions. supervise_app_audio runs each frame while bridges are enabled
 * and asks for a redraw timed to the next retry. The operator's switches and device changes save
 * settings or restart a running bridge, and leave failed starts to that supervision.
 */
#include "gui/control/audio_control.hpp"

#include <algorithm>
#include <chrono>

#include "gui/app/settings/settings_store.hpp"

namespace velmora {

AudioDeviceSettings audio_device_settings(const AudioState& audio) {
    AudioDeviceSettings d;
    d.audio_input_device = audio.input_device;
    d.audio_output_device = audio.output_device;
    d.audio_monitor_device = audio.monitor_device;
    d.audio_mic_device = audio.mic_device;
    return d;
}

void set_audio_device_settings(AudioState& audio, const AudioDeviceSettings& devices) {
    audio.input_device = devices.audio_input_device;
    audio.output_device = devices.audio_output_device;
    audio.monitor_device = devices.audio_monitor_device;
    audio.mic_device = devices.audio_mic_device;
}

BridgeConditions bridge_conditions(const AppState& app) {
    BridgeConditions c;
    c.connected = app.link.connected;
    c.radio_alive = app.link.radio_alive;
    c.rx_audio_monitor = app.audio.rx_monitor;
    c.transmitting = app.radio.transmitting;
    c.current_data_mode = app.radio.vfo.selected().data;
    return c;
}

void supervise_app_audio(AppState& app) {
    if (!app.audio.bridges_enabled) return;
    // One time point serves both the supervision and the retry delay below, so the requested wait
    // matches what the supervision saw.
    const auto now = std::chrono::steady_clock::now();
    supervise_audio_bridges(app.audio.bridges, bridge_conditions(app), audio_device_settings(app.audio), {}, now);
    // A bridge waiting to be tried again needs a frame by then, drawn or not.
    if (const auto next = next_bridge_attempt(app.audio.bridges))
        app.redraw->request_in(std::chrono::ceil<std::chrono::milliseconds>(std::max(*next - now, std::chrono::steady_clock::duration{})));
}

void refresh_app_sound_cards(AppState& app) {
    // Without a list_devices function the listing is empty.
    app.audio.listing = app.audio.list_devices ? app.audio.list_devices() : AudioDeviceListing{};
    AudioDeviceSettings devices = audio_device_settings(app.audio);
    // Devices are edited in a copy, written back and saved only when refresh_sound_cards returns
    // true, so an unchanged refresh never writes the store.
    if (refresh_sound_cards(app.audio.listing, app.audio.labels, devices)) {
        set_audio_device_settings(app.audio, devices);
        save_all_settings(app);
    }
}

bool transmit_source_refused(const AppState& app) {
    return transmit_source_is_radio(audio_device_settings(app.audio), app.audio.listing);
}

void set_rx_monitoring(AppState& app, bool on) {
    // The switch is stored and saved before the bridges_enabled check, so the choice persists even
    // while bridges are disabled.
    app.audio.rx_monitor = on;
    save_all_settings(app);
    if (!app.audio.bridges_enabled) return;
    if (on) (void)start_rx_monitor(app.audio.bridges, audio_device_settings(app.audio));
    else stop_rx_monitor(app.audio.bridges);
}

void restart_rx_monitor_after_device_change(AppState& app) {
    // Restarted only when switched on and a monitor already exists, stop before start, so the new
    // device names take effect.
    if (!app.audio.bridges_enabled || !app.audio.rx_monitor || !app.audio.bridges.rx_monitor) return;
    stop_rx_monitor(app.audio.bridges);
    (void)start_rx_monitor(app.audio.bridges, audio_device_settings(app.audio));
}

void restart_tx_bridge_after_device_change(AppState& app) {
    // Restarted only while transmitting with a live transmit bridge.
    if (!app.audio.bridges_enabled || !app.radio.transmitting || !app.audio.bridges.tx_bridge) return;
    stop_tx_bridge(app.audio.bridges);
    (void)start_tx_bridge(app.audio.bridges, audio_device_settings(app.audio));
}

void stop_audio_bridges(AppState& app) {
    stop_rx_monitor(app.audio.bridges);
    stop_tx_bridge(app.audio.bridges);
}

}  // namespace velmora
