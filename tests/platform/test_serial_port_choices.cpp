// The port list of the configuration window over a fake /dev: stable by-id
// names first with the node they point to, then the ports none of them names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace velmora::platform {
namespace {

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

}  // namespace
}  // namespace velmora::platform
