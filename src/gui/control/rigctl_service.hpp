// The interface's side of the network radio server: what it tells the
// server (a snapshot of the radio, republished whenever it changes) and how
// it carries out the server's sets, through the same radio-control
// operations as the operator's clicks.
#pragma once

#include "gui/app/app_state.hpp"
#include "rigctl/rig_protocol.hpp"

namespace velmora {

// The radio as the windows show it.
RigSnapshot rig_snapshot(const AppState& app);

// Applies one set; 0, or the error number the client gets.
int apply_rig_request(AppState& app, const RigRequest& request);

// Program start: serving is allowed from now on, and starts at once when
// the settings say so.
void enable_rigctl(AppState& app);

// Every frame, after the inbox: (re)starts or stops the server when its
// settings changed, and republishes the snapshot when it changed.
void serve_rigctl(AppState& app);

// Program end: closes every client and ends the server's thread.
void stop_rigctl(AppState& app);

}  // namespace velmora
