// The two message sets between the GUI thread and the link thread.
// Both are plain tagged values so that tests can compare whole sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/radio_types.hpp"

namespace velmora {

enum class CommandKind : uint8_t {
    SetFrequency,  // value = Hz
    SetMode,       // mode, filter
    SetDataMode,   // on
    SetPtt,        // on
    SelectVfo,     // on = VFO B selected
    SwapVfo,
    EqualizeVfo,
    SetSplit,      // on
    SetAfGain,     // value = level 0..255 (all Set*Gain/Level/Power below)
    SetRfGain,
    SetSquelch,
    SetMicGain,
    SetRfPower,
    SetCompLevel,
    SetMonitorLevel,
    SetPreamp,     // value = 0/1/2
    SetAttenuator, // on
    SetAgc,        // value = 1/2/3
    SetTuner,      // on
    SetNoiseBlanker,
    SetNoiseReduction,
    SetNoiseBlankerLevel,
    SetNoiseReductionLevel,
    SetScope,      // on
    SetSpan,       // value = full span in Hz
    SetPower,      // on
    SetUsbRxLevel,
    SetUsbTxLevel,
    // The VFO not selected, set without selecting it (25 01 / 26 01), on the
    // models that have these commands (ModelInfo::unselected_vfo_commands).
    SetUnselectedFrequency,  // value = Hz
    SetUnselectedMode,       // mode, filter, on = data flag
    // The program is ending: transmit off and data mode off, then the link
    // ends. Served ahead of anything still queued when the stop flag is set.
    Shutdown,
    Stop,
};

struct RadioCommand {
    CommandKind kind = CommandKind::Stop;
    uint64_t value = 0;
    bool on = false;
    Mode mode = Mode::Usb;
    uint8_t filter = 1;

    friend bool operator==(const RadioCommand&, const RadioCommand&) = default;

    static RadioCommand with_value(CommandKind k, uint64_t v) { return {k, v, false, Mode::Usb, 1}; }
    static RadioCommand with_flag(CommandKind k, bool on) { return {k, 0, on, Mode::Usb, 1}; }
    static RadioCommand plain(CommandKind k) { return {k, 0, false, Mode::Usb, 1}; }
    static RadioCommand set_frequency(uint64_t hz) { return with_value(CommandKind::SetFrequency, hz); }
    static RadioCommand set_mode(Mode m, uint8_t filter) { return {CommandKind::SetMode, 0, false, m, filter}; }
    static RadioCommand select_vfo(Vfo v) { return with_flag(CommandKind::SelectVfo, v == Vfo::B); }
};

enum class EventKind : uint8_t {
    Frequency,     // value = Hz
    Mode,          // mode, filter, on = data flag
    ActiveVfo,     // on = VFO B selected
    Split,         // on
    Meter,         // sub, value
    Transmitting,  // on
    AfGain,        // value (all level events)
    RfGain,
    Squelch,
    RfPower,
    MicGain,
    CompLevel,
    MonitorLevel,
    NoiseBlankerLevel,
    NoiseReductionLevel,
    Preamp,        // value
    Attenuator,    // on
    Agc,           // value
    Tuner,         // on
    NoiseBlanker,  // on
    NoiseReduction,// on
    ScopeData,     // scope = one sweep of raw amplitude bytes
    ScopeSpan,     // value = full span in Hz
    UsbRxLevel,
    UsbTxLevel,
    LinkError,     // text
};

struct RadioEvent {
    EventKind kind = EventKind::LinkError;
    uint64_t value = 0;
    bool on = false;
    Mode mode = Mode::Usb;
    uint8_t filter = 1;
    uint8_t sub = 0;
    ScopeFrame scope;
    std::string text;
    // Sent by the radio on its own (transceive 00 / 01) rather than as the
    // answer to a poll: never an answer that left before a later command.
    // Where a reading came from is not part of its value (==).
    bool unsolicited = false;

    friend bool operator==(const RadioEvent& a, const RadioEvent& b) {
        return a.kind == b.kind && a.value == b.value && a.on == b.on && a.mode == b.mode && a.filter == b.filter &&
               a.sub == b.sub && a.scope == b.scope && a.text == b.text;
    }

    static RadioEvent with_value(EventKind k, uint64_t v) { RadioEvent e; e.kind = k; e.value = v; return e; }
    static RadioEvent with_flag(EventKind k, bool on) { RadioEvent e; e.kind = k; e.on = on; return e; }
    static RadioEvent mode_event(Mode m, uint8_t filter, bool data) {
        RadioEvent e; e.kind = EventKind::Mode; e.mode = m; e.filter = filter; e.on = data; return e;
    }
    static RadioEvent meter(uint8_t sub, uint8_t v) { RadioEvent e; e.kind = EventKind::Meter; e.sub = sub; e.value = v; return e; }
    static RadioEvent scope_data(ScopeFrame f) { RadioEvent e; e.kind = EventKind::ScopeData; e.scope = std::move(f); return e; }
    static RadioEvent link_error(std::string t) { RadioEvent e; e.kind = EventKind::LinkError; e.text = std::move(t); return e; }
};

}  // namespace velmora
