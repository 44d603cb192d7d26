// The link of a window's test: AppState::link with both channels wired to
// the test instead of a link thread, so that the test reads back what the
// window queued for the radio and hands the frame cycle what the radio
// reported. Offline until go_live(), as the program is before the radio
// answers.
#pragma once

#include <vector>

#include "gui/app/app_state.hpp"
#include "util/channel.hpp"

namespace velmora::testing {

class FakeLiveLink {
public:
    explicit FakeLiveLink(AppState& app) : app_(app) {
        auto [tx, rx] = make_channel<RadioCommand>();
        auto [etx, erx] = make_channel<RadioEvent>();
        app_.link.command_tx = std::move(tx);
        app_.link.event_rx = std::move(erx);
        commands_ = std::move(rx);
        events_ = std::move(etx);
    }
    FakeLiveLink(const FakeLiveLink&) = delete;
    FakeLiveLink& operator=(const FakeLiveLink&) = delete;

    // Connected, and the radio answering: the windows may send.
    void go_live() {
        app_.link.connected = true;
        app_.link.radio_alive = true;
    }

    // What was queued since the last call, oldest first.
    std::vector<RadioCommand> queued() {
        std::vector<RadioCommand> out;
        while (auto c = commands_.try_recv()) out.push_back(*c);
        return out;
    }

    // An event as the link thread delivers it; the next drain applies it.
    void deliver(const RadioEvent& e) { events_.send(e); }

private:
    AppState& app_;
    Receiver<RadioCommand> commands_;
    Sender<RadioEvent> events_;
};

}  // namespace velmora::testing
