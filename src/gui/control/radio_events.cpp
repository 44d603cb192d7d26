#include "gui/control/radio_events.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "comm/civ.hpp"
#include "comm/link.hpp"
#include "gui/app/windows.hpp"
#include "gui/control/radio_control.hpp"
#include "gui/control/scope_control.hpp"

namespace velmora {

namespace {

using K = CommandKind;
using E = EventKind;

constexpr int kStatePushLength = 30;
// How long the state push takes to reach the radio: one command per spacing,
// plus the pauses inside SetScope and SetSpan.
constexpr std::chrono::milliseconds kStatePushOnWire =
    link_timing::kCommandSpacing * kStatePushLength + std::chrono::milliseconds(20 + 25);

template <class T, class V>
bool store(T& field, V value) {
    const T v = static_cast<T>(value);
    if (field == v) return false;
    field = v;
    return true;
}

uint8_t level(const RadioEvent& e) { return static_cast<uint8_t>(std::min<uint64_t>(e.value, 255)); }

uint8_t* level_field(AppState& app, EventKind kind) {
    switch (kind) {
        case E::AfGain: return &app.radio.af_gain;
        case E::RfGain: return &app.radio.rf_gain;
        case E::Squelch: return &app.radio.squelch;
        case E::RfPower: return &app.radio.rf_power;
        case E::MicGain: return &app.radio.mic_gain;
        case E::CompLevel: return &app.radio.comp_level;
        case E::MonitorLevel: return &app.radio.monitor_level;
        case E::NoiseBlankerLevel: return &app.radio.noise_blanker_level;
        case E::NoiseReductionLevel: return &app.radio.noise_reduction_level;
        case E::UsbRxLevel: return &app.radio.usb_rx_level;
        case E::UsbTxLevel: return &app.radio.usb_tx_level;
        case E::Preamp: return &app.radio.preamp;
        case E::Agc: return &app.radio.agc;
        default: return nullptr;
    }
}

bool* switch_field(AppState& app, EventKind kind) {
    switch (kind) {
        case E::Split: return &app.radio.split_active;
        case E::Transmitting: return &app.radio.transmitting;
        case E::Attenuator: return &app.radio.attenuator;
        case E::Tuner: return &app.radio.tuner;
        case E::NoiseBlanker: return &app.radio.noise_blanker;
        case E::NoiseReduction: return &app.radio.noise_reduction;
        default: return nullptr;
    }
}

uint8_t* meter_field(AppState& app, uint8_t sub) {
    switch (static_cast<civ::MeterSub>(sub)) {
        case civ::MeterSub::S: return &app.radio.s_meter;
        case civ::MeterSub::Po: return &app.radio.po_meter;
        case civ::MeterSub::Swr: return &app.radio.swr_meter;
        case civ::MeterSub::Alc: return &app.radio.alc_meter;
        case civ::MeterSub::Comp: return &app.radio.comp_meter;
        case civ::MeterSub::SquelchStatus: return nullptr;  // not shown
    }
    return nullptr;
}

// The windows that show what a reading changes: a reading listed here
// redraws those of them that are shown, the others keeping their frames;
// a reading missing here (levels, switches, transmitting) shows in several
// windows and the bar, and redraws every window. Sweeps and the span show
// in the scope window, meters in the reception window; the frequency in the
// VFO window, the scope's scale, the bands panel (its band, the memories and
// stations near it) and the memories manager's highlight; the mode in the
// VFO window and the reception window's filter row.
std::span<const WindowId> windows_showing(EventKind kind) {
    using W = WindowId;
    static constexpr W kScope[] = {W::Scope};
    static constexpr W kMeters[] = {W::Mid};
    static constexpr W kFrequency[] = {W::Vfo, W::Scope, W::Right, W::MemManager};
    static constexpr W kMode[] = {W::Vfo, W::Mid};
    static constexpr W kActiveVfo[] = {W::Vfo, W::Mid, W::Scope, W::Right, W::MemManager};
    switch (kind) {
        case E::ScopeData:
        case E::ScopeSpan: return kScope;
        case E::Meter: return kMeters;
        case E::Frequency: return kFrequency;
        case E::Mode: return kMode;
        case E::ActiveVfo: return kActiveVfo;
        default: return {};
    }
}

// What the operator watches while turning the dial or pressing a mode key:
// drawn in the next frame, ahead of the pacing of other redraws.
bool watched(EventKind kind) { return kind == E::Frequency || kind == E::Mode || kind == E::ActiveVfo; }

// Readings of what the operator also changes wait out the guard; meters and
// sweeps are never the operator's.
bool held_back(const AppState& app, const RadioEvent& e, Clock::time_point now) {
    const bool unguarded = e.kind == E::Meter || e.kind == E::ScopeData || e.kind == E::LinkError;
    return !unguarded && now - app.radio.last_local_change < kLocalChangeGuard;
}

// The link sends a reading only when it differs from the last one it sent.
// When the record may differ from the radio's readings (a reading set aside
// by the guard, or the program's own change), the link is asked to send the
// next ones again, so that the radio's word comes back once the guard is over.
void ask_for_readings_again(AppState& app) {
    if (app.link.resync) app.link.resync->store(true);
}

}  // namespace

void flush_frequency(AppState& app, Clock::time_point now) {
    if (!app.link.connected || !app.link.radio_alive || !frequency_unsent(app)) return;
    if (now - app.radio.last_frequency_sent_at < kFrequencySendInterval) {
        app.redraw->request_in(kFrequencyRetryRedraw);
        return;
    }
    send_selected_frequency(app, now);
}

std::vector<RadioCommand> state_push_commands(const AppState& app) {
    const auto value = RadioCommand::with_value;
    const auto flag = RadioCommand::with_flag;
    std::vector<RadioCommand> push = {
        RadioCommand::select_vfo(Vfo::A),
        RadioCommand::set_frequency(app.radio.vfo.a.frequency),
        RadioCommand::set_mode(app.radio.vfo.a.mode, app.radio.vfo.a.filter),
        flag(K::SetDataMode, app.radio.vfo.a.data),
        RadioCommand::select_vfo(Vfo::B),
        RadioCommand::set_frequency(app.radio.vfo.b.frequency),
        RadioCommand::set_mode(app.radio.vfo.b.mode, app.radio.vfo.b.filter),
        flag(K::SetDataMode, app.radio.vfo.b.data),
        RadioCommand::select_vfo(app.radio.vfo.active),
        flag(K::SetSplit, app.radio.split_active),
        value(K::SetAfGain, app.radio.af_gain),
        value(K::SetRfGain, app.radio.rf_gain),
        value(K::SetSquelch, app.radio.squelch),
        value(K::SetMicGain, app.radio.mic_gain),
        value(K::SetRfPower, app.radio.rf_power),
        value(K::SetCompLevel, app.radio.comp_level),
        value(K::SetMonitorLevel, app.radio.monitor_level),
        value(K::SetPreamp, app.radio.preamp),
        flag(K::SetAttenuator, app.radio.attenuator),
        value(K::SetAgc, app.radio.agc),
        flag(K::SetTuner, app.radio.tuner),
        flag(K::SetNoiseBlanker, app.radio.noise_blanker),
        flag(K::SetNoiseReduction, app.radio.noise_reduction),
        value(K::SetNoiseBlankerLevel, app.radio.noise_blanker_level),
        value(K::SetNoiseReductionLevel, app.radio.noise_reduction_level),
        flag(K::SetScope, app.scope.streaming),
        value(K::SetSpan, app.scope.span),
        value(K::SetUsbRxLevel, app.radio.usb_rx_level),
        value(K::SetUsbTxLevel, app.radio.usb_tx_level),
        // Never a key-down: a transmit state held while no radio answered
        // (a loop or a click while offline) is stale by the time the radio
        // comes back, and keying it then would transmit unattended.
        flag(K::SetPtt, false),
    };
    return push;
}

bool apply_event(AppState& app, const RadioEvent& e, Clock::time_point now) {
    if (held_back(app, e, now)) return false;

    switch (e.kind) {
        // Reports of the frequency and mode are of the selected VFO.
        // The radio's word on a VFO is what it has: nothing to send back.
        case E::Frequency:
            app.radio.radio_frequency_of(app.radio.vfo.active) = e.value;
            return store(app.radio.vfo.selected().frequency, e.value);
        case E::Mode: {
            VfoSettings& vfo = app.radio.vfo.selected();
            bool changed = store(vfo.mode, e.mode);
            changed |= store(vfo.filter, e.filter);
            changed |= store(vfo.data, e.on);
            return changed;
        }
        case E::ActiveVfo: {
            // Selected at the radio (or by another program through the
            // bridge): its frequency report follows. Sending what is shown
            // for that VFO would undo a change made there meanwhile.
            const bool changed = store(app.radio.vfo.active, e.on ? Vfo::B : Vfo::A);
            if (changed) app.radio.radio_frequency_of(app.radio.vfo.active) = app.radio.vfo.selected().frequency;
            return changed;
        }
        case E::Meter: {
            uint8_t* field = meter_field(app, e.sub);
            return field != nullptr && store(*field, level(e));
        }
        case E::ScopeSpan: return store(app.scope.span, static_cast<uint32_t>(std::min<uint64_t>(e.value, UINT32_MAX)));
        case E::ScopeData: return take_scope_sweep(app, e.scope);
        case E::LinkError: return false;
        default: break;
    }
    if (uint8_t* field = level_field(app, e.kind)) return store(*field, level(e));
    if (bool* field = switch_field(app, e.kind)) return store(*field, e.on);
    return false;
}

DrainResult drain_events(AppState& app, Clock::time_point now) {
    DrainResult result;
    if (!app.link.event_rx) return result;
    const uint64_t frequency_before = app.radio.vfo.selected().frequency;
    bool every_window = false;  // something several windows show changed
    std::array<bool, kWindowCount> window_changed{};  // ... or what one window alone shows
    bool set_aside = false;
    while (auto event = app.link.event_rx->try_recv()) {
        if (event->kind == E::LinkError) {
            result.link_error = std::move(event->text);  // the frame cycle handles it and redraws
            continue;
        }
        if (!app.link.radio_alive) {
            every_window = true;
            app.link.radio_alive = true;
            app.link.reconnect_budget = 0;
            for (const auto& command : state_push_commands(app)) send_to_radio(app, command, SendGuard::Connected);
            app.radio.radio_frequency_of(Vfo::A) = app.radio.vfo.a.frequency;
            app.radio.radio_frequency_of(Vfo::B) = app.radio.vfo.b.frequency;
            app.radio.transmitting = false;  // the push has unkeyed it
            // The push is the program's own change of everything the radio
            // reports: readings taken while it is still on its way (they
            // would show the other VFO, or the radio's old state) must not
            // undo it, nor be sent back to the radio by flush_frequency.
            const Clock::time_point pushed = now + std::chrono::duration_cast<Clock::duration>(kStatePushOnWire);
            app.radio.last_local_change = std::max(app.radio.last_local_change, pushed);
            set_aside = true;
        }
        set_aside |= held_back(app, *event, now);
        const bool changed = apply_event(app, *event, now);
        result.changed |= changed;
        if (!changed) continue;
        result.watched_changed |= watched(event->kind);
        const auto windows = windows_showing(event->kind);
        for (WindowId w : windows) window_changed[idx(w)] = true;
        if (windows.empty()) every_window = true;
    }
    if (set_aside) ask_for_readings_again(app);
    result.frequency_changed = app.radio.vfo.selected().frequency != frequency_before;
    // Readings shown by a few windows redraw those alone, and nothing while
    // they are closed.
    if (every_window) {
        app.redraw->request_now();
        return result;
    }
    for (size_t w = 0; w < kWindowCount; ++w)
        if (window_changed[w] && app.shown(static_cast<WindowId>(w)))
            app.redraw->request_window(floating_window(static_cast<WindowId>(w)).id);
    return result;
}

}  // namespace velmora
