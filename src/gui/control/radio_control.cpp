#include "gui/control/radio_control.hpp"

#include <algorithm>

#include "comm/commands.hpp"
#include "gui/control/stations.hpp"

namespace velmora {

bool send_to_radio(AppState& app, const RadioCommand& command, SendGuard guard) {
    if (!app.link.connected || !app.link.command_tx) return false;
    if (guard == SendGuard::RadioAnswered && !app.link.radio_alive) return false;
    return app.link.command_tx->send(command);
}

void note_local_change(AppState& app) {
    app.radio.last_local_change = Clock::now();
    // The link sends only readings that changed: the radio's next word on
    // what the operator just changed must reach the record even if it
    // repeats the last one (the radio refused the change).
    if (app.link.resync) app.link.resync->store(true);
}

uint64_t clamp_frequency(RadioModel model, uint64_t hz) {
    const size_t index = static_cast<size_t>(model);
    const ModelInfo& m = index < kModels.size() ? kModels[index] : kModels[0];
    return std::clamp(hz, m.min_hz, m.max_hz);
}

void set_frequency_local(AppState& app, uint64_t hz) {
    const uint64_t frequency = clamp_frequency(app.config.selected_radio, hz);
    VfoSettings& vfo = app.radio.vfo.selected();
    if (frequency == vfo.frequency) return;
    vfo.frequency = frequency;
    note_local_change(app);
    refresh_station_lookups(app);
}

namespace {
void send_mode_and_data(AppState& app) {
    const VfoSettings& vfo = app.radio.vfo.selected();
    send_to_radio(app, RadioCommand::set_mode(vfo.mode, vfo.filter), SendGuard::RadioAnswered);
    send_to_radio(app, RadioCommand::with_flag(CommandKind::SetDataMode, vfo.data), SendGuard::RadioAnswered);
}

// set_frequency_local refreshes the look-ups when the frequency moves; the
// operations below owe one refresh in any case (a new search text, or a
// mode change at the same frequency).
void set_frequency_then_refresh(AppState& app, uint64_t hz) {
    const uint64_t before = app.radio.vfo.selected().frequency;
    set_frequency_local(app, hz);
    if (app.radio.vfo.selected().frequency == before) refresh_station_lookups(app);
}
}  // namespace

void recall_memory(AppState& app, uint64_t hz, Mode mode, bool data, uint8_t filter, uint8_t preamp) {
    VfoSettings& vfo = app.radio.vfo.selected();
    vfo.mode = mode;
    vfo.filter = filter;
    vfo.data = data;
    app.radio.preamp = preamp;
    note_local_change(app);
    // The memory's frequency is limited like every other tuning: a memory
    // above an HF radio's range must not show a frequency the radio refuses.
    const uint64_t frequency = clamp_frequency(app.config.selected_radio, hz);
    app.radio.radio_frequency_of(app.radio.vfo.active) = frequency;
    if (send_to_radio(app, RadioCommand::set_frequency(frequency), SendGuard::RadioAnswered)) {
        app.radio.last_frequency_sent_at = Clock::now();
        send_to_radio(app, RadioCommand::set_mode(mode, filter), SendGuard::RadioAnswered);
        send_to_radio(app, RadioCommand::with_flag(CommandKind::SetDataMode, data), SendGuard::RadioAnswered);
        send_to_radio(app, RadioCommand::with_value(CommandKind::SetPreamp, preamp), SendGuard::RadioAnswered);
    }
    set_frequency_then_refresh(app, frequency);
}

void tune_band(AppState& app, uint64_t hz, Mode mode) {
    VfoSettings& vfo = app.radio.vfo.selected();
    vfo.mode = mode;
    note_local_change(app);
    const uint64_t frequency = clamp_frequency(app.config.selected_radio, hz);
    app.radio.radio_frequency_of(app.radio.vfo.active) = hz;
    if (send_to_radio(app, RadioCommand::set_frequency(frequency), SendGuard::RadioAnswered)) {
        app.radio.last_frequency_sent_at = Clock::now();
        send_to_radio(app, RadioCommand::set_mode(mode, vfo.filter), SendGuard::RadioAnswered);
        send_to_radio(app, RadioCommand::with_flag(CommandKind::SetDataMode, vfo.data), SendGuard::RadioAnswered);
    }
    set_frequency_then_refresh(app, frequency);
}

bool frequency_unsent(const AppState& app) {
    const DualVfo& v = app.radio.vfo;
    return v.selected().frequency != app.radio.radio_frequency_of(v.active);
}

void send_selected_frequency(AppState& app, Clock::time_point now) {
    if (!frequency_unsent(app)) return;
    const uint64_t hz = app.radio.vfo.selected().frequency;
    if (!send_to_radio(app, RadioCommand::set_frequency(hz), SendGuard::RadioAnswered)) return;
    app.radio.radio_frequency_of(app.radio.vfo.active) = hz;
    app.radio.last_frequency_sent_at = now;
}

void set_unselected_frequency(AppState& app, uint64_t hz) {
    const Vfo other = DualVfo::other(app.radio.vfo.active);
    note_local_change(app);
    app.radio.vfo.of(other).frequency = clamp_frequency(app.config.selected_radio, hz);
    const auto commands = unselected_frequency_commands(app.config.selected_radio, app.radio.vfo.active,
                                                        app.radio.vfo.of(other).frequency);
    bool sent = true;
    for (const auto& c : commands) sent &= send_to_radio(app, c, SendGuard::RadioAnswered);
    if (sent) app.radio.radio_frequency_of(other) = app.radio.vfo.of(other).frequency;
}

void set_unselected_mode(AppState& app, Mode mode, uint8_t filter, bool data) {
    VfoSettings& vfo = app.radio.vfo.unselected();
    note_local_change(app);
    vfo.mode = mode;
    vfo.filter = filter;
    vfo.data = data;
    const auto commands =
        unselected_mode_commands(app.config.selected_radio, app.radio.vfo.active, mode, filter, data);
    for (const auto& c : commands) send_to_radio(app, c, SendGuard::RadioAnswered);
    // Selected for the change: the link reads the data flag and filter of
    // the radio's mode reports from the last ones it sent, which were the
    // other VFO's. The selected VFO's own are stated again.
    if (commands.size() > 1) send_mode_and_data(app);
}

void select_vfo_local(AppState& app, Vfo vfo) {
    note_local_change(app);
    // A frequency the coalesced sending has not sent yet belongs to the VFO
    // being left: after the selection it would go to the other one, or not
    // at all (a client's "V VFOB, F x, V VFOA" within one frame).
    send_selected_frequency(app, Clock::now());
    app.radio.vfo.active = vfo;
    send_to_radio(app, RadioCommand::select_vfo(vfo), SendGuard::RadioAnswered);
}

void swap_vfo(AppState& app) {
    note_local_change(app);
    send_selected_frequency(app, Clock::now());
    app.radio.vfo.active = DualVfo::other(app.radio.vfo.active);
    send_to_radio(app, RadioCommand::plain(CommandKind::SwapVfo), SendGuard::RadioAnswered);
}

void equalize_vfo(AppState& app) {
    note_local_change(app);
    app.radio.vfo.unselected() = app.radio.vfo.selected();
    send_to_radio(app, RadioCommand::plain(CommandKind::EqualizeVfo), SendGuard::RadioAnswered);
}

void toggle_split(AppState& app) {
    note_local_change(app);
    app.radio.split_active = !app.radio.split_active;
    send_to_radio(app, RadioCommand::with_flag(CommandKind::SetSplit, app.radio.split_active), SendGuard::RadioAnswered);
}


void choose_mode(AppState& app, Mode mode) {
    note_local_change(app);
    app.radio.vfo.selected().mode = mode;
    send_mode_and_data(app);
}

void choose_filter(AppState& app, uint8_t filter) {
    note_local_change(app);
    app.radio.vfo.selected().filter = filter;
    send_mode_and_data(app);
}

void toggle_data_mode(AppState& app) {
    note_local_change(app);
    VfoSettings& vfo = app.radio.vfo.selected();
    vfo.data = !vfo.data;
    send_to_radio(app, RadioCommand::with_flag(CommandKind::SetDataMode, vfo.data), SendGuard::RadioAnswered);
}

void set_transmit(AppState& app, bool on) {
    if (on && !(app.link.connected && app.link.radio_alive)) return;
    note_local_change(app);
    app.radio.transmitting = on;
    send_to_radio(app, RadioCommand::with_flag(CommandKind::SetPtt, on), SendGuard::RadioAnswered);
}

void set_radio_level(AppState& app, uint8_t& field, uint8_t value, CommandKind kind) {
    note_local_change(app);
    field = value;
    send_to_radio(app, RadioCommand::with_value(kind, value), SendGuard::RadioAnswered);
}

void toggle_radio_switch(AppState& app, bool& field, CommandKind kind) {
    note_local_change(app);
    field = !field;
    send_to_radio(app, RadioCommand::with_flag(kind, field), SendGuard::RadioAnswered);
}

}  // namespace velmora
