// The network radio server as the interface holds it: the operator's
// settings, and while the program serves, the server and what it was last
// given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rigctl/rig_server.hpp"

namespace velmora {

struct RigctlEndpoint {
    bool enabled = true;
    std::string address = "127.0.0.1";
    uint16_t port = 4532;

    friend bool operator==(const RigctlEndpoint&, const RigctlEndpoint&) = default;
};

struct RigctlState {
    RigctlEndpoint settings;  // stored: rigctl_enabled, rigctl_address, rigctl_port
    // Stored: rigctl_unkey_on_leave. Changed without restarting the server.
    bool unkey_on_leave = true;
    // Only the program serves (main turns it on): unit tests that run frames
    // leave the port alone.
    bool serving_allowed = false;
    // The endpoint last started or tried, and why the try failed (empty when
    // it did not).
    std::optional<RigctlEndpoint> tried;
    std::string error;
    std::shared_ptr<RigServer> server;
    std::optional<RigSnapshot> published;
    // The transmitting VFO a client named when it turned split on; forgotten
    // when split goes off.
    std::optional<Vfo> split_tx;
    // The configuration window's fields: taken when the operator leaves
    // them, so that the server restarts once per edit, not per key.
    std::string address_field;
    std::string port_field;
    bool address_editing = false;
    bool port_editing = false;
};

}  // namespace velmora
