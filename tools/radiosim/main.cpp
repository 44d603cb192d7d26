// velmora-radiosim: a simulated Icom transceiver on a pseudo-terminal.
//
//   velmora-radiosim --model IC-7300 --link /tmp/ic7300 [--baud 115200]
//                    [--no-echo] [--log] [--boot-seconds 3] [--seed N]
//
// Prints one line when the port is ready and runs until SIGINT or SIGTERM,
// which remove the link. See tools/radiosim/README.md.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "radiosim/simulator.hpp"

using namespace velmora::radiosim;

namespace {

// Callers send this to stdout for --help and exit 0, and to stderr for bad arguments and exit 2.
void usage(FILE* out) {
    std::fputs(
        "usage: velmora-radiosim --model IC-7300|IC-705|IC-9700|IC-7100|IC-7610 --link PATH\n"
        "                        [--baud N] [--no-echo] [--log] [--boot-seconds S] [--seed N]\n"
        "  --link PATH       symlink to the radio's end of the pty; PATH.ctl is the control socket\n"
        "  --baud N          line speed that paces the scope stream (default 115200)\n"
        "  --no-echo         do not echo received frames (the radio's CI-V echo setting)\n"
        "  --log             also write received frames to PATH.log\n"
        "  --boot-seconds S  how long the port is gone after a power-on (default 3)\n"
        "  --seed N          the band's stations (default 29440)\n",
        out);
}

template <class T>
bool parse(std::string_view s, T& out) {
    // Succeeds only when `from_chars` reports no error and consumed the whole string, so "12x" and
    // an empty value both fail.
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
    // Fields not given on the command line keep `SimConfig`'s defaults; the control socket is
    // always on for this tool.
    SimConfig config;
    config.control_socket = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument as the option's value by advancing `i`, so the loop skips it; a
        // last option with no value ends the process with status 2.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmora-radiosim: %s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        double seconds = 0;
        if (a == "--model") config.model = value();
        else if (a == "--link") config.link_path = value();
        else if (a == "--baud") {
            // Zero is refused here as well as by `start()`, giving the usage text instead of a
            // bare error.
            if (!parse(value(), config.baud) || config.baud == 0) return usage(stderr), 2;
        } else if (a == "--no-echo") config.echo = false;
        else if (a == "--log") config.log_file = true;
        else if (a == "--boot-seconds") {
            if (!parse(value(), seconds) || seconds < 0) return usage(stderr), 2;
            // Fractions are truncated to whole milliseconds: 2.5 gives 2500 ms, 0.0004 gives 0.
            config.boot_time = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        } else if (a == "--seed") {
            if (!parse(value(), config.seed)) return usage(stderr), 2;
        } else if (a == "--help" || a == "-h") return usage(stdout), 0;
        else {
            std::fprintf(stderr, "velmora-radiosim: unknown option %s\n", argv[i]);
            return usage(stderr), 2;
        }
    }
    // --link is the only option that must be given.
    if (config.link_path.empty()) return usage(stderr), 2;

    // Signals are taken by sigwait below, never by the worker threads.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    // The mask is set before `RadioSimulator` starts any thread, so each thread it creates
    // inherits the block. SIGHUP is blocked too, so closing the terminal also ends the program
    // through `sigwait`.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    RadioSimulator sim(config);
    if (auto s = sim.start(); !s) {
        std::fprintf(stderr, "velmora-radiosim: %s\n", s.error().c_str());
        return 1;
    }
    // The address prints as two hex digits, e.g. 0x94 as "94h".
    std::printf("%s ready at %s (%s, address %02Xh, control %s.ctl)\n", sim.model().name.data(),
                config.link_path.c_str(), sim.pty_path().c_str(), sim.model().address, config.link_path.c_str());
    std::fflush(stdout);

    int sig = 0;
    // Blocks until one of the three signals arrives; `stop()` then closes the port and removes the
    // link.
    sigwait(&stop_signals, &sig);
    sim.stop();
    return 0;
}
