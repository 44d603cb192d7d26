// Radio control: the operator-side operations on the radio, shared by every
// window that drives it (VFO, reception, gains, bands, memories, scope,
// schedule lists, keyer) and by the frame cycle.
//
// The rules live here once:
// - which VFO a change applies to: the selected one (DualVfo::selected);
// - when a command may reach the radio: send_to_radio with an explicit guard;
// - that every change the radio also reports is noted as a local change, so
//   that a reading taken before it cannot undo it for the next 500 ms.
//
// Every operation changes AppState first; the frequency itself is never sent
// from here: the coalesced sending of the frame cycle picks it up.
#pragma once

#include <cstdint>

#include "base/radio_types.hpp"
#include "comm/messages.hpp"
#include "gui/app/app_state.hpp"

namespace velmora {

// When a command may be queued for the link.
enum class SendGuard : uint8_t {
    Connected,      // a link exists (gains, PTT off, power, stop, the state push)
    RadioAnswered,  // ... and the radio has answered since it was opened: before
                    // that, the state push of the first contact carries everything
};

// Queues `command` when the guard holds and the command channel is open;
// false when nothing was queued.
bool send_to_radio(AppState& app, const RadioCommand& command, SendGuard guard);

// The operator changed something the radio also reports (now).
void note_local_change(AppState& app);

// ---------------------------------------------------------------- frequency
// The frequency limited to the tuning range of `model`.
uint64_t clamp_frequency(RadioModel model, uint64_t hz);

// Clamps to the model's range and, when the result differs from the selected
// VFO's frequency, stores it there, notes the local change and refreshes the
// station look-ups. Sends nothing.
void set_frequency_local(AppState& app, uint64_t hz);

// Puts a stored memory on the selected VFO: frequency (limited to the
// model's range), mode, filter, data flag, and the preamp. Once the radio
// has answered, four commands go out at once, in this order: SetFrequency,
// SetMode, SetDataMode, SetPreamp; the frequency counts as sent. The station
// look-ups follow.
void recall_memory(AppState& app, uint64_t hz, Mode mode, bool data, uint8_t filter, uint8_t preamp);

// A band button or a schedule entry: the frequency (limited to the model's
// range) and the mode on the selected VFO, filter and data flag unchanged.
// Once the radio has answered: SetFrequency with the limited frequency,
// SetMode, SetDataMode. The requested frequency, not the limited one,
// counts as the last sent.
void tune_band(AppState& app, uint64_t hz, Mode mode);

// True when the selected VFO's frequency differs from what the radio last
// confirmed for that VFO (RadioState::radio_frequency).
bool frequency_unsent(const AppState& app);
// Sends the selected VFO's frequency now when it is unsent (and the radio
// has answered), and records it as that VFO's.
void send_selected_frequency(AppState& app, Clock::time_point now);

// ---------------------------------------------------------------- VFOs
// The VFO that is not selected gets a frequency (limited to the model's
// range) or a mode, filter and data flag, sent at once without moving the
// selection where the model can (commands.hpp: unselected_*_commands).
void set_unselected_frequency(AppState& app, uint64_t hz);
void set_unselected_mode(AppState& app, Mode mode, uint8_t filter, bool data);

// Makes `vfo` the selected VFO; sends SelectVfo when the radio has answered.
// The frequency of the VFO it leaves goes out first if it is still unsent.
void select_vfo_local(AppState& app, Vfo vfo);
// A / B: the other VFO becomes the selected one (the radio's exchange).
void swap_vfo(AppState& app);
// A = B: the unselected VFO takes the selected one's settings.
void equalize_vfo(AppState& app);
void toggle_split(AppState& app);

// ---------------------------------------------------------------- mode
// A mode or filter change goes out as one mode command, which makes the radio
// drop its data mode: the data flag is restated after it.
void choose_mode(AppState& app, Mode mode);
void choose_filter(AppState& app, uint8_t filter);
void toggle_data_mode(AppState& app);

// ---------------------------------------------------------------- transmit
// Keying is refused while no radio has answered: a transmit state set offline
// would otherwise be pushed to the radio at the next connection and key the
// transmitter without the operator at the key. Returning to receive always
// works, so a stale transmit state can be cleared.
void set_transmit(AppState& app, bool on);

// ---------------------------------------------------------------- levels and switches
// The operator set a level or switch of the reception window (sent once the
// radio has answered).
void set_radio_level(AppState& app, uint8_t& field, uint8_t value, CommandKind kind);
void toggle_radio_switch(AppState& app, bool& field, CommandKind kind);

}  // namespace velmora
