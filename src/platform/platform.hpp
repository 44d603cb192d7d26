// Operating-system services, behind one header so that the rest of the
// program never calls the OS directly. The Linux implementation lives in
// platform_linux.cpp (threads, timer, paths) and serial_port_linux.cpp
// (serial ports). The services that need the window system (message box,
// URLs) are in platform/ui.hpp, a library of their own linked only by the
// program's interface.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmora::platform {

// ---------------------------------------------------------------- timers
// Raises the system timer resolution to 1 ms for the life of the process
// (and restores it). Linux timers are already fine-grained: nothing to do.
void begin_timer_resolution();
void end_timer_resolution();

// ---------------------------------------------------------------- threads
// One console line telling what a scheduling request really did, in the
// system's own terms (its name, the means used, the result). A fixed buffer:
// the audio threads write theirs from a real-time callback, where nothing may
// be allocated. A `failed` line goes to standard error, the others to
// standard output; an empty one is not written.
struct ThreadNote {
    bool failed = false;
    std::array<char, 224> buffer{};
    std::string_view text() const { return buffer.data(); }
    bool empty() const { return buffer[0] == '\0'; }
};
// Writes the note as one line on its stream, under the stream's lock so that
// lines from several threads never interleave; allocates nothing.
void write_thread_note(const ThreadNote& note);

// Pins the calling thread to processor core `core` when the process may run
// there. On a machine without that core nothing is pinned (and the line says
// so): squeezing a thread onto one of two cores only keeps it from the idle
// one.
ThreadNote pin_current_thread_to_core(int core);
// Raises the calling thread one modest step above normal, as far as the
// system lets this program: on Linux a nice value of -5 through
// setpriority, which needs CAP_SYS_NICE or a matching RLIMIT_NICE; without
// the right the thread stays at normal priority and the line says "non
// disponible".
ThreadNote raise_current_thread_priority();
// Names the calling thread for the system's tools (ps, top, /proc/<pid>/task/*/comm):
// `name` cut to the 15 bytes Linux keeps. Best effort: nothing is reported.
void name_current_thread(std::string_view name);

// ---------------------------------------------------------------- audio threads
// Gives the calling audio thread the low-latency scheduling of the task
// `task` ("Pro Audio"). On Linux: real-time scheduling (SCHED_FIFO at a
// low priority) where the system permits it (CAP_SYS_NICE or RLIMIT_RTPRIO);
// a thread that the audio library already runs in real time keeps its
// scheduling. `token` records what to undo. Nothing is allocated.
struct ProAudioToken {
    bool changed = false;  // the join changed the thread's scheduling
    int policy = 0;        // the scheduling it had before
    int priority = 0;
#if defined(_WIN32)
    void* task = nullptr;  // the multimedia class's registration, to revert
#endif
};
ThreadNote join_pro_audio_class(std::string_view task, ProAudioToken& token);
// Undoes what the join changed; an empty note when it changed nothing.
ThreadNote leave_pro_audio_class(const ProAudioToken& token);

// ---------------------------------------------------------------- wake-ups
// A signal one thread gives another that is blocked waiting for its port or
// for a deadline (Linux: an eventfd; Windows: an event object). Signals do not queue up: one wait
// returns for any number of them, and clears them.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    // False when the system could not give one: waits then run to their
    // deadline and the caller must keep its deadlines short.
#if defined(_WIN32)
    bool valid() const { return event_ != nullptr; }
#else
    bool valid() const { return fd_ >= 0; }
#endif
    // Any thread; cheap, never blocks.
    void signal() const;
    // Clears pending signals; true when there was one.
    bool clear() const;
#if defined(_WIN32)
    // A manual-reset event object (a HANDLE) for WaitForMultipleObjects.
    void* native() const { return event_; }
#else
    int native() const { return fd_; }
#endif

private:
#if defined(_WIN32)
    void* event_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Blocks until `wake` is signalled (and clears it) or `timeout` has passed.
// A null or invalid `wake`: a plain sleep.
void wait_for_wake(const WakeFd* wake, std::chrono::microseconds timeout);

// ---------------------------------------------------------------- paths
std::filesystem::path executable_dir();
std::filesystem::path working_dir();
// Where the program keeps what it can always make again (the font atlas):
// ${XDG_CACHE_HOME:-~/.cache}/velmora on Linux, %LOCALAPPDATA%\velmora\cache
// on Windows. Not created here; empty when the environment names no home.
std::filesystem::path user_cache_dir();

// ---------------------------------------------------------------- serial ports
enum class SerialErrorKind { None, Timeout, NotFound, PermissionDenied, Disconnected, Io, InvalidConfig };

struct SerialError {
    SerialErrorKind kind = SerialErrorKind::None;
    std::string text;  // the OS detail
};

// A read's outcome: the bytes read, or the error with its kind.
using SerialRead = Result<size_t, SerialError>;

// A serial port opened raw, 8N1, no flow control, DTR and RTS held low, and
// exclusively: while it is open, other opens of the device fail with "Device
// or resource busy". Any path works: a USB adapter, a /dev/serial/by-id
// symlink, a pty.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Reads up to buf.size() bytes, waiting at most `timeout`. Returns the byte
    // count (> 0), or an error whose kind is Timeout when nothing arrived.
    virtual SerialRead read(std::span<uint8_t> buf, std::chrono::milliseconds timeout) = 0;
    // One wait for whichever comes first: bytes from the port, a signal on
    // `wake` (cleared here), or `timeout`. Returns the bytes read, 0 when
    // woken or timed out (never a Timeout error), an error when the port
    // failed. This base version, for ports without a descriptor, waits only
    // for bytes, the timeout rounded up to whole milliseconds.
    virtual SerialRead read_or_wake(std::span<uint8_t> buf, std::chrono::microseconds timeout, const WakeFd* wake) {
        (void)wake;
        auto got = read(buf, std::chrono::ceil<std::chrono::milliseconds>(timeout));
        if (!got.is_ok() && got.error().kind == SerialErrorKind::Timeout) return size_t{0};
        return got;
    }
    virtual Status write_all(std::span<const uint8_t> bytes) = 0;
    virtual Status flush() = 0;
    // Drops whatever was received and not yet read.
    virtual Status discard_input() = 0;
};

// Opens `path` at `baud`; on failure the error text (e.g. "No such file or
// directory", or "Device or resource busy" when another program holds it).
Result<std::unique_ptr<SerialPort>> open_serial_port(const std::string& path, uint32_t baud);

// Names of the serial ports present on the machine (listing only).
std::vector<std::string> list_serial_ports();

// The port named when the machine lists none: where a USB radio usually
// shows up.
#if defined(_WIN32)
inline constexpr const char* kDefaultSerialPort = "COM3";
#else
inline constexpr const char* kDefaultSerialPort = "/dev/ttyUSB0";
#endif

// A port as the configuration window offers it: the name to open, and what
// the system tells of it (empty when nothing): on Linux, for a stable by-id
// name, the device node it points to now; on Windows the device's friendly
// name ("USB Serial Port").
struct SerialPortChoice {
    std::string name;
    std::string device;
    friend bool operator==(const SerialPortChoice&, const SerialPortChoice&) = default;
};

#if defined(_WIN32)
// `ports` (COM names, in their order) each with the friendly name of its
// entry in `described` (ports with a friendly name as the system lists its
// devices), the " (COM5)" that ends it dropped; then the described ports that
// `ports` lacks, in port order (COM2 before COM10).
std::vector<SerialPortChoice> serial_port_choices(const std::vector<std::string>& ports,
                                                  const std::vector<SerialPortChoice>& described);
#else
// Where udev keeps the stable names of USB serial adapters.
inline constexpr const char* kSerialByIdDir = "/dev/serial/by-id";

// The stable names in `by_id_dir` first (sorted, each with the device it
// resolves to; links to nothing are left out), then the entries of `ports`
// that none of them already points to, in their order. A missing or
// unreadable directory gives `ports` alone.
std::vector<SerialPortChoice> serial_port_choices(const std::filesystem::path& by_id_dir,
                                                  const std::vector<std::string>& ports);
#endif
// serial_port_choices over kSerialByIdDir and list_serial_ports() (Linux), or
// over the system's port list and its devices' friendly names (Windows).
std::vector<SerialPortChoice> list_serial_port_choices();

}  // namespace velmora::platform
