// A third-party CAT program must take the simulator for the radio: the
// Hamlib command-line client runs against it as a subprocess. Skipped where
// rigctl is not installed (package libhamlib-utils).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include "radiosim/simulator.hpp"
#include "sim_test_support.hpp"

// Declared here so posix_spawn can hand the child this process's own environment, PATH included.
extern char** environ;

using namespace velmora::radiosim;
using namespace simtest;

namespace {

// Walks PATH entry by entry and returns the first "rigctl" this process may execute. If PATH is
// unset it searches "/usr/bin:/bin". It returns an empty string when nothing matches, which each
// test turns into a skip.
std::string find_rigctl() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/rigctl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// status stays -1 when the pipe or the spawn fails, or when the child did not exit normally, so a
// test comparing it with 0 fails in all those cases.
struct RunResult {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs rigctl with `args`, standard output captured, for at most `limit`.
RunResult run_rigctl(const std::string& rigctl, const std::vector<std::string>& args,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    RunResult r;
    int out[2];
    // With O_CLOEXEC, neither pipe end leaks into the child except the write end that dup2 copies
    // onto its standard output, since that copy loses the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Standard error goes to /dev/null, so only rigctl's answers reach the captured lines.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv_s{rigctl};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of argv_s, so argv_s must stay alive until posix_spawn has
    // returned.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // rc is posix_spawn's own error number; on failure pid is never used and r is returned with
    // status -1.
    const int rc = posix_spawn(&pid, rigctl.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return r;
    }
    std::string text;
    // A single deadline covers the whole run: each pass recomputes what is left, so the poll waits
    // together never exceed limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Remaining time in whole milliseconds; once it reaches zero the child is killed, and
        // waitpid below still reaps it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);  // our own child, by its id
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // A poll timeout or error goes back to the deadline check instead of reading.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[1024];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // Zero means end of file: every writer has closed, normally because rigctl exited. The
        // parent's copy of the write end was closed above so this can happen.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a normal exit yields a status; a signal, such as the SIGKILL above, leaves -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream lines(text);
    std::string line;
    // Empty lines are dropped, so the expected lists hold only the printed values.
    while (std::getline(lines, line))
        if (!line.empty()) r.lines.push_back(line);
    return r;
}

// Builds failure text with " | " between lines; for example, {"a","b"} gives "a | b".
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += (s.empty() ? "" : " | ") + l;
    return s;
}

}  // namespace

TEST(RadiosimRigctl, Ic7300FrequencyModeAndPtt) {
    const std::string rigctl = find_rigctl();
    if (rigctl.empty()) GTEST_SKIP() << "rigctl not installed (libhamlib-utils)";
    TempDir dir;
    SimConfig c;
    c.model = "IC-7300";
    c.link_path = dir.file("ic7300");
    RadioSimulator sim(c);
    ASSERT_TRUE(sim.start());

    // One rigctl session runs the commands in order. Only the getters f, m and t print anything,
    // so ten commands produce nine lines: m prints two of them, mode and passband.
    const auto r = run_rigctl(rigctl, {"-m", "3073", "-r", c.link_path, "-s", "115200", "f", "F", "7074000", "f",
                                       "m", "M", "USB", "2400", "m", "t", "T", "1", "t", "T", "0", "t"});
    EXPECT_EQ(r.status, 0);
    // The first value is the simulator's starting frequency, and "3000" is the passband before M
    // sets 2400.
    const std::vector<std::string> want{"14074000", "7074000", "USB", "3000", "USB", "2400", "0", "1", "0"};
    EXPECT_EQ(r.lines, want) << joined(r.lines);

    const auto st = sim.state();
    EXPECT_EQ(st.current().hz, 7'074'000u);
    EXPECT_EQ(st.current().mode, kModeUsb);
    // Filter numbers are 1-based, hence the -1 when indexing the SSB width table.
    EXPECT_EQ(st.widths[static_cast<size_t>(WidthGroup::Ssb)][st.current().filter - 1u], 2'400u);
    EXPECT_FALSE(st.transmitting);
    // The transmit request really reached the radio.
    const auto log = sim.received();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const ReceivedFrame& f) { return f.bytes == hex("FE FE 94 E0 1C 00 01 FD"); }));
}

// Each model gets a fresh simulator and directory. The first read must match that simulator's own
// starting frequency, and the set value must come back both from rigctl and from the simulator
// state.
TEST(RadiosimRigctl, EveryModelTakesAFrequency) {
    const std::string rigctl = find_rigctl();
    if (rigctl.empty()) GTEST_SKIP() << "rigctl not installed (libhamlib-utils)";
    struct Case {
        const char* model;
        const char* hamlib_id;
        uint64_t hz;
    };
    for (const auto& k : {Case{"IC-705", "3085", 7'074'000}, Case{"IC-9700", "3081", 432'100'000},
                          Case{"IC-7100", "3070", 50'313'000}, Case{"IC-7610", "3078", 3'573'000}}) {
        // Tags every failure in this pass of the loop with the model name.
        SCOPED_TRACE(k.model);
        TempDir dir;
        SimConfig c;
        c.model = k.model;
        c.link_path = dir.file("radio");
        RadioSimulator sim(c);
        ASSERT_TRUE(sim.start());
        const uint64_t start = sim.state().current().hz;
        const auto r = run_rigctl(rigctl, {"-m", k.hamlib_id, "-r", c.link_path, "-s", "115200", "f", "F",
                                           std::to_string(k.hz), "f"});
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> want{std::to_string(start), std::to_string(k.hz)};
        EXPECT_EQ(r.lines, want) << joined(r.lines);
        EXPECT_EQ(sim.state().current().hz, k.hz);
    }
}
