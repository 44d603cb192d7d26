// The port list of the configuration window. Linux, over a fake /dev:
// stable by-id names first with the node they point to, then the ports none
// of them names. Windows: the system's COM names with their devices'
// friendly names, in port order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace velmora::platform {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

struct FakeDev {
    velmora::testing::TempDir temp;
    fs::path dir = fs::canonical(temp.path());  // the devices are compared resolved
    fs::path by_id = dir / "serial/by-id";

    FakeDev() {
        fs::create_directories(by_id);
        for (const char* node : {"ttyS0", "ttyUSB0", "ttyUSB1", "ttyACM0"}) std::ofstream(dir / node).put('\n');
        // udev writes relative links, as here.
        fs::create_symlink("../../ttyUSB1", by_id / "usb-Silicon_Labs_CP2102-if00-port0");
        fs::create_symlink("../../ttyUSB0", by_id / "usb-FTDI_FT232R-if00-port0");
        fs::create_symlink("../../ttyUSB9", by_id / "usb-Unplugged-if00-port0");  // points to nothing
        std::ofstream(by_id / "not-a-link").put('\n');
    }
    std::string node(const char* name) const { return (dir / name).string(); }
    std::string stable(const char* name) const { return (by_id / name).string(); }
};

TEST(SerialPortChoices, StableNamesFirstThenThePortsTheyDoNotName) {
    FakeDev dev;
    const std::vector<std::string> ports{dev.node("ttyUSB0"), dev.node("ttyS0"), dev.node("ttyUSB1"),
                                         dev.node("ttyACM0")};
    const std::vector<SerialPortChoice> expected{
        {dev.stable("usb-FTDI_FT232R-if00-port0"), dev.node("ttyUSB0")},
        {dev.stable("usb-Silicon_Labs_CP2102-if00-port0"), dev.node("ttyUSB1")},
        {dev.node("ttyS0"), ""},
        {dev.node("ttyACM0"), ""},
    };
    EXPECT_EQ(serial_port_choices(dev.by_id, ports), expected);
}

TEST(SerialPortChoices, WithoutTheByIdDirectoryThePortsStayAsListed) {
    FakeDev dev;
    const std::vector<std::string> ports{dev.node("ttyUSB1"), dev.node("ttyS0")};
    const std::vector<SerialPortChoice> expected{{dev.node("ttyUSB1"), ""}, {dev.node("ttyS0"), ""}};
    EXPECT_EQ(serial_port_choices(dev.dir / "absent", ports), expected);
    EXPECT_TRUE(serial_port_choices(dev.dir / "absent", {}).empty());
}

// The listing may already give a stable name (some enumerations do): it is
// shown once, in the stable group.
TEST(SerialPortChoices, AStableNameAlsoListedAsAPortIsShownOnce) {
    FakeDev dev;
    const std::vector<std::string> ports{dev.stable("usb-FTDI_FT232R-if00-port0")};
    const auto choices = serial_port_choices(dev.by_id, ports);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].name, dev.stable("usb-FTDI_FT232R-if00-port0"));
    EXPECT_EQ(choices[1].name, dev.stable("usb-Silicon_Labs_CP2102-if00-port0"));
}

#else

TEST(SerialPortChoices, ListedPortsKeepTheirOrderAndTakeTheFriendlyNameWithoutThePortSuffix) {
    const std::vector<SerialPortChoice> described{
        {"COM3", "Silicon Labs CP210x USB to UART Bridge (COM3)"},
        {"COM12", "USB Serial Device (COM12)"},
        {"COM7", "Port named (COM8)"},  // a suffix naming another port stays
        {"COM4", "(COM4)"},             // nothing before the suffix: kept whole
    };
    const std::vector<SerialPortChoice> expected{
        {"COM12", "USB Serial Device"},
        {"COM3", "Silicon Labs CP210x USB to UART Bridge"},
        {"COM1", ""},
        {"COM4", "(COM4)"},
        {"COM7", "Port named (COM8)"},
    };
    EXPECT_EQ(serial_port_choices({"COM12", "COM3", "COM1", "COM4", "COM7"}, described), expected);
}

// Ports whose device the system describes but does not list (com0com pairs
// under their own names, a port being plugged in) follow, in port order:
// letters first, then the number as a number, so COM2 comes before COM10.
TEST(SerialPortChoices, DescribedPortsTheListLacksFollowInPortOrder) {
    const std::vector<SerialPortChoice> described{
        {"COM10", "com0com - serial port emulator CNCB0 (COM10)"},
        {"CNCA0", "com0com - serial port emulator CNCA0 (CNCA0)"},
        {"COM2", "Communications Port (COM2)"},
        {"COM1", "Communications Port (COM1)"},
        {"COM2", "a second device naming the same port"},
        {"", "a device without a port name"},
    };
    const std::vector<SerialPortChoice> expected{
        {"COM1", "Communications Port"},
        {"CNCA0", "com0com - serial port emulator CNCA0"},
        {"COM2", "Communications Port"},
        {"COM10", "com0com - serial port emulator CNCB0"},
    };
    EXPECT_EQ(serial_port_choices({"COM1"}, described), expected);
    EXPECT_TRUE(serial_port_choices({}, {}).empty());
}

// The system's list (Wine maps its own ports): whatever it holds comes
// sorted in port order, each name once.
TEST(SerialPortChoices, TheSystemsListComesInPortOrderWithoutRepeats) {
    const std::vector<std::string> ports = list_serial_ports();
    const auto numbered = [](const std::string& name) {
        const size_t digits = name.find_first_of("0123456789");
        return std::pair{name.substr(0, digits), digits == std::string::npos ? -1L : std::stol(name.substr(digits))};
    };
    for (size_t i = 1; i < ports.size(); ++i) EXPECT_LT(numbered(ports[i - 1]), numbered(ports[i])) << ports[i];
    const auto choices = list_serial_port_choices();
    ASSERT_GE(choices.size(), ports.size());
    for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(choices[i].name, ports[i]);
}

#endif

}  // namespace
}  // namespace velmora::platform
