/*
 * Moves state between the GUI and the radio link. Commands go out through the app's command
 * channel, and events from the event channel are stored into AppState. drain_events runs once per
 * read of the channel. The first event that arrives while radio_alive is false marks the radio
 * alive and re-sends the whole local state as state_push_commands. After that, operator-type
 * readings are held back until the push has gone through. apply_event stores one event and reports
 * whether anything changed, so a redraw is requested only on change. flush_frequency sends the
 * tuned frequency at a limited rate.
 */
#include "gui/view/radio_events.hpp"

#include <algorithm>

#include "comm/civ.hpp"
#include "comm/link.hpp"

namespace velmora {

namespace {

using K = CommandKind;
using E = EventKind;

// Must equal the number of commands state_push_commands builds (30), because the on-wire time
// below is counted from it.
constexpr int kStatePushLength = 30;
// How long the state push takes to reach the radio: one command per spacing,
// plus the pauses inside SetScope and SetSpan.
constexpr std::chrono::milliseconds kStatePushOnWire =
    link_timing::kCommandSpacing * kStatePushLength + std::chrono::milliseconds(20 + 25);

// The value is converted before the comparison, and the result is false when the field already
// holds it. Callers OR these results into one change flag.
template <class T, class V>
bool store(T& field, V value) {
    const T v = static_cast<T>(value);
    if (field == v) return false;
    field = v;
    return true;
}

// Readings are clamped into a byte: an event value of 300 is stored as 255.
uint8_t level(const RadioEvent& e) { return static_cast<uint8_t>(std::min<uint64_t>(e.value, 255)); }

uint8_t* level_field(AppState& app, EventKind kind) {
    switch (kind) {
        case E::AfGain: return &app.af_gain;
        case E::RfGain: return &app.rf_gain;
        case E::Squelch: return &app.squelch;
        case E::RfPower: return &app.rf_power;
        case E::MicGain: return &app.mic_gain;
        case E::CompLevel: return &app.comp_level;
        case E::MonitorLevel: return &app.monitor_level;
        case E::NoiseBlankerLevel: return &app.noise_blanker_level;
        case E::NoiseReductionLevel: return &app.noise_reduction_level;
        case E::UsbRxLevel: return &app.usb_rx_level;
        case E::UsbTxLevel: return &app.usb_tx_level;
        case E::Preamp: return &app.preamp;
        case E::Agc: return &app.agc;
        default: return nullptr;
    }
}

bool* switch_field(AppState& app, EventKind kind) {
    switch (kind) {
        case E::Split: return &app.split_active;
        case E::Transmitting: return &app.transmitting;
        case E::Attenuator: return &app.attenuator;
        case E::Tuner: return &app.tuner;
        case E::NoiseBlanker: return &app.noise_blanker;
        case E::NoiseReduction: return &app.noise_reduction;
        default: return nullptr;
    }
}

// SquelchStatus and any unlisted sub-code give null, and apply_event then reports no change.
uint8_t* meter_field(AppState& app, uint8_t sub) {
    switch (static_cast<civ::MeterSub>(sub)) {
        case civ::MeterSub::S: return &app.s_meter;
        case civ::MeterSub::Po: return &app.po_meter;
        case civ::MeterSub::Swr: return &app.swr_meter;
        case civ::MeterSub::Alc: return &app.alc_meter;
        case civ::MeterSub::Comp: return &app.comp_meter;
        case civ::MeterSub::SquelchStatus: return nullptr;  // not shown
    }
    return nullptr;
}

// The current copy follows the active VFO.
bool load_active_vfo(AppState& app) {
    const bool b = app.active_vfo == Vfo::B;
    bool changed = store(app.current_frequency, b ? app.frequency_b : app.frequency_a);
    changed |= store(app.current_mode, b ? app.mode_b : app.mode_a);
    changed |= store(app.current_filter, b ? app.filter_b : app.filter_a);
    changed |= store(app.current_data_mode, b ? app.is_data_mode_b : app.is_data_mode_a);
    return changed;
}

// The sweep handling proper belongs to the scope; until then the sweep is
// kept as the last trace and as the newest waterfall row.
bool take_sweep(AppState& app, const ScopeFrame& sweep) {
    app.last_sweep = sweep;
    auto& rows = app.waterfall_history;
    // With a height of 3 and 3 rows kept, the rows are cut to 2 and the new sweep goes in front,
    // so row 0 is the newest. A height of 0 keeps no rows but still reports a change.
    const size_t cap = static_cast<size_t>(app.scope_waterfall_height);
    if (cap == 0) {
        rows.clear();
        return true;
    }
    if (rows.size() >= cap) rows.resize(cap - 1);
    rows.insert(rows.begin(), sweep);
    return true;
}

}  // namespace

bool send_command(AppState& app, const RadioCommand& command) {
    // Without a connection or a command channel nothing is sent and false is returned; otherwise
    // the channel's own result is returned.
    if (!app.connected || !app.command_tx) return false;
    return app.command_tx->send(command);
}

void flush_frequency(AppState& app, Clock::time_point now) {
    if (!app.connected || !app.radio_alive || app.current_frequency == app.last_sent_frequency) return;
    if (now - app.last_frequency_sent_at < kFrequencySendInterval) {
        // Too soon after the last send. A later redraw is requested so a following frame retries,
        // and it sends whatever frequency is current by then.
        app.redraw->request_in(kFrequencyRetryRedraw);
        return;
    }
    send_command(app, RadioCommand::set_frequency(app.current_frequency));
    app.last_sent_frequency = app.current_frequency;
    app.last_frequency_sent_at = now;
}

std::vector<RadioCommand> state_push_commands(const AppState& app) {
    const auto value = RadioCommand::with_value;
    const auto flag = RadioCommand::with_flag;
    // Each VFO is selected before its frequency, mode and data mode are set. The active VFO is
    // then selected again, so the radio ends on it before the remaining settings.
    std::vector<RadioCommand> push = {
        RadioCommand::select_vfo(Vfo::A),
        RadioCommand::set_frequency(app.frequency_a),
        RadioCommand::set_mode(app.mode_a, app.filter_a),
        flag(K::SetDataMode, app.is_data_mode_a),
        RadioCommand::select_vfo(Vfo::B),
        RadioCommand::set_frequency(app.frequency_b),
        RadioCommand::set_mode(app.mode_b, app.filter_b),
        flag(K::SetDataMode, app.is_data_mode_b),
        RadioCommand::select_vfo(app.active_vfo),
        flag(K::SetSplit, app.split_active),
        value(K::SetAfGain, app.af_gain),
        value(K::SetRfGain, app.rf_gain),
        value(K::SetSquelch, app.squelch),
        value(K::SetMicGain, app.mic_gain),
        value(K::SetRfPower, app.rf_power),
        value(K::SetCompLevel, app.comp_level),
        value(K::SetMonitorLevel, app.monitor_level),
        value(K::SetPreamp, app.preamp),
        flag(K::SetAttenuator, app.attenuator),
        value(K::SetAgc, app.agc),
        flag(K::SetTuner, app.tuner),
        flag(K::SetNoiseBlanker, app.noise_blanker),
        flag(K::SetNoiseReduction, app.noise_reduction),
        value(K::SetNoiseBlankerLevel, app.noise_blanker_level),
        value(K::SetNoiseReductionLevel, app.noise_reduction_level),
        flag(K::SetScope, app.scope_streaming),
        value(K::SetSpan, app.scope_span),
        value(K::SetUsbRxLevel, app.usb_rx_level),
        value(K::SetUsbTxLevel, app.usb_tx_level),
        flag(K::SetPtt, app.transmitting),
    };
    return push;
}

bool apply_event(AppState& app, const RadioEvent& e, Clock::time_point now) {
    // Readings of what the operator also changes wait out the guard; meters
    // and sweeps are never the operator's.
    const bool unguarded = e.kind == E::Meter || e.kind == E::ScopeData || e.kind == E::LinkError;
    // last_local_change can lie in the future (see drain_events). The difference is then negative,
    // and guarded events are dropped as well.
    if (!unguarded && now - app.last_local_change < kLocalChangeGuard) return false;

    switch (e.kind) {
        case E::Frequency: {
            uint64_t& vfo = app.active_vfo == Vfo::B ? app.frequency_b : app.frequency_a;
            const bool changed = store(vfo, e.value);
            // store on the current frequency runs first, so short-circuiting can never skip it.
            // The same order keeps load_active_vfo running in the ActiveVfo case.
            return store(app.current_frequency, e.value) || changed;
        }
        case E::Mode: {
            const bool b = app.active_vfo == Vfo::B;
            bool changed = store(b ? app.mode_b : app.mode_a, e.mode);
            changed |= store(b ? app.filter_b : app.filter_a, e.filter);
            changed |= store(b ? app.is_data_mode_b : app.is_data_mode_a, e.on);
            changed |= store(app.current_mode, e.mode);
            changed |= store(app.current_filter, e.filter);
            changed |= store(app.current_data_mode, e.on);
            return changed;
        }
        case E::ActiveVfo: {
            const bool changed = store(app.active_vfo, e.on ? Vfo::B : Vfo::A);
            return load_active_vfo(app) || changed;
        }
        case E::Meter: {
            uint8_t* field = meter_field(app, e.sub);
            return field != nullptr && store(*field, level(e));
        }
        // Clamped to UINT32_MAX before narrowing, so a larger value does not wrap.
        case E::ScopeSpan: return store(app.scope_span, static_cast<uint32_t>(std::min<uint64_t>(e.value, UINT32_MAX)));
        case E::ScopeData: return take_sweep(app, e.scope);
        case E::LinkError: return false;
        default: break;
    }
    // Remaining kinds are looked up first as byte levels, then as switches. Kinds in neither table
    // change nothing.
    if (uint8_t* field = level_field(app, e.kind)) return store(*field, level(e));
    if (bool* field = switch_field(app, e.kind)) return store(*field, e.on);
    return false;
}

DrainResult drain_events(AppState& app, Clock::time_point now) {
    DrainResult result;
    if (!app.event_rx) return result;
    const uint64_t frequency_before = app.current_frequency;
    while (auto event = app.event_rx->try_recv()) {
        if (event->kind == E::LinkError) {
            // Only the batch's last link-error text is kept, and link errors never mark the radio
            // alive.
            result.link_error = std::move(event->text);
            continue;
        }
        if (!app.radio_alive) {
            app.radio_alive = true;
            app.reconnect_budget = 0;
            for (const auto& command : state_push_commands(app)) send_command(app, command);
            // The push is the program's own change of everything the radio
            // reports: readings taken while it is still on its way (they
            // would show the other VFO, or the radio's old state) must not
            // undo it, nor be sent back to the radio by flush_frequency.
            const Clock::time_point pushed = now + std::chrono::duration_cast<Clock::duration>(kStatePushOnWire);
            // std::max keeps a later guard that is already set from being moved back.
            app.last_local_change = std::max(app.last_local_change, pushed);
        }
        result.changed |= apply_event(app, *event, now);
    }
    // Compared with the value before the batch, so a frequency that changed and came back within
    // one batch reports false.
    result.frequency_changed = app.current_frequency != frequency_before;
    if (result.changed) app.redraw->request_now();
    return result;
}

}  // namespace velmora
