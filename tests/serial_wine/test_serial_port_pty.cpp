// The Windows serial port against a pair of pseudo-terminals that Wine maps
// as COM ports (with_mapped_ptys.py makes the pair and the mappings and names
// them in VELMORA_TEST_COM_A and VELMORA_TEST_COM_B). What a radio's USB port
// does is checked here through Wine's serial driver: frames both ways, the
// one wait on bytes, a wake-up and a deadline, the exclusive open.
//
// A pty has no modem lines, and Wine's driver refuses to change them. The
// DTR and RTS lowering is checked with a stand-in driver, as on Linux: this
// executable defines the import slots of EscapeCommFunction and
// SetCommState (the platform library calls through them), so that on a port
// whose driver refuses modem-line requests it keeps a register of its own,
// raised at open as Windows raises DTR on a real port.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

// ---------------------------------------------------------------- the stand-in driver
namespace {

enum : unsigned { kDtr = 1, kRts = 2 };

struct Request {
    enum Kind { Escape, State } kind;
    DWORD value;  // EscapeCommFunction's function, or the lines SetCommState asked for
};

struct StandIn {
    std::mutex mutex;
    std::map<HANDLE, unsigned> lines;  // handle -> kDtr | kRts
    std::vector<Request> log;          // modem-line requests that reached the stand-in, in order
    bool on = false;                   // stand in for the driver only inside a test
};

StandIn& stand_in() {
    static StandIn s;
    return s;
}

template <typename F>
F kernel32(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

unsigned& register_of(HANDLE h) { return stand_in().lines.try_emplace(h, kDtr | kRts).first->second; }

BOOL WINAPI escape_comm_function(HANDLE h, DWORD function) {
    static const auto real = kernel32<BOOL(WINAPI*)(HANDLE, DWORD)>("EscapeCommFunction");
    const BOOL ok = real(h, function);
    if (ok || ::GetLastError() != ERROR_NOT_SUPPORTED || !stand_in().on) return ok;
    std::lock_guard lock(stand_in().mutex);
    unsigned& lines = register_of(h);
    stand_in().log.push_back({Request::Escape, function});
    switch (function) {
        case SETDTR: lines |= kDtr; break;
        case CLRDTR: lines &= ~kDtr; break;
        case SETRTS: lines |= kRts; break;
        case CLRRTS: lines &= ~kRts; break;
        default: break;
    }
    return TRUE;
}

// The lines a DCB leaves raised: DTR and RTS are up unless disabled.
unsigned lines_of(const DCB& dcb) {
    return (dcb.fDtrControl != DTR_CONTROL_DISABLE ? kDtr : 0u) | (dcb.fRtsControl != RTS_CONTROL_DISABLE ? kRts : 0u);
}

BOOL WINAPI set_comm_state(HANDLE h, LPDCB dcb) {
    static const auto real = kernel32<BOOL(WINAPI*)(HANDLE, LPDCB)>("SetCommState");
    const BOOL ok = real(h, dcb);
    if (!stand_in().on) return ok;
    // Wine takes the line settings and refuses only the modem lines; a
    // driver that has them takes both.
    if (!ok && ::GetLastError() != ERROR_NOT_SUPPORTED) return ok;
    std::lock_guard lock(stand_in().mutex);
    register_of(h) = lines_of(*dcb);
    stand_in().log.push_back({Request::State, lines_of(*dcb)});
    return TRUE;
}

}  // namespace

// The import slots the platform library's calls go through: defined here,
// the linker takes them before kernel32's import library.
extern "C" {
extern void* __imp_EscapeCommFunction;
extern void* __imp_SetCommState;
void* __imp_EscapeCommFunction = reinterpret_cast<void*>(&escape_comm_function);
void* __imp_SetCommState = reinterpret_cast<void*>(&set_comm_state);
}

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct MappedPorts {
    std::string a, b;
};

// The two mapped ports, or the reason there are none.
MappedPorts mapped_ports(std::string* why) {
    const char* a = std::getenv("VELMORA_TEST_COM_A");
    const char* b = std::getenv("VELMORA_TEST_COM_B");
    if (a && *a && b && *b) return {a, b};
    const char* skip = std::getenv("VELMORA_TEST_COM_SKIP");
    *why = skip && *skip ? skip : "no mapped COM ports (run through tests/serial_wine/with_mapped_ptys.py)";
    return {};
}

#define REQUIRE_MAPPED_PORTS(ports)                  \
    std::string why_;                                \
    const MappedPorts ports = mapped_ports(&why_);   \
    if (ports.a.empty()) GTEST_SKIP() << why_

std::unique_ptr<platform::SerialPort> open_or_fail(const std::string& name, uint32_t baud = 115200) {
    auto port = platform::open_serial_port(name, baud);
    EXPECT_TRUE(port.is_ok()) << name << ": " << (port.is_ok() ? "" : port.error());
    return port.is_ok() ? std::move(port.value()) : nullptr;
}

// Reads until `want` bytes came or nothing more arrives for a while.
std::vector<uint8_t> read_bytes(platform::SerialPort& port, size_t want) {
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf(want);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (got.size() < want && std::chrono::steady_clock::now() < give_up) {
        auto n = port.read_or_wake(std::span(buf.data(), want - got.size()), 500ms, nullptr);
        if (!n.is_ok()) {
            ADD_FAILURE() << n.error().text;
            break;
        }
        got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return got;
}

std::vector<uint8_t> civ_frame(uint8_t to, uint8_t from, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> f(body.size() + 5);
    f[0] = f[1] = 0xFE;
    f[2] = to;
    f[3] = from;
    std::copy(body.begin(), body.end(), f.begin() + 4);
    f.back() = 0xFD;
    return f;
}

// ---------------------------------------------------------------- modem lines
// First in the file: the note is said once per process, and this test must
// be the first to open a port when the whole executable runs.
TEST(WinePtyModemLines, APortWithoutModemLinesOpensAndIsNotedOnce) {
    REQUIRE_MAPPED_PORTS(ports);
    ::testing::internal::CaptureStdout();
    {
        auto a = open_or_fail(ports.a);
        auto b = open_or_fail(ports.b);
        ASSERT_TRUE(a && b);
    }
    auto again = open_or_fail(ports.a);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(again);
    const std::string note = "pas de lignes DTR et RTS sur " + ports.a;
    size_t count = 0;
    for (size_t at = out.find("pas de lignes DTR"); at != std::string::npos; at = out.find("pas de lignes DTR", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << out;
    EXPECT_NE(out.find(note), std::string::npos) << out;
}

TEST(WinePtyModemLines, DtrAndRtsAreLowAfterOpenAndNeverRaised) {
    REQUIRE_MAPPED_PORTS(ports);
    {
        std::lock_guard lock(stand_in().mutex);
        stand_in().on = true;
        stand_in().lines.clear();
        stand_in().log.clear();
    }
    auto port = open_or_fail(ports.a);
    ASSERT_TRUE(port);
    // Reading and writing never touches them again.
    const auto ping = civ_frame(0x94, 0xE0, {0x03});
    ASSERT_TRUE(port->write_all(ping).is_ok());
    ASSERT_TRUE(port->flush().is_ok());
    uint8_t byte = 0;
    ASSERT_TRUE(port->read_or_wake(std::span(&byte, 1), 10ms, nullptr).is_ok());

    std::lock_guard lock(stand_in().mutex);
    stand_in().on = false;
    ASSERT_EQ(stand_in().lines.size(), 1u) << "one port, one register";
    EXPECT_EQ(stand_in().lines.begin()->second, 0u) << "DTR and RTS low";
    ASSERT_FALSE(stand_in().log.empty()) << "the stand-in saw no modem-line request";
    // Never raised, not even for a moment.
    for (const Request& r : stand_in().log) {
        if (r.kind == Request::Escape) {
            EXPECT_NE(r.value, static_cast<DWORD>(SETDTR));
            EXPECT_NE(r.value, static_cast<DWORD>(SETRTS));
        } else {
            EXPECT_EQ(r.value, 0u) << "a port setting raised DTR or RTS";
        }
    }
}

// ---------------------------------------------------------------- exchanges
TEST(WinePtySerial, CivFramesGoBothWaysUnchanged) {
    REQUIRE_MAPPED_PORTS(ports);
    auto a = open_or_fail(ports.a);
    auto b = open_or_fail(ports.b);
    ASSERT_TRUE(a && b);
    std::vector<uint8_t> sweep = {0x27, 0x00, 0x00, 0x01, 0x11};
    for (int i = 0; i < 475; ++i) sweep.push_back(static_cast<uint8_t>(i % 0xA1));  // never FD inside
    const std::vector<std::vector<uint8_t>> frames = {
        civ_frame(0x94, 0xE0, {0x03}),                                      // a read of the frequency
        civ_frame(0xE0, 0x94, {0x03, 0x00, 0x40, 0x07, 0x14, 0x00}),       // its answer
        civ_frame(0x00, 0x94, {0x00, 0x00, 0x00, 0x10, 0x07, 0x00}),       // a broadcast, with 00 bytes
        civ_frame(0xE0, 0x94, sweep),                                      // a scope sweep
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.size());
        ASSERT_TRUE(a->write_all(frame).is_ok());
        EXPECT_EQ(read_bytes(*b, frame.size()), frame);
        ASSERT_TRUE(b->write_all(frame).is_ok());
        EXPECT_EQ(read_bytes(*a, frame.size()), frame);
    }
    // Several frames queued are read in order, across a small buffer.
    std::vector<uint8_t> all;
    for (const auto& frame : frames) {
        ASSERT_TRUE(a->write_all(frame).is_ok());
        all.insert(all.end(), frame.begin(), frame.end());
    }
    std::vector<uint8_t> got;
    uint8_t small[7];
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (got.size() < all.size() && std::chrono::steady_clock::now() < give_up) {
        auto n = b->read(small, 500ms);
        ASSERT_TRUE(n.is_ok()) << n.error().text;
        got.insert(got.end(), small, small + *n);
    }
    EXPECT_EQ(got, all);
}

TEST(WinePtySerial, ReadTimesOutWithTheTimeoutKind) {
    REQUIRE_MAPPED_PORTS(ports);
    auto a = open_or_fail(ports.a);
    ASSERT_TRUE(a);
    uint8_t buf[16];
    const auto start = std::chrono::steady_clock::now();
    auto got = a->read(buf, 100ms);
    ASSERT_FALSE(got.is_ok());
    EXPECT_EQ(got.error().kind, platform::SerialErrorKind::Timeout);
    EXPECT_EQ(got.error().text, "Operation timed out");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms) << "returned before its deadline";
}

TEST(WinePtySerial, ReadOrWakeReturnsOnBytesOnAWakeUpAndAtTheDeadline) {
    REQUIRE_MAPPED_PORTS(ports);
    auto a = open_or_fail(ports.a);
    auto b = open_or_fail(ports.b);
    ASSERT_TRUE(a && b);
    platform::WakeFd wake;
    ASSERT_TRUE(wake.valid());
    uint8_t buf[64];

    // The deadline: nothing came, 0 bytes, not before it.
    auto start = std::chrono::steady_clock::now();
    auto got = a->read_or_wake(buf, 150ms, &wake);
    ASSERT_TRUE(got.is_ok()) << got.error().text;
    EXPECT_EQ(*got, 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms) << "returned before its deadline";

    // A wake-up from another thread ends a long wait, and is cleared.
    start = std::chrono::steady_clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        wake.signal();
    });
    got = a->read_or_wake(buf, 60s, &wake);
    waker.join();
    ASSERT_TRUE(got.is_ok()) << got.error().text;
    EXPECT_EQ(*got, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "woken only by the deadline";
    EXPECT_FALSE(wake.clear()) << "the wake-up was left set";

    // A wake-up given before the call returns at once.
    wake.signal();
    got = a->read_or_wake(buf, 60s, &wake);
    ASSERT_TRUE(got.is_ok());
    EXPECT_EQ(*got, 0u);
    EXPECT_FALSE(wake.clear());

    // Bytes from the other end end a long wait.
    const auto frame = civ_frame(0xE0, 0x94, {0x1C, 0x00, 0x01});
    std::thread writer([&] {
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(b->write_all(frame).is_ok());
    });
    std::vector<uint8_t> received;
    start = std::chrono::steady_clock::now();
    while (received.size() < frame.size() && std::chrono::steady_clock::now() - start < 30s) {
        got = a->read_or_wake(buf, 60s, &wake);
        ASSERT_TRUE(got.is_ok()) << got.error().text;
        received.insert(received.end(), buf, buf + *got);
    }
    writer.join();
    EXPECT_EQ(received, frame);
}

// A wait ended by a wake-up leaves its read with the system; the bytes that
// read takes later are the next call's, none lost, none twice.
TEST(WinePtySerial, BytesArrivingAfterAWakeUpReachTheNextRead) {
    REQUIRE_MAPPED_PORTS(ports);
    auto a = open_or_fail(ports.a);
    auto b = open_or_fail(ports.b);
    ASSERT_TRUE(a && b);
    platform::WakeFd wake;
    uint8_t buf[64];
    wake.signal();
    auto got = a->read_or_wake(buf, 1s, &wake);
    ASSERT_TRUE(got.is_ok());
    ASSERT_EQ(*got, 0u);
    const auto first = civ_frame(0xE0, 0x94, {0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    const auto second = civ_frame(0xE0, 0x94, {0xFB});
    ASSERT_TRUE(b->write_all(first).is_ok());
    ASSERT_TRUE(b->write_all(second).is_ok());
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(read_bytes(*a, expected.size()), expected);
}

TEST(WinePtySerial, DiscardInputDropsWhatWaited) {
    REQUIRE_MAPPED_PORTS(ports);
    auto a = open_or_fail(ports.a);
    auto b = open_or_fail(ports.b);
    ASSERT_TRUE(a && b);
    // A byte read first shows the stale frame has reached the port.
    const auto stale = civ_frame(0xE0, 0x94, {0x03, 0x00, 0x40, 0x07, 0x14, 0x00});
    ASSERT_TRUE(b->write_all(stale).is_ok());
    ASSERT_EQ(read_bytes(*a, 1), std::vector<uint8_t>{0xFE});
    ASSERT_TRUE(a->discard_input().is_ok());
    const auto fresh = civ_frame(0xE0, 0x94, {0xFB});
    ASSERT_TRUE(b->write_all(fresh).is_ok());
    EXPECT_EQ(read_bytes(*a, fresh.size()), fresh);
}

// ---------------------------------------------------------------- exclusive open
TEST(WinePtySerial, ASecondOpenIsRefusedAsBusyUntilTheFirstCloses) {
    REQUIRE_MAPPED_PORTS(ports);
    auto first = open_or_fail(ports.a);
    ASSERT_TRUE(first);
    auto second = platform::open_serial_port(ports.a, 115200);
    ASSERT_FALSE(second.is_ok());
    EXPECT_EQ(second.error(), "Device or resource busy");
    first.reset();
    EXPECT_TRUE(open_or_fail(ports.a));
}

TEST(WinePtySerial, OpenErrorsReadAsOnLinux) {
    REQUIRE_MAPPED_PORTS(ports);
    // A COM number nobody mapped.
    auto missing = platform::open_serial_port("COM254", 115200);
    ASSERT_FALSE(missing.is_ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    auto odd_rate = platform::open_serial_port(ports.a, 12345);
    ASSERT_FALSE(odd_rate.is_ok());
    EXPECT_EQ(odd_rate.error(), "Unsupported baud rate 12345");
}

}  // namespace
}  // namespace velmora
