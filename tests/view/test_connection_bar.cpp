// The connection bar drawn in a headless context the width of the main
// window: the menu toggle, and a long device path that must not push the
// buttons out of the bar.
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "gui/view/connection.hpp"
#include "gui/view/desktop.hpp"
#include "support/fake_window_host.hpp"
#include "support/imgui_harness.hpp"

namespace velmora {
namespace {

class ConnectionBarTest : public ::testing::Test {
protected:
    // The bar's row, then the right edge of its last key.
    float draw() {
        float right = 0;
        harness_.frame([&] {
            connection_bar(app_, host_);
            right = ImGui::GetItemRectMax().x;
        });
        return right;
    }

    testing::FakeWindowHost host_;
    testing::ImGuiHarness harness_{ImVec2(900, 45)};
    AppState app_;
};

TEST_F(ConnectionBarTest, MenuToggleShowsAndHidesTheMenuWindow) {
    app_.desktop.geometry_applied[idx(WindowId::Menu)] = true;
    const ImVec2 toggle(8 + 65, 8 + 11);  // inside the 130-point key at the row's start
    draw();                                // the window exists before the pointer comes
    harness_.click(toggle, [&] { connection_bar(app_, host_); });
    EXPECT_TRUE(app_.shown(WindowId::Menu));
    harness_.frame([&] { connection_bar(app_, host_); });
    harness_.click(toggle, [&] { connection_bar(app_, host_); });
    EXPECT_FALSE(app_.shown(WindowId::Menu));
    EXPECT_FALSE(app_.desktop.geometry_applied[idx(WindowId::Menu)]) << "placed again when next shown";
}

TEST_F(ConnectionBarTest, LongDevicePathKeepsTheButtonsInTheBar) {
    app_.config.port_name = "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_"
                     "IC-7300_02012345-if00-port0";
    for (bool connected : {false, true}) {
        app_.link.connected = connected;
        app_.link.radio_alive = connected;
        EXPECT_LE(draw(), 900 - 8) << (connected ? "ONLINE" : "OFFLINE");
    }
}

}  // namespace
}  // namespace velmora
