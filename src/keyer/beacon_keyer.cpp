#include "keyer/beacon_keyer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/text.hpp"
#include "util/utf8_path.hpp"

namespace velmora {

std::string default_slot_label(size_t index) { return "Slot Mémoire #" + std::to_string(index + 1); }

std::array<KeyerSlot, kKeyerSlotCount> default_keyer_slots() {
    std::array<KeyerSlot, kKeyerSlotCount> slots;
    for (size_t i = 0; i < slots.size(); ++i) slots[i].label = default_slot_label(i);
    return slots;
}

float keyer_seconds_or(float seconds, float fallback) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestKeyerPhase) return fallback;
    return seconds;
}

namespace {

// A phase length from the slot's float seconds, read by keyer_seconds_or.
KeyerClock::duration phase_length(float seconds, float fallback) {
    const std::chrono::duration<double> s(keyer_seconds_or(seconds, fallback));
    return std::chrono::duration_cast<KeyerClock::duration>(s);
}

bool phase_over(const KeyerPhaseState& phase, KeyerClock::time_point now) {
    return time_in_phase(phase, now) >= phase.length.value_or(KeyerClock::duration::zero());
}

// Failures are shown for the first transmission only; later ones go on
// silently with the earlier message kept.
void report_failure(BeaconKeyer& keyer, KeyerContext& context, std::string_view key, const std::string& error) {
    std::string text = context.text ? context.text(key) : std::string(key);
    text += ": ";
    text += error;
    keyer.error = std::move(text);
}

void drop_playback(BeaconKeyer& keyer) {
    if (!keyer.playback) return;
    keyer.playback->stop();
    keyer.playback.reset();
}

// Prepare: keys once the message is ready, or has failed (the transmission
// then goes on without it).
void transmit_when_ready(BeaconKeyer& keyer, KeyerContext& context, KeyerClock::time_point now) {
    const KeyerMessageState state = keyer.playback ? keyer.playback->state() : KeyerMessageState{};
    if (keyer.playback && state.stage == KeyerMessageState::Stage::Preparing) return;
    if (state.stage == KeyerMessageState::Stage::Failed) {
        if (keyer.report_message_errors) {
            const bool unreadable = state.failure == KeyerMessageState::Failure::Unreadable;
            report_failure(keyer, context, unreadable ? "status_error_audio_not_found" : "status_error_mp3_decode", state.error);
        }
        drop_playback(keyer);
    }
    begin_transmission(keyer, context, now);
}

}  // namespace

KeyerClock::duration time_in_phase(const KeyerPhaseState& phase, KeyerClock::time_point now) {
    if (now < phase.began) return KeyerClock::duration::zero();
    return now - phase.began;
}

double remaining_seconds(const KeyerPhaseState& phase, KeyerClock::time_point now) {
    if (!phase.length) return 0;
    const auto left = *phase.length - time_in_phase(phase, now);
    return std::max(0.0, std::chrono::duration<double>(left).count());
}

std::string remaining_time_text(const KeyerPhaseState& phase, KeyerClock::time_point now, std::string_view suffix) {
    char buf[48];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, remaining_seconds(phase, now), std::chars_format::fixed, 1);
    std::string text(buf, ec == std::errc{} ? end : buf);
    text.append(suffix);
    return text;
}

std::filesystem::path keyer_audio_file(const std::filesystem::path& data_dir, std::string_view audio_path) {
    std::string name(trim_whitespace(audio_path));
    if (name.empty()) return {};
    // Paths stored by the Windows build use its separator.
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::filesystem::path file = path_from_utf8(name);
    return file.is_absolute() ? file : data_dir / file;
}

void start_beacon(BeaconKeyer& keyer) {
    keyer.running = true;
    keyer.phase = KeyerPhaseState{};
}

void keyer_step(BeaconKeyer& keyer, KeyerContext& context) {
    if (!keyer.running) return;
    if (context.redraw_in) context.redraw_in(kKeyerRedrawInterval);
    const KeyerSlot& slot = keyer.selected_slot();
    const KeyerClock::time_point now = context.now();
    switch (keyer.phase.phase) {
        case KeyerPhase::Idle:
            prepare_transmission(keyer, context, now, true);
            return;
        case KeyerPhase::Prepare:
            // Keyed by hand or by other software while the message was made
            // ready: the operator has taken over.
            if (context.radio.transmitting()) {
                stop_beacon(keyer, context);
                return;
            }
            transmit_when_ready(keyer, context, now);
            return;
        case KeyerPhase::Transmit:
            // The radio reported receive, or PTT was released elsewhere.
            if (!context.radio.transmitting()) {
                stop_beacon(keyer, context);
                return;
            }
            if (!phase_over(keyer.phase, now)) return;
            drop_playback(keyer);
            keyer.phase = {KeyerPhase::Receive, now, phase_length(slot.rx_interval, kDefaultRxInterval)};
            context.radio.set_transmitting(false, now);
            // Data mode stays on between transmissions.
            if (context.radio.connected()) context.radio.send_ptt(false);
            return;
        case KeyerPhase::Receive:
            // Keyed by hand or by other software: the operator has taken over.
            if (context.radio.transmitting()) {
                stop_beacon(keyer, context);
                return;
            }
            if (phase_over(keyer.phase, now)) prepare_transmission(keyer, context, now, false);
            return;
    }
}

void prepare_transmission(BeaconKeyer& keyer, KeyerContext& context, KeyerClock::time_point now, bool report_errors) {
    drop_playback(keyer);
    const std::filesystem::path file = keyer_audio_file(context.data_dir, keyer.selected_slot().audio_path);
    if (file.empty()) {  // transmits without audio
        begin_transmission(keyer, context, now);
        return;
    }
    KeyerOpening opening = context.audio.open_output(keyer.chosen_device);
    // The routing as it is for this transmission, not as it was last looked at.
    if (!opening.routing_status.empty()) keyer.routing_status = opening.routing_status;
    if (opening.target_missing) {
        // Keying now would put the message on the PC's speakers and silence
        // on the air.
        stop_beacon(keyer, context);
        std::string text = context.text ? context.text("status_error_keyer_target_missing")
                                        : std::string("status_error_keyer_target_missing");
        text += " (";
        text += keyer.chosen_device;
        text += ")";
        keyer.error = std::move(text);
        return;
    }
    if (!opening.output) {
        if (report_errors) report_failure(keyer, context, "status_error_soundcard_init", opening.error);
        begin_transmission(keyer, context, now);
        return;
    }
    keyer.error.reset();
    keyer.playback = std::move(opening.output);
    keyer.report_message_errors = report_errors;
    keyer.phase = {KeyerPhase::Prepare, now, std::nullopt};
    keyer.playback->prepare(file);
    // A message ready at once (kept from the last cycle) keys in this frame.
    transmit_when_ready(keyer, context, now);
}

void begin_transmission(BeaconKeyer& keyer, KeyerContext& context, KeyerClock::time_point now) {
    const KeyerSlot& slot = keyer.selected_slot();
    keyer.phase = {KeyerPhase::Transmit, now, phase_length(slot.tx_duration, kDefaultTxDuration)};
    KeyerRadio& radio = context.radio;
    if (slot.data_mode) {
        radio.set_data_mode(true, now);
        if (radio.connected()) radio.send_data_mode(true);
    }
    radio.set_transmitting(true, now);
    if (radio.connected()) radio.send_ptt(true);
    if (keyer.playback) keyer.playback->play();
}

void stop_beacon(BeaconKeyer& keyer, KeyerContext& context) {
    keyer.running = false;
    keyer.phase = KeyerPhaseState{};
    drop_playback(keyer);
    const KeyerClock::time_point now = context.now();
    context.radio.set_data_mode(false, now);
    context.radio.set_transmitting(false, now);
    if (context.radio.connected()) {
        context.radio.send_ptt(false);
        context.radio.send_data_mode(false);
    }
}

}  // namespace velmora
