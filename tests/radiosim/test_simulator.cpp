// The simulator as a program sees it: through its pty, with the bus echo,
// broadcasts, power cycles, a vanishing port, the paced scope stream and
// the control socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>

#include "radiosim/control.hpp"
#include "radiosim/simulator.hpp"
#include "sim_test_support.hpp"

using namespace velmora::radiosim;
using namespace simtest;

namespace {

// Every test here starts from this config. The link is named "radio" in the temp dir, the model
// defaults to IC-7300, and a 300 ms boot time keeps power cycles short.
SimConfig config_at(const TempDir& dir, std::string model = "IC-7300") {
    SimConfig c;
    c.model = std::move(model);
    c.link_path = dir.file("radio");
    c.boot_time = std::chrono::milliseconds(300);
    return c;
}

// lstat rather than stat, so a dangling link still counts as present instead of being followed to
// a missing target.
bool link_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Matches the 22-byte frames whose bytes 4, 5 and 7 hold these fixed values; the scope tests count
// sweeps by counting these frames.
bool is_header(const Bytes& f) { return f.size() == 22 && f[4] == 0x27 && f[5] == 0x00 && f[7] == 0x01; }

// A line client for the control socket.
class ControlClient {
public:
    // A failed connect leaves fd_ at -1, which connected() reports. The three-second receive
    // timeout makes recv in ask fail instead of blocking when no complete reply arrives.
    explicit ControlClient(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // snprintf truncates a path longer than sun_path instead of writing past it.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        const timeval limit{3, 0};
        if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~ControlClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    // Sends one command and reads the reply up to its "ok" or "error" line.
    std::string ask(const std::string& line) {
        const std::string out = line + "\n";
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) < 0) return "send failed";
        std::string reply;
        for (;;) {
            // Finds the start of the last complete line; searching from size-2 skips the final
            // newline. For "{}\nok\n" it finds the newline at index 2, so tail is "ok\n". For a
            // bare "ok\n" it finds nothing and tail is the whole reply.
            const auto last = reply.rfind('\n', reply.size() >= 2 ? reply.size() - 2 : 0);
            const std::string tail = reply.substr(last == std::string::npos ? 0 : last + 1);
            // Reading stops only when the reply ends in a newline and its last line is "ok" or
            // starts with "error". Multi-line replies such as state or log therefore keep reading.
            if (!reply.empty() && reply.back() == '\n' && (tail == "ok\n" || tail.rfind("error", 0) == 0)) break;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // A timeout or a closed peer appends "<closed>", so the comparison fails with the
            // partial reply visible.
            if (n <= 0) return reply + "<closed>";
            reply.append(buf, static_cast<size_t>(n));
        }
        return reply;
    }

private:
    int fd_ = -1;
};

}  // namespace

TEST(RadiosimPort, PublishesTheLinkAndRemovesItOnStop) {
    TempDir dir;
    RadioSimulator sim(config_at(dir));
    ASSERT_TRUE(sim.start());
    char target[128] = {};
    // The link must resolve to the very pty that pty_path() reports, under /dev/pts.
    ASSERT_GT(::readlink(sim.link_path().c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sim.pty_path());
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u);
    sim.stop();
    EXPECT_FALSE(link_exists(dir.file("radio")));
    sim.stop();  // twice is harmless
}

TEST(RadiosimPort, RefusesToStartOverSomethingThatIsNotALink) {
    TempDir dir;
    // A regular file at the link path makes start fail with "not a symlink" and must keep its
    // content.
    std::ofstream(dir.file("radio")) << "precious";
    RadioSimulator sim(config_at(dir));
    const auto s = sim.start();
    EXPECT_FALSE(s);
    EXPECT_NE(s.error().find("not a symlink"), std::string::npos);
    std::ifstream in(dir.file("radio"));
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");

    RadioSimulator unknown(config_at(dir, "IC-9999"));
    EXPECT_FALSE(unknown.start());

    // A link left by a run that was killed is simply replaced.
    ASSERT_EQ(::symlink("/dev/pts/nowhere", dir.file("stale").c_str()), 0);
    SimConfig c = config_at(dir);
    c.link_path = dir.file("stale");
    RadioSimulator over_stale(c);
    ASSERT_TRUE(over_stale.start());
    PtyClient client(c.link_path);
    EXPECT_TRUE(client.is_open());
}

// The control socket lives at the link path plus ".ctl". A regular file there makes start fail,
// and neither the link nor the port may remain afterwards.
TEST(RadiosimPort, AFailedStartLeavesNothingBehind) {
    TempDir dir;
    SimConfig c = config_at(dir);
    c.control_socket = true;
    std::ofstream(c.link_path + ".ctl") << "not a socket";
    RadioSimulator sim(c);
    const auto s = sim.start();
    EXPECT_FALSE(s);
    EXPECT_NE(s.error().find("not a socket"), std::string::npos);
    EXPECT_FALSE(link_exists(c.link_path));
    EXPECT_FALSE(sim.port_present());
}

TEST(RadiosimPort, EchoesEveryFrameBeforeItsReply) {
    TempDir dir;
    RadioSimulator sim(config_at(dir));
    ASSERT_TRUE(sim.start());
    PtyClient radio(sim.link_path());
    ASSERT_TRUE(radio.is_open());

    radio.send("FE FE 94 E0 03 FD");
    // With echo on, each frame comes back first exactly as sent, then the reply follows.
    auto got = radio.read_frames(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], hex("FE FE 94 E0 03 FD"));
    EXPECT_EQ(got[1], hex("FE FE E0 94 03 00 40 07 14 00 FD"));

    // A frame for another radio is echoed by the bus but not answered.
    radio.send("FE FE A4 E0 03 FD");
    got = radio.read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], hex("FE FE A4 E0 03 FD"));
    EXPECT_TRUE(radio.read_for(std::chrono::milliseconds(100)).empty());

    // Echo can be switched off on a running simulator; after that only the reply comes back.
    sim.set_echo(false);
    radio.send("FE FE 94 E0 0F FD");
    got = radio.read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], hex("FE FE E0 94 0F 00 FD"));
}

TEST(RadiosimPort, NoEchoFromTheStart) {
    TempDir dir;
    SimConfig c = config_at(dir);
    c.echo = false;
    RadioSimulator sim(c);
    ASSERT_TRUE(sim.start());
    PtyClient radio(sim.link_path());
    radio.send("FE FE 94 E0 1C 00 FD");
    const auto got = radio.read_frames(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], hex("FE FE E0 94 1C 00 00 FD"));
    EXPECT_TRUE(radio.read_for(std::chrono::milliseconds(100)).empty());
}

// Changes made on the simulator side, through dial and set_mode, go out unasked, while a
// controller's own commands get only their FB reply. The extra 100 ms read after the two replies
// is there to catch any broadcast that should not come.
TEST(RadiosimPort, DialChangesBroadcastButControllerChangesDoNot) {
    TempDir dir;
    SimConfig c = config_at(dir);
    c.echo = false;
    RadioSimulator sim(c);
    ASSERT_TRUE(sim.start());
    PtyClient radio(sim.link_path());

    ASSERT_TRUE(sim.dial(7'074'000));
    ASSERT_TRUE(sim.set_mode(kModeLsb, 2));
    auto got = radio.read_frames(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], hex("FE FE 00 94 00 00 40 07 07 00 FD"));
    EXPECT_EQ(got[1], hex("FE FE 00 94 01 00 02 FD"));
    // dial returns false for 75 000 000 Hz.
    EXPECT_FALSE(sim.dial(75'000'000));

    radio.send("FE FE 94 E0 05 00 00 10 07 00 FD");
    radio.send("FE FE 94 E0 06 01 01 FD");
    got = radio.read_frames(2);
    const auto more = radio.read_for(std::chrono::milliseconds(100));
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], hex("FE FE E0 94 FB FD"));
    EXPECT_EQ(got[1], hex("FE FE E0 94 FB FD"));
    EXPECT_EQ(sim.state().current().hz, 7'100'000u);
}

TEST(RadiosimPort, PowerOffWakeUpAndBootLikeAUsbRadio) {
    TempDir dir;
    SimConfig c = config_at(dir);
    c.boot_time = std::chrono::milliseconds(800);  // room to see the port gone
    RadioSimulator sim(c);
    ASSERT_TRUE(sim.start());
    PtyClient radio(sim.link_path());

    radio.send("FE FE 94 E0 18 00 FD");
    auto got = radio.read_frames(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], hex("FE FE E0 94 FB FD"));
    EXPECT_FALSE(sim.state().powered);

    // Asleep: no echo, no answer, and 18 01 without its preamble does nothing.
    radio.send("FE FE 94 E0 03 FD");
    radio.send("FE FE 94 E0 18 01 FD");
    // A wake-up with only ten extra FE bytes in front must leave the radio asleep.
    Bytes short_wake(10, 0xFE);
    const Bytes on = hex("FE FE 94 E0 18 01 FD");
    short_wake.insert(short_wake.end(), on.begin(), on.end());
    radio.send(short_wake);
    EXPECT_TRUE(radio.read_for(std::chrono::milliseconds(200)).empty());
    EXPECT_FALSE(sim.state().powered);
    EXPECT_TRUE(sim.port_present());

    // The wake-up as a controller sends it: 150 FE, then 18 01. The FB comes,
    // then the port goes away under the client while the radio boots.
    Bytes wake(150, 0xFE);
    wake.insert(wake.end(), on.begin(), on.end());
    radio.send(wake);
    // read_for returns early once the client sees the hang-up.
    got = radio.read_for(std::chrono::milliseconds(700));  // ends early at the hang-up
    // The FB leaves 200 ms before the port closes; a client held up longer
    // than that on a loaded machine loses it, as it would with a real set.
    ASSERT_LE(got.size(), 1u);
    if (!got.empty()) {
        EXPECT_EQ(got[0], hex("FE FE E0 94 FB FD"));
    }
    EXPECT_TRUE(radio.hung_up());
    EXPECT_FALSE(link_exists(sim.link_path()));

    // Back after the boot time, at the same path, powered.
    ASSERT_TRUE(eventually([&] { return sim.port_present(); }));
    EXPECT_TRUE(link_exists(sim.link_path()));
    EXPECT_TRUE(sim.state().powered);
    PtyClient again(sim.link_path());
    ASSERT_TRUE(again.is_open());
    again.send("FE FE 94 E0 03 FD");
    got = again.read_frames(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], hex("FE FE E0 94 03 00 40 07 14 00 FD"));

    // The log saw everything, asleep or not, with the preamble counted.
    const auto log = sim.received();
    // The log holds six frames in order: the power-off, the three sent while asleep, the wake-up,
    // and the query after boot. extra_preamble counts FE bytes beyond the frame's own pair, so it
    // is 0 at index 2, 10 at index 3 and 150 at index 4.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2].extra_preamble, 0u);
    EXPECT_EQ(log[3].extra_preamble, 10u);
    EXPECT_EQ(log[4].extra_preamble, 150u);
    for (size_t i = 1; i < log.size(); ++i) EXPECT_LE(log[i - 1].at, log[i].at);
}

// unplug removes the link and hangs up the open client, and new opens fail until plug. The
// frequency dialled before the unplug is still reported afterwards.
TEST(RadiosimPort, UnplugAndPlugKeepTheRadioState) {
    TempDir dir;
    RadioSimulator sim(config_at(dir));
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.dial(3'573'000));
    PtyClient radio(sim.link_path());
    sim.unplug();
    EXPECT_FALSE(link_exists(sim.link_path()));
    EXPECT_FALSE(sim.port_present());
    radio.read_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(radio.hung_up());
    EXPECT_FALSE(PtyClient(sim.link_path()).is_open());

    sim.plug();
    ASSERT_TRUE(link_exists(sim.link_path()));
    PtyClient again(sim.link_path());
    again.send("FE FE 94 E0 03 FD");
    const auto got = again.read_frames(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], hex("FE FE E0 94 03 00 30 57 03 00 FD"));
}

TEST(RadiosimPort, RebootTakesThePortAwayForTheBootTime) {
    TempDir dir;
    RadioSimulator sim(config_at(dir));
    ASSERT_TRUE(sim.start());
    const auto t0 = std::chrono::steady_clock::now();
    sim.reboot();
    // reboot returns before the port goes. The port must vanish within 500 ms and come back at
    // least 250 ms after the call, which is a bound under the 300 ms boot time.
    ASSERT_TRUE(eventually([&] { return !sim.port_present(); }, std::chrono::milliseconds(500)));
    ASSERT_TRUE(eventually([&] { return sim.port_present(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
    EXPECT_TRUE(sim.state().powered);
}

// Silent mode withholds both echo and reply but keeps the port open, and the frame still reaches
// the log.
TEST(RadiosimPort, SilentAnswersNothingButKeepsThePort) {
    TempDir dir;
    RadioSimulator sim(config_at(dir));
    ASSERT_TRUE(sim.start());
    PtyClient radio(sim.link_path());
    sim.set_silent(true);
    radio.send("FE FE 94 E0 03 FD");
    EXPECT_TRUE(radio.read_for(std::chrono::milliseconds(200)).empty());
    EXPECT_FALSE(radio.hung_up());
    EXPECT_TRUE(sim.wait_for_frame([](const ReceivedFrame& f) { return f.bytes == hex("FE FE 94 E0 03 FD"); },
                                   std::chrono::milliseconds(500)));
    sim.set_silent(false);
    radio.send("FE FE 94 E0 03 FD");
    EXPECT_EQ(radio.read_frames(2).size(), 2u);
}

TEST(RadiosimPort, AClientMayCloseAndReopenThePort) {
    TempDir dir;
    RadioSimulator sim(config_at(dir));
    ASSERT_TRUE(sim.start());
    {
        PtyClient first(sim.link_path());
        first.send("FE FE 94 E0 27 11 01 FD");  // the stream runs on after the close
        EXPECT_GE(first.read_frames(3).size(), 3u);
    }
    // The simulator has seen the hang-up once it stops making sweeps that
    // nobody would read: no new one for several sweeps' time.
    uint64_t last = sim.sweeps_sent();
    auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (const uint64_t n = sim.sweeps_sent(); n != last) {
                last = n;
                changed = now;
            }
            return now - changed > std::chrono::milliseconds(300);
        },
        std::chrono::milliseconds(5000)))
        << "the simulator went on streaming to a closed port";
    PtyClient second(sim.link_path());
    ASSERT_TRUE(second.is_open());
    // A new client on the same link can switch the stream off and gets the FB for it.
    second.send("FE FE 94 E0 27 11 00 FD");
    const auto got = second.read_until(
        [](const auto& f) { return std::any_of(f.begin(), f.end(), [](const Bytes& b) { return b == hex("FE FE E0 94 FB FD"); }); },
        std::chrono::milliseconds(2000));
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const Bytes& b) { return b == hex("FE FE E0 94 FB FD"); }));
}

TEST(RadiosimScope, StreamsWholeSweepsAndStillAnswersBetweenDivisions) {
    TempDir dir;
    SimConfig c = config_at(dir);
    c.echo = false;
    RadioSimulator sim(c);
    ASSERT_TRUE(sim.start());
    PtyClient radio(sim.link_path());
    radio.send("FE FE 94 E0 27 10 01 FD");
    radio.send("FE FE 94 E0 27 11 01 FD");
    auto got = radio.read_until([](const auto& f) { return std::count_if(f.begin(), f.end(), is_header) >= 3; },
                                std::chrono::milliseconds(3000));
    const auto first = std::find_if(got.begin(), got.end(), is_header);
    ASSERT_NE(first, got.end());
    // At least twelve frames from the first header guarantee that indices 1 to 10 below exist.
    ASSERT_GE(got.end() - first, 12);
    EXPECT_EQ((*first)[2], 0xE0);
    for (int i = 1; i <= 10; ++i) {
        const Bytes& d = *(first + i);
        EXPECT_EQ(d[4], 0x27);
        // Divisions 1 to 8 carry byte 7 = i+1, which runs 2 to 9; division 9 carries 0x10 and
        // division 10 carries 0x11. The first nine are 60 bytes and the last is 35, so a sweep is
        // 22 + 9×60 + 35 = 597 bytes.
        EXPECT_EQ(d[7], i < 9 ? i + 1 : (i == 9 ? 0x10 : 0x11));
        EXPECT_EQ(d.size(), i < 10 ? 60u : 35u);
    }

    // A query sent while the stream runs must still get its 11-byte reply between division frames.
    radio.send("FE FE 94 E0 03 FD");
    got = radio.read_until(
        [](const auto& f) {
            return std::any_of(f.begin(), f.end(), [](const Bytes& b) { return b.size() == 11 && b[4] == 0x03; });
        },
        std::chrono::milliseconds(1000));
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const Bytes& b) { return b.size() == 11 && b[4] == 0x03; }));

    // Output off: once it is acknowledged, no sweep starts any more.
    radio.send("FE FE 94 E0 27 11 00 FD");
    radio.read_until(
        [](const auto& f) {
            return std::any_of(f.begin(), f.end(), [](const Bytes& b) { return b == hex("FE FE E0 94 FB FD"); });
        },
        std::chrono::milliseconds(2000));
    // After the FB, 200 ms of reading must contain no new header.
    const auto quiet = radio.read_for(std::chrono::milliseconds(200));
    EXPECT_EQ(std::count_if(quiet.begin(), quiet.end(), is_header), 0);
}

TEST(RadiosimScope, TheLineRatePacesTheStream) {
    // 597 bytes a sweep at 10 bits a byte: 9600 baud carries at most 1.6
    // sweeps a second, 115200 at most 19.3. Only upper bounds are checked:
    // a slow machine may send fewer, never more.
    EXPECT_EQ(line_time(597, 115'200), std::chrono::nanoseconds(51'822'916));
    EXPECT_EQ(line_time(60, 9'600), std::chrono::microseconds(62'500));

    TempDir dir;
    SimConfig c = config_at(dir);
    c.baud = 9'600;
    c.echo = false;
    RadioSimulator sim(c);
    ASSERT_TRUE(sim.start());
    PtyClient radio(sim.link_path());
    radio.send("FE FE 94 E0 27 11 01 FD");
    const auto got = radio.read_for(std::chrono::milliseconds(1500));
    // FB, then at most 1.5 s / 0.622 s of sweeps (the first starts at once).
    EXPECT_LE(std::count_if(got.begin(), got.end(), is_header), 3);
    size_t bytes = 0;
    for (const auto& f : got) bytes += f.size();
    // 9600 baud at 10 bits a byte gives 960 bytes a second, so 1.5 s allows 1440 bytes, plus 60
    // for one frame, making 1500.
    EXPECT_LE(bytes, 1500u * 960 / 1000 + 60);  // the line's 960 bytes a second, one frame of slack
}

TEST(RadiosimControl, CommandsThroughTheSocket) {
    TempDir dir;
    SimConfig c = config_at(dir);
    c.control_socket = true;
    c.log_file = true;
    RadioSimulator sim(c);
    ASSERT_TRUE(sim.start());
    ControlClient ctl(sim.link_path() + ".ctl");
    ASSERT_TRUE(ctl.connected());

    EXPECT_EQ(ctl.ask("dial 7074000"), "ok\n");
    EXPECT_EQ(ctl.ask("mode CW 2"), "ok\n");
    EXPECT_EQ(ctl.ask("ptt on"), "ok\n");
    std::string state = ctl.ask("state");
    // state answers with a JSON object first and the "ok" line last.
    EXPECT_NE(state.find("\"vfo_a\":{\"hz\":7074000,\"mode\":\"CW\",\"filter\":2"), std::string::npos) << state;
    EXPECT_NE(state.find("\"transmitting\":true"), std::string::npos);
    EXPECT_EQ(state.substr(state.size() - 3), "ok\n");
    EXPECT_EQ(state.front(), '{');
    EXPECT_EQ(ctl.ask("ptt off"), "ok\n");
    EXPECT_EQ(ctl.ask("mode USB"), "ok\n");
    EXPECT_EQ(ctl.ask("data on 2"), "ok\n");
    EXPECT_TRUE(sim.state().current().data);

    EXPECT_EQ(ctl.ask("dial 80000000").rfind("error: ", 0), 0u);
    EXPECT_EQ(ctl.ask("mode XYZ").rfind("error: ", 0), 0u);
    EXPECT_EQ(ctl.ask("frobnicate").rfind("error: unknown command", 0), 0u);
    EXPECT_EQ(ctl.ask("ptt maybe").rfind("error: ", 0), 0u);

    PtyClient radio(sim.link_path());
    radio.send("FE FE 94 E0 03 FD");
    ASSERT_TRUE(sim.wait_for_frame([](const ReceivedFrame& f) { return f.bytes.size() == 6; },
                                   std::chrono::milliseconds(1000)));
    // log N lists recent frames one per line, each ending in the frame's hex bytes, then "ok"; the
    // reply is expected to begin with '+'.
    const std::string log = ctl.ask("log 5");
    EXPECT_NE(log.find(" FE FE 94 E0 03 FD\nok\n"), std::string::npos) << log;
    EXPECT_EQ(log.front(), '+');

    EXPECT_EQ(ctl.ask("silent on"), "ok\n");
    EXPECT_EQ(ctl.ask("echo off"), "ok\n");
    EXPECT_EQ(ctl.ask("unplug"), "ok\n");
    EXPECT_FALSE(link_exists(sim.link_path()));
    EXPECT_EQ(ctl.ask("plug"), "ok\n");
    EXPECT_TRUE(link_exists(sim.link_path()));
    EXPECT_EQ(ctl.ask("log clear"), "ok\n");
    // "log clear" empties the same list that received() returns.
    EXPECT_TRUE(sim.received().empty());
    EXPECT_NE(ctl.ask("help").find("dial <hz>"), std::string::npos);

    // stop removes the control socket. With log_file set, received frames are also written to the
    // link path plus ".log".
    sim.stop();
    EXPECT_FALSE(link_exists(c.link_path + ".ctl"));
    std::ifstream file(c.link_path + ".log");
    std::string line;
    std::getline(file, line);
    EXPECT_NE(line.find(" FE FE 94 E0 03 FD"), std::string::npos) << line;
}

// execute_control parses and runs one command line on a simulator that was never started, and its
// changes still show in state().
TEST(RadiosimControl, ExecuteControlParsesWithoutASocket) {
    TempDir dir;
    RadioSimulator sim(config_at(dir));
    EXPECT_EQ(execute_control(sim, ""), "error: empty command (try help)\n");
    EXPECT_EQ(execute_control(sim, "dial 14074000x").rfind("error", 0), 0u);
    // Extra spaces and a trailing carriage return are accepted, but a trailing non-digit is
    // refused.
    EXPECT_EQ(execute_control(sim, "dial  3500000 \r"), "ok\n");
    EXPECT_EQ(sim.state().current().hz, 3'500'000u);
    // Mode names are accepted in lower case, as "rtty" shows, while "lsb" with filter 4 is
    // refused.
    EXPECT_EQ(execute_control(sim, "mode lsb 4").rfind("error", 0), 0u);
    EXPECT_EQ(execute_control(sim, "mode rtty"), "ok\n");
    EXPECT_EQ(execute_control(sim, "data on").rfind("error", 0), 0u);  // RTTY has no data mode
    // "log 0" lists no frames and answers only "ok".
    EXPECT_EQ(execute_control(sim, "log 0"), "ok\n");
}
