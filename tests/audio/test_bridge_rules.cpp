// When each bridge should run, and the texts each bridge writes.
#include <gtest/gtest.h>

#include <sstream>

#include "audio/audio_bridge.hpp"

namespace velmora {
namespace {

TEST(BridgeSupervisionRules, MonitorOnlyWhileReceivingWithTheSettingOn) {
    struct Case {
        BridgeConditions c;
        bool rx;
        bool tx;
    };
    // connected, radio_alive, rx_audio_monitor, transmitting, current_data_mode
    const Case cases[] = {
        {{true, true, true, false, false}, true, false},
        {{true, true, true, false, true}, true, false},
        {{true, true, false, false, false}, false, false},  // setting cleared
        {{true, false, true, false, false}, false, false},  // radio silent
        {{false, true, true, false, false}, false, false},  // not connected
        {{true, true, true, true, false}, false, false},    // keyed outside data mode: nothing
        {{true, true, true, true, true}, false, true},      // keyed in data mode: microphone to radio
        {{true, true, false, true, true}, false, true},     // the monitor setting does not matter to TX
        {{false, true, true, true, true}, false, false},
        {{true, false, true, true, true}, false, false},
    };
    for (const auto& [c, rx, tx] : cases) {
        EXPECT_EQ(rx_monitor_should_run(c), rx) << c.connected << c.radio_alive << c.rx_audio_monitor << c.transmitting
                                                << c.current_data_mode;
        EXPECT_EQ(tx_bridge_should_run(c), tx) << c.connected << c.radio_alive << c.rx_audio_monitor << c.transmitting
                                               << c.current_data_mode;
    }
}

TEST(BridgeTexts, EachBridgeHasItsOwnLines) {
    const BridgeTexts& rx = bridge_texts(BridgeKind::RxMonitor);
    const BridgeTexts& tx = bridge_texts(BridgeKind::TxAudio);
    EXPECT_EQ(rx.capture_not_found, "Périphérique de réception audio RX introuvable");
    EXPECT_EQ(rx.playback_not_found, "Périphérique d'écoute audio PC introuvable");
    EXPECT_EQ(tx.capture_not_found, "Microphone d'entrée PC introuvable");
    EXPECT_EQ(tx.playback_not_found, "Carte son Icom d'émission TX introuvable");
    EXPECT_EQ(rx.started, "Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)");
    EXPECT_EQ(tx.started, "Pont audio d'émission TX activé (Micro PC -> Icom TX USB)");
    EXPECT_EQ(rx.stopped, "Pont audio d'écoute RX désactivé");
    EXPECT_EQ(tx.stopped, "Pont audio d'émission TX désactivé");
    // The texts followed by an error text end in " : ".
    for (const BridgeTexts* t : {&rx, &tx})
        for (std::string_view s : {t->capture_config_error, t->playback_config_error, t->capture_open_failed,
                                   t->playback_open_failed, t->capture_start_failed, t->playback_start_failed,
                                   t->capture_stream_error, t->playback_stream_error})
            EXPECT_TRUE(s.ends_with(" : ")) << s;
}

TEST(BridgeSlots, StoppingAnEmptySlotWritesNothing) {
    AudioBridges bridges;
    std::ostringstream out, err;
    const AudioConsole console{&out, &err};
    stop_rx_monitor(bridges, console);
    stop_tx_bridge(bridges, console);
    // Nothing should run: the supervision touches no device and writes nothing.
    supervise_audio_bridges(bridges, BridgeConditions{}, AudioDeviceSettings{}, console);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(rx_monitor_status(bridges).running);
    EXPECT_FALSE(tx_bridge_status(bridges).running);
}

}  // namespace
}  // namespace velmora
