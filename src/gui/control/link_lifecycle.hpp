// The link's life on the GUI thread: connect and disconnect, the program's
// end, the reaction to a lost link, the automatic reconnection that follows a
// power-on from the program (the radio's USB port vanishes while it boots and
// comes back), and the actions of the connection bar's buttons.
//
// The sleeps of disconnect (80 ms) and power off (300 ms) block the GUI
// thread on purpose: they give the link thread the time to put its last
// frames on the wire before the stop flag ends it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "gui/app/app_state.hpp"
#include "util/result.hpp"

namespace velmora {

inline constexpr std::chrono::milliseconds kReconnectDelay{1500};
inline constexpr std::chrono::milliseconds kReconnectPollInterval{100};
inline constexpr std::chrono::milliseconds kDisconnectGrace{80};
inline constexpr std::chrono::milliseconds kPowerOffGrace{300};
// How long the program's end waits for the link to leave the radio safe.
inline constexpr std::chrono::milliseconds kShutdownLimit{600};
inline constexpr uint64_t kPowerOnReconnectBudget = 2;

inline constexpr const char* kReconnectFailedPrefix = "Échec reconnexion automatique : ";
inline constexpr const char* kButtonErrorPrefix = "Erreur : ";

// Opens the configured port and starts the link thread. On success the
// command sender and event receiver are in `app`, `connected` is set,
// `radio_alive` cleared and the configuration window hidden. On failure
// "Erreur d'ouverture: " + the port's error, and no link.
Status connect(AppState& app);

// Ends the link: PTT off first when transmitting, Stop, the stop flag, 80 ms,
// then `connected`, `radio_alive` and `transmitting` false and both channel
// ends dropped.
void disconnect(AppState& app);

// The program is ending, whichever way: transmit off and data mode off reach
// the radio before its port closes, whatever `transmitting` says (the bridge
// or the keyer may have keyed it). Waits at most kShutdownLimit for the link
// thread, then clears the link state like disconnect. Safe to call twice.
void shutdown_connection(AppState& app);

// A LinkError reached the GUI (the text itself is not shown): with budget
// left, spend one unit, disconnect and reconnect 1.5 s from now; otherwise
// just disconnect.
void handle_link_error(AppState& app, std::string_view text);

// Every frame, after flush_frequency and before drain_events: while a
// reconnection is pending ask for a redraw in 100 ms; once due, connect
// (unless a link is up already). A failure writes "Échec reconnexion
// automatique : " + error on standard error and clears the budget.
void poll_reconnect(AppState& app);

// The operator's actions of the bar, also used by tests. Connecting by hand
// (connect, power on) cancels a pending automatic reconnection.
void press_connect(AppState& app);     // connect (or "Erreur : " + error), then save all settings
void press_disconnect(AppState& app);  // disconnect, then save all settings
void press_power_on(AppState& app);    // budget 2; connect when needed; SetPower on
void press_power_off(AppState& app);   // SetPower off, 300 ms, disconnect
void press_panic(AppState& app);       // layout rescue, then save all settings

}  // namespace velmora
