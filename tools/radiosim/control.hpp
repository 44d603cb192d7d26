// The simulator's control channel: one text command a line on a Unix-domain
// stream socket at <link>.ctl, for tests, scripts and demos
// (`echo state | socat - UNIX-CONNECT:/tmp/ic7300.ctl`). Every reply ends
// with a line "ok" or "error: <why>"; `state` and `log` put their lines
// before it.
#pragma once

#include <string>
#include <string_view>
#include <thread>

#include "util/result.hpp"

namespace velmora::radiosim {

class RadioSimulator;

// Runs one command line against the simulator and returns the full reply,
// each line ending in '\n'.
std::string execute_control(RadioSimulator& sim, std::string_view line);

class ControlServer {
public:
    explicit ControlServer(RadioSimulator& sim) : sim_(sim) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds the socket (replacing a stale socket left at `path`, refusing
    // any other kind of file) and starts serving.
    Status start(const std::string& path);
    void stop();

private:
    void run();

    RadioSimulator& sim_;
    std::string path_;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace velmora::radiosim
