// Serial ports on Windows: COM ports opened overlapped, so that one wait
// covers bytes, a wake-up and a deadline. Works with USB adapters and radios'
// own USB ports (COM3, COM12...), com0com pairs (CNCA0, or the COM names
// given to them), and, under Wine, ptys mapped as COM ports.
//
// Supported: raw 8N1, no flow control, the same baud rates as on Linux,
// reads with a timeout, bounded writes, drain. DTR and RTS are held low. Not
// supported: other modem lines, break.
//
// A port is held exclusively by nature: opened without sharing, any other
// open fails with ERROR_ACCESS_DENIED, which we report as the Linux side
// does ("Device or resource busy") so the operator reads one wording. Wine
// opens a mapped device without looking at the share mode (a second
// CreateFileW of the same COM port succeeds), so the port's name is also
// claimed with a named object that lives as long as the port is open, as
// the Linux side adds flock() to TIOCEXCL: a second open in this program or
// another Velmora is refused either way.
#include "windows_text.hpp"

#include <setupapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <utility>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {

// As on Linux: a radio never holds a write back for long, so a write still
// pending after this long means the other side stopped reading.
constexpr std::chrono::milliseconds kWriteTimeout{1000};

bool supported_baud(uint32_t baud) {
    switch (baud) {
        case 1200: case 2400: case 4800: case 9600: case 19200: case 38400: case 57600: case 115200:
        case 230400: case 460800: case 500000: case 576000: case 921600: case 1000000: case 2000000: return true;
        default: return false;
    }
}

// The texts the Linux side gives for the same situations, so that the
// program's messages do not depend on the system; the system's own words
// for the rest.
std::string error_text(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH: return "No such file or directory";
        // A COM port has no access rights of its own to refuse: another
        // program holds it.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return "Device or resource busy";
        case ERROR_TIMEOUT:
        case WAIT_TIMEOUT: return "Operation timed out";
        // What a pulled USB adapter gives.
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_REMOVED: return "Device disconnected";
        default: return windows::system_error_text(code);
    }
}

SerialErrorKind kind_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH: return SerialErrorKind::NotFound;
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_REMOVED: return SerialErrorKind::Disconnected;
        default: return SerialErrorKind::Io;
    }
}

// "COM5", "com12", "CNCA0": a device name, opened through \\.\ (which COM10
// and above require); a path given in full is kept as it is.
std::wstring device_path(const std::string& name) {
    if (name.find_first_of("\\/:") != std::string::npos) return windows::to_wide(name);
    return L"\\\\.\\" + windows::to_wide(name);
}

// The name under which a port is claimed: the same for "com5", "COM5" and
// "\\.\COM5", local to the login session as the port itself is.
std::wstring claim_name(const std::string& name) {
    std::wstring device = device_path(name);
    if (device.rfind(L"\\\\.\\", 0) == 0) device.erase(0, 4);
    for (wchar_t& c : device) {
        c = static_cast<wchar_t>(std::towupper(c));
        if (c == L'\\') c = L'/';  // a backslash would name a folder of the namespace
    }
    return L"Local\\velmora-serial-port:" + device;
}

// Milliseconds left to `deadline`, rounded up so that a wait never ends
// before it; at most INFINITE - 1 so that no deadline means "for ever".
DWORD remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left.count());
}

// A pseudo-terminal mapped as a COM port (under Wine) has no modem lines:
// the request is refused with ERROR_NOT_SUPPORTED, and there is nothing to
// key the radio with either. Said once per process, not at every connection.
void note_missing_modem_lines(const std::string& port) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::printf("Port serie: pas de lignes DTR et RTS sur %s (ERROR_NOT_SUPPORTED), rien a abaisser.\n", port.c_str());
    std::fflush(stdout);
}

// Windows raises DTR when a port opens unless the port's settings say
// otherwise; a radio whose USB SEND or keying item is set to DTR or RTS would
// transmit for as long as the port stays open.
Status lower_dtr_and_rts(HANDLE h, const std::string& port) {
    for (const DWORD function : {DWORD{CLRDTR}, DWORD{CLRRTS}}) {
        if (::EscapeCommFunction(h, function)) continue;
        const DWORD err = ::GetLastError();
        if (err == ERROR_NOT_SUPPORTED) {
            note_missing_modem_lines(port);
            return Status::ok();
        }
        return Status::fail(error_text(err));
    }
    return Status::ok();
}

// A handle closed on every way out.
struct Handle {
    HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

class WindowsSerialPort final : public SerialPort {
public:
    WindowsSerialPort(HANDLE port, HANDLE claim) : port_(port), claim_(claim) {
        read_op_.hEvent = read_event_.h;
        write_op_.hEvent = write_event_.h;
    }
    ~WindowsSerialPort() override {
        // The system writes into rx_ and read_op_ until the read is over:
        // cancelled and waited for before they go.
        if (reading_) {
            ::CancelIoEx(port_.h, &read_op_);
            DWORD n = 0;
            (void)::GetOverlappedResult(port_.h, &read_op_, &n, TRUE);
        }
    }
    WindowsSerialPort(const WindowsSerialPort&) = delete;
    WindowsSerialPort& operator=(const WindowsSerialPort&) = delete;

    bool events_ready() const { return read_event_.h != nullptr && write_event_.h != nullptr; }

    SerialRead read(std::span<uint8_t> buf, std::chrono::milliseconds timeout) override {
        auto got = wait_for_bytes(buf, std::chrono::steady_clock::now() + timeout, nullptr);
        if (got.is_ok() && *got == 0 && !buf.empty()) return fail(ERROR_TIMEOUT, SerialErrorKind::Timeout);
        return got;
    }

    SerialRead read_or_wake(std::span<uint8_t> buf, std::chrono::microseconds timeout, const WakeFd* wake) override {
        const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::microseconds{0});
        return wait_for_bytes(buf, deadline, wake != nullptr && wake->valid() ? wake : nullptr);
    }

    Status write_all(std::span<const uint8_t> bytes) override {
        const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
        while (!bytes.empty()) {
            DWORD n = 0;
            const DWORD len = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
            if (!::WriteFile(port_.h, bytes.data(), len, nullptr, &write_op_)) {
                const DWORD err = ::GetLastError();
                if (err != ERROR_IO_PENDING) return Status::fail(error_text(err));
                if (::WaitForSingleObject(write_op_.hEvent, remaining_ms(deadline)) != WAIT_OBJECT_0) {
                    // The bytes are the caller's: the write must be over
                    // before we return.
                    ::CancelIoEx(port_.h, &write_op_);
                    (void)::GetOverlappedResult(port_.h, &write_op_, &n, TRUE);
                    return Status::fail(error_text(ERROR_TIMEOUT));
                }
            }
            if (!::GetOverlappedResult(port_.h, &write_op_, &n, FALSE)) return Status::fail(error_text(::GetLastError()));
            bytes = bytes.subspan(n);
            if (n == 0 && remaining_ms(deadline) == 0) return Status::fail(error_text(ERROR_TIMEOUT));
        }
        return Status::ok();
    }

    Status flush() override {
        if (!::FlushFileBuffers(port_.h)) return Status::fail(error_text(::GetLastError()));
        return Status::ok();
    }

    Status discard_input() override {
        // Bytes already taken by a finished read count as received too.
        if (reading_) {
            DWORD n = 0;
            if (::GetOverlappedResult(port_.h, &read_op_, &n, FALSE) || ::GetLastError() != ERROR_IO_INCOMPLETE)
                reading_ = false;
        }
        held_ = {};
        if (!::PurgeComm(port_.h, PURGE_RXCLEAR)) return Status::fail(error_text(::GetLastError()));
        return Status::ok();
    }

private:
    static SerialRead fail(DWORD code, SerialErrorKind kind) { return SerialRead::fail(SerialError{kind, error_text(code)}); }
    static SerialRead fail(DWORD code) { return fail(code, kind_of(code)); }

    size_t take_held(std::span<uint8_t> buf) {
        const size_t n = std::min(buf.size(), held_.size());
        std::memcpy(buf.data(), held_.data(), n);
        held_ = held_.subspan(n);
        return n;
    }

    // Bytes, a wake-up or the deadline, in one wait. The read goes into our
    // own buffer and may stay pending across calls: the caller's buffer
    // cannot be lent to the system beyond a call that returns on a wake-up.
    SerialRead wait_for_bytes(std::span<uint8_t> buf, std::chrono::steady_clock::time_point deadline, const WakeFd* wake) {
        if (buf.empty()) return size_t{0};
        if (!held_.empty()) return take_held(buf);
        for (;;) {
            if (!reading_) {
                DWORD n = 0;
                if (::ReadFile(port_.h, rx_.data(), static_cast<DWORD>(rx_.size()), nullptr, &read_op_)) {
                    if (!::GetOverlappedResult(port_.h, &read_op_, &n, FALSE)) return fail(::GetLastError());
                    if (n > 0) return received(buf, n);
                    continue;  // the read's own time limit ran out: nothing
                }
                const DWORD err = ::GetLastError();
                if (err != ERROR_IO_PENDING) return fail(err);
                reading_ = true;
            }
            const HANDLE events[2] = {read_op_.hEvent, wake ? static_cast<HANDLE>(wake->native()) : nullptr};
            // The read's event comes first: bytes that arrived with a
            // wake-up are returned, the wake-up stays set for the next call.
            const DWORD ready = ::WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, remaining_ms(deadline));
            if (ready == WAIT_OBJECT_0) {
                reading_ = false;
                DWORD n = 0;
                if (!::GetOverlappedResult(port_.h, &read_op_, &n, FALSE)) return fail(::GetLastError());
                if (n > 0) return received(buf, n);
                if (remaining_ms(deadline) == 0) return size_t{0};
                continue;
            }
            if (ready == WAIT_OBJECT_0 + 1 || ready == WAIT_TIMEOUT) return size_t{0};
            return fail(::GetLastError());
        }
    }

    size_t received(std::span<uint8_t> buf, DWORD n) {
        held_ = std::span<const uint8_t>(rx_.data(), n);
        return take_held(buf);
    }

    Handle port_;
    Handle claim_;  // the port's name, claimed while it is open
    Handle read_event_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Handle write_event_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED read_op_{};
    OVERLAPPED write_op_{};
    bool reading_ = false;                  // a read is pending on rx_
    std::array<uint8_t, 4096> rx_{};
    std::span<const uint8_t> held_;         // read from the port, not yet given out
};

}  // namespace

Result<std::unique_ptr<SerialPort>> open_serial_port(const std::string& path, uint32_t baud) {
    using R = Result<std::unique_ptr<SerialPort>>;
    if (!supported_baud(baud)) return R::fail("Unsupported baud rate " + std::to_string(baud));

    Handle claim{::CreateMutexW(nullptr, FALSE, claim_name(path).c_str())};
    if (claim.h == nullptr) return R::fail(error_text(::GetLastError()));
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return R::fail(error_text(ERROR_SHARING_VIOLATION));
    // No sharing: the port is ours alone while it is open.
    const HANDLE h = ::CreateFileW(device_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return R::fail(error_text(::GetLastError()));
    // Closes both handles on every early return.
    auto port = std::make_unique<WindowsSerialPort>(h, claim.release());
    if (!port->events_ready()) return R::fail(error_text(::GetLastError()));
    if (auto s = lower_dtr_and_rts(h, path); !s.is_ok()) return R::fail(s.error());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return R::fail(error_text(::GetLastError()));  // not a serial port
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(h, &dcb)) {
        // A port without modem lines refuses the DTR and RTS part alone;
        // what was asked of the line itself must have been taken.
        const DWORD err = ::GetLastError();
        DCB now{};
        now.DCBlength = sizeof now;
        const bool line_taken = err == ERROR_NOT_SUPPORTED && ::GetCommState(h, &now) && now.BaudRate == baud &&
                                now.ByteSize == 8 && now.Parity == NOPARITY && now.StopBits == ONESTOPBIT;
        if (!line_taken) return R::fail(error_text(err));
        note_missing_modem_lines(path);
    }
    // A read waits for its first byte without limit (no total time-out: its
    // deadline is ours, in the wait on its event) and ends once the line has
    // been quiet for a millisecond after it, with what came. The documented
    // "return at once with what is there" (MAXDWORD, MAXDWORD, constant) is
    // not kept by Wine's serial driver: such a read of a mapped pty never
    // ends, bytes or not.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(h, &timeouts)) return R::fail(error_text(::GetLastError()));
    // Whatever waited in the driver before we came belongs to no exchange of ours.
    (void)::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    if (auto s = lower_dtr_and_rts(h, path); !s.is_ok()) return R::fail(s.error());
    return R(std::unique_ptr<SerialPort>(std::move(port)));
}

namespace {

// "COM2" before "COM10": the name's letters, then its number as a number.
bool port_order(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
        const std::string number = s.substr(digits);
        return std::pair{s.substr(0, digits), number.empty() || number.size() > 9 ? -1L : std::stol(number)};
    };
    const auto [prefix_a, number_a] = split(a);
    const auto [prefix_b, number_b] = split(b);
    if (prefix_a != prefix_b) return prefix_a < prefix_b;
    if (number_a != number_b) return number_a < number_b;
    return a < b;
}

// The friendly name the system gives a port's device without the " (COM5)"
// it ends with, since the configuration window shows the port's name beside it.
std::string without_port_suffix(std::string friendly, const std::string& port) {
    const std::string suffix = " (" + port + ")";
    if (friendly.size() > suffix.size() && friendly.compare(friendly.size() - suffix.size(), suffix.size(), suffix) == 0)
        friendly.resize(friendly.size() - suffix.size());
    return friendly;
}

std::wstring registry_string(HKEY key, const wchar_t* value) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return {};
    text.resize(std::wcslen(text.c_str()));
    return text;
}

// Each present device that has a port name, with its friendly name: the
// Ports class and others (com0com's pairs are of a class of their own).
std::vector<SerialPortChoice> described_ports() {
    std::vector<SerialPortChoice> ports;
    const HDEVINFO set = ::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        const HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        const std::wstring port = registry_string(key, L"PortName");
        ::RegCloseKey(key);
        if (port.empty()) continue;
        wchar_t friendly[256] = {};
        if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                                 sizeof friendly - sizeof(wchar_t), nullptr) &&
            !::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(friendly),
                                                 sizeof friendly - sizeof(wchar_t), nullptr))
            friendly[0] = L'\0';
        const std::string name = windows::to_utf8(port);
        ports.push_back({name, windows::to_utf8(friendly)});
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return ports;
}

}  // namespace

// The system's own list of the serial ports there are now, com0com's and
// Wine's mapped ones included.
std::vector<std::string> list_serial_ports() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t value_name[256];
        DWORD name_len = static_cast<DWORD>(sizeof value_name / sizeof value_name[0]);
        wchar_t data[256] = {};
        DWORD data_size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = ::RegEnumValueW(key, i, value_name, &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        if (std::string port = windows::to_utf8(data); !port.empty()) names.push_back(std::move(port));
    }
    ::RegCloseKey(key);
    std::sort(names.begin(), names.end(), port_order);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<SerialPortChoice> serial_port_choices(const std::vector<std::string>& ports,
                                                  const std::vector<SerialPortChoice>& described) {
    std::vector<SerialPortChoice> choices;
    const auto description = [&](const std::string& port) {
        const auto it = std::find_if(described.begin(), described.end(), [&](const SerialPortChoice& d) {
            return d.name == port;
        });
        return it == described.end() ? std::string() : without_port_suffix(it->device, port);
    };
    for (const std::string& port : ports) choices.push_back({port, description(port)});
    std::vector<SerialPortChoice> rest;
    for (const SerialPortChoice& d : described) {
        const bool listed = std::any_of(choices.begin(), choices.end(), [&](const SerialPortChoice& c) { return c.name == d.name; }) ||
                            std::any_of(rest.begin(), rest.end(), [&](const SerialPortChoice& c) { return c.name == d.name; });
        if (!listed && !d.name.empty()) rest.push_back({d.name, without_port_suffix(d.device, d.name)});
    }
    std::sort(rest.begin(), rest.end(), [](const SerialPortChoice& a, const SerialPortChoice& b) { return port_order(a.name, b.name); });
    choices.insert(choices.end(), rest.begin(), rest.end());
    return choices;
}

std::vector<SerialPortChoice> list_serial_port_choices() {
    return serial_port_choices(list_serial_ports(), described_ports());
}

}  // namespace velmora::platform
