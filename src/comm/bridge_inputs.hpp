// What the link hands to a virtual CAT bridge once the proxy port is open,
// and the starter it calls. The link starts a bridge through this starter
// alone, so neither knows the other's code.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "base/radio_types.hpp"
#include "util/channel.hpp"
#include "comm/messages.hpp"
#include "platform/platform.hpp"
#include "util/result.hpp"

namespace velmora {

// What the link tells the bridge, in the order it happened: every event it
// decoded, and every command it carried out, whoever queued it (what the
// radio was told is as true as what it reported).
using LinkNews = std::variant<RadioEvent, RadioCommand>;

// Opens the proxy port again, as the link opened it.
using ProxyOpener = std::function<Result<std::unique_ptr<platform::SerialPort>>()>;

// Everything the bridge thread gets from the link thread. The starter owns
// the thread it spawns (detached: it ends on the stop flag or on a read
// error of its port).
struct BridgeInputs {
    std::unique_ptr<platform::SerialPort> port;  // opened at the link's baud rate
    Sender<RadioCommand> commands;                // onto the link's own queue
    Receiver<LinkNews> mirror;                    // events and carried-out commands
    std::shared_ptr<std::atomic<bool>> stop;
    uint8_t radio_address = 0;
    RadioModel model = RadioModel::Ic7300;        // frequency range of the sets it accepts
    // After a read error the bridge closes the port and opens it again with
    // this; empty: a read error ends the bridge.
    ProxyOpener reopen;
};
using BridgeStarter = std::function<void(BridgeInputs)>;

}  // namespace velmora
