/*
 * Runs a beacon that keys the radio in a loop: each transmit phase plays the selected slot's audio
 * file and lasts its tx_duration, then a receive phase of rx_interval follows. start_beacon only
 * arms the loop; keyer_step, called on every redraw while running, moves between the Idle,
 * Transmit and Receive phases by comparing the context's clock with the phase start. The radio,
 * audio output, clock, translation and redraw scheduling all come through KeyerContext. The
 * playback object lives in keyer.playback and is stopped whenever a phase ends or the loop stops.
 */
#include "gui/keyer/beacon_keyer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/text.hpp"

namespace velmora {

// The index is zero-based while the label counts from one: slot 0 is labelled "#1".
std::string default_slot_label(size_t index) { return "Slot Mémoire #" + std::to_string(index + 1); }

std::array<KeyerSlot, kKeyerSlotCount> default_keyer_slots() {
    std::array<KeyerSlot, kKeyerSlotCount> slots;
    for (size_t i = 0; i < slots.size(); ++i) slots[i].label = default_slot_label(i);
    return slots;
}

float keyer_seconds_or(float seconds, float fallback) {
    // NaN, infinity, negative and overlong values all give the fallback; a setting of -1 or NaN
    // never becomes a phase length.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestKeyerPhase) return fallback;
    return seconds;
}

namespace {

// A phase length from the slot's float seconds, read by keyer_seconds_or.
KeyerClock::duration phase_length(float seconds, float fallback) {
    // Kept in double seconds so fractions survive; duration_cast truncates to the clock's tick.
    const std::chrono::duration<double> s(keyer_seconds_or(seconds, fallback));
    return std::chrono::duration_cast<KeyerClock::duration>(s);
}

bool phase_over(const KeyerPhaseState& phase, KeyerClock::time_point now) {
    // A phase without a length counts as zero long, so it is over at its first check.
    return time_in_phase(phase, now) >= phase.length.value_or(KeyerClock::duration::zero());
}

void drop_playback(BeaconKeyer& keyer) {
    if (!keyer.playback) return;
    keyer.playback->stop();
    keyer.playback.reset();
}

}  // namespace

KeyerClock::duration time_in_phase(const KeyerPhaseState& phase, KeyerClock::time_point now) {
    // A clock reading earlier than the phase start counts as zero rather than negative time.
    if (now < phase.began) return KeyerClock::duration::zero();
    return now - phase.began;
}

double remaining_seconds(const KeyerPhaseState& phase, KeyerClock::time_point now) {
    if (!phase.length) return 0;
    const auto left = *phase.length - time_in_phase(phase, now);
    // Zero for a phase without a length, and clamped at zero once the phase has overrun.
    return std::max(0.0, std::chrono::duration<double>(left).count());
}

std::string remaining_time_text(const KeyerPhaseState& phase, KeyerClock::time_point now, std::string_view suffix) {
    char buf[48];
    // One decimal, fixed: 12.34 s left with suffix " s" gives "12.3 s"; if to_chars fails, only
    // the suffix remains.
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
    const std::filesystem::path file(name);
    // A relative path such as "samples/a.mp3" resolves to data_dir/samples/a.mp3; a blank path
    // gives an empty result, which begin_transmission takes as no audio.
    return file.is_absolute() ? file : data_dir / file;
}

void start_beacon(BeaconKeyer& keyer) {
    keyer.running = true;
    // The Idle phase makes the next keyer_step begin the first transmission, with errors reported.
    keyer.phase = KeyerPhaseState{};
}

void keyer_step(BeaconKeyer& keyer, KeyerContext& context) {
    if (!keyer.running) return;
    // Scheduled before any branch returns, so the loop keeps being stepped for as long as it runs.
    if (context.redraw_in) context.redraw_in(kKeyerRedrawInterval);
    const KeyerSlot& slot = keyer.selected_slot();
    const KeyerClock::time_point now = context.now();
    switch (keyer.phase.phase) {
        case KeyerPhase::Idle:
            begin_transmission(keyer, context, now, true);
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
            // Later transmissions pass false, so their audio failures stay silent.
            if (phase_over(keyer.phase, now)) begin_transmission(keyer, context, now, false);
            return;
    }
}

void begin_transmission(BeaconKeyer& keyer, KeyerContext& context, KeyerClock::time_point now, bool report_errors) {
    const KeyerSlot& slot = keyer.selected_slot();
    // The radio is keyed before any audio is opened, so a missing or undecodable file still
    // transmits for the full tx_duration.
    drop_playback(keyer);
    keyer.phase = {KeyerPhase::Transmit, now, phase_length(slot.tx_duration, kDefaultTxDuration)};
    KeyerRadio& radio = context.radio;
    if (slot.data_mode) {
        radio.set_data_mode(true, now);
        if (radio.connected()) radio.send_data_mode(true);
    }
    radio.set_transmitting(true, now);
    if (radio.connected()) radio.send_ptt(true);

    const std::filesystem::path file = keyer_audio_file(context.data_dir, slot.audio_path);
    if (file.empty()) return;  // transmits without audio

    // Failures are shown for the first transmission only; later ones go on
    // silently with the earlier message kept.
    const auto report = [&](std::string_view key, const std::string& error) {
        if (!report_errors) return;
        std::string text = context.text ? context.text(key) : std::string(key);
        text += ": ";
        text += error;
        keyer.error = std::move(text);
    };
    auto output = context.audio.open_output(keyer.chosen_device);
    if (!output.is_ok()) {
        report("status_error_soundcard_init", output.error());
        return;
    }
    // Cleared whenever an output opens, on any transmission, before the file is tried.
    keyer.error.reset();
    std::unique_ptr<KeyerOutput> player = std::move(output.value());
    if (const Status opened = player->open_file(file); !opened.is_ok()) {
        report("status_error_audio_not_found", opened.error());
        return;
    }
    if (const Status decoded = player->decode(); !decoded.is_ok()) {
        report("status_error_mp3_decode", decoded.error());
        return;
    }
    player->play();
    // Held so drop_playback can stop it when the phase or the loop ends.
    keyer.playback = std::move(player);
}

void stop_beacon(BeaconKeyer& keyer, KeyerContext& context) {
    // Data mode and PTT go off locally, and on the radio when linked, whatever phase the loop was
    // in.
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
