#include "gui/control/link_lifecycle.hpp"

#include <iostream>
#include <thread>

#include "comm/cat_bridge.hpp"
#include "comm/link.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/windows.hpp"
#include "gui/control/keyer_control.hpp"
#include "gui/control/audio_control.hpp"
#include "gui/control/radio_control.hpp"

namespace velmora {

namespace {

// Commands of connection control go out while a link exists, whether or not
// the radio has answered (power on targets a silent radio).
void queue(AppState& app, const RadioCommand& command) { send_to_radio(app, command, SendGuard::Connected); }

void report_button_error(const Status& status) {
    if (!status.is_ok()) std::cerr << kButtonErrorPrefix << status.error() << std::endl;
}

}  // namespace

// ---------------------------------------------------------------- link life

Status connect(AppState& app) {
    // A fresh stop flag for every connection: a link thread still finishing
    // its last pass (or its bridge, which polls the flag every 10 ms) keeps
    // the set flag of its own connection, and can never be revived by the
    // clearing that starts the next one.
    app.link.stop_flag = std::make_shared<std::atomic<bool>>(false);
    LinkConfig config;
    config.port_name = app.config.port_name;
    config.baud_rate = app.config.baud_rate;
    config.model = app.config.selected_radio;
    config.proxy_port_name = app.config.proxy_port_name;
    config.stop = app.link.stop_flag;
    app.link.resync = std::make_shared<std::atomic<bool>>(false);
    config.resync = app.link.resync;
    // The drain decides which windows show what the link delivered.
    config.redraw = [sink = app.redraw] { sink->request_intake(); };
    config.start_bridge = start_cat_bridge;
    auto started = start_link(std::move(config));
    if (!started.is_ok()) {
        app.link.command_tx.reset();
        app.link.event_rx.reset();
        return Status::fail(started.error());
    }
    app.link.command_tx = std::move(started->commands);
    app.link.event_rx = std::move(started->events);
    // The thread ends by itself on Stop, the stop flag or a lost radio.
    started->thread = LinkThread();
    app.link.connected = true;
    app.link.radio_alive = false;
    app.desktop.show[idx(WindowId::Config)] = false;
    return Status::ok();
}

void disconnect(AppState& app) {
    // In every phase: a loop left running offline would key the radio that
    // comes back (the state push carries its transmit state).
    if (app.keyer.running) stop_keyer_loop(app);
    if (app.radio.transmitting) {
        queue(app, RadioCommand::with_flag(CommandKind::SetPtt, false));
        // The radio has been told to unkey: the record must not go on showing
        // a transmission that the next link would find ended.
        app.radio.transmitting = false;
    }
    queue(app, RadioCommand::plain(CommandKind::Stop));
    app.link.stop_flag->store(true);
    std::this_thread::sleep_for(kDisconnectGrace);
    app.link.connected = false;
    app.link.radio_alive = false;
    app.link.command_tx.reset();
    app.link.event_rx.reset();
    stop_audio_bridges(app);
}

void shutdown_connection(AppState& app) {
    if (app.link.connected && app.link.command_tx && app.link.event_rx && app.link.stop_flag) {
        if (!shutdown_link(*app.link.command_tx, *app.link.event_rx, *app.link.stop_flag, kShutdownLimit))
            std::cerr << "Arrêt : la liaison CAT n'a pas confirmé la fin d'émission à temps" << std::endl;
    } else if (app.link.stop_flag) {
        app.link.stop_flag->store(true);
    }
    app.radio.transmitting = false;
    app.link.connected = false;
    app.link.radio_alive = false;
    app.link.command_tx.reset();
    app.link.event_rx.reset();
}

void handle_link_error(AppState& app, std::string_view) {
    if (app.link.reconnect_budget > 0) {
        --app.link.reconnect_budget;
        disconnect(app);
        app.link.reconnect_at = Clock::now() + kReconnectDelay;
    } else {
        disconnect(app);
    }
}

void poll_reconnect(AppState& app) {
    if (!app.link.reconnect_at) return;
    if (Clock::now() < *app.link.reconnect_at) {
        app.redraw->request_in(kReconnectPollInterval);
        return;
    }
    app.link.reconnect_at.reset();
    // The operator connected by hand while the timer ran: a second link on
    // the same port would fight the first for its bytes.
    if (app.link.connected) return;
    const Status status = connect(app);
    if (!status.is_ok()) {
        std::cerr << kReconnectFailedPrefix << status.error() << std::endl;
        app.link.reconnect_budget = 0;
    }
}

// ---------------------------------------------------------------- the bar's actions

void press_connect(AppState& app) {
    app.link.reconnect_at.reset();  // the operator's connection replaces a pending automatic one
    if (!app.link.connected) report_button_error(connect(app));
    save_all_settings(app);
}

void press_disconnect(AppState& app) {
    if (app.link.connected) disconnect(app);
    save_all_settings(app);
}

void press_power_on(AppState& app) {
    app.link.reconnect_at.reset();
    if (!app.link.connected) {
        app.link.reconnect_budget = kPowerOnReconnectBudget;
        const Status status = connect(app);
        if (status.is_ok()) queue(app, RadioCommand::with_flag(CommandKind::SetPower, true));
        else report_button_error(status);
    } else if (!app.link.radio_alive) {
        app.link.reconnect_budget = kPowerOnReconnectBudget;
        queue(app, RadioCommand::with_flag(CommandKind::SetPower, true));
    }
}

void press_power_off(AppState& app) {
    if (!app.link.connected || !app.link.radio_alive) return;
    queue(app, RadioCommand::with_flag(CommandKind::SetPower, false));
    std::this_thread::sleep_for(kPowerOffGrace);
    disconnect(app);
}

void press_panic(AppState& app) {
    rescue_layout(app);
    save_all_settings(app);
}

}  // namespace velmora
