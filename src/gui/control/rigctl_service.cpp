/*
 * Serves a rigctl-style control port for other programs on top of the radio operations of
 * radio_control. A RigServer runs on its own thread, hands each set request to the frame cycle
 * through the app's inbox, and answers it with the rig_error code of apply_rig_request once
 * AppState has changed. What the server reports is a RigSnapshot built from AppState, published
 * again only when it differs from the last one sent. serve_rigctl restarts the server whenever the
 * endpoint settings differ from those last tried. enable_rigctl and stop_rigctl open and close
 * that path through serving_allowed.
 */
#include "gui/control/rigctl_service.hpp"

#include <cstdio>

#include "gui/app/settings/settings_store.hpp"
#include "gui/control/radio_control.hpp"

namespace velmora {

namespace {

// One level's place in RadioState and the command that sets it; CommandKind::Stop marks a reading
// that cannot be set.
struct LevelField {
    uint8_t RadioState::*field;
    CommandKind command;
};

LevelField level_field(RigLevel level) {
    switch (level) {
        case RigLevel::Af: return {&RadioState::af_gain, CommandKind::SetAfGain};
        case RigLevel::Rf: return {&RadioState::rf_gain, CommandKind::SetRfGain};
        case RigLevel::Sql: return {&RadioState::squelch, CommandKind::SetSquelch};
        case RigLevel::RfPower: return {&RadioState::rf_power, CommandKind::SetRfPower};
        case RigLevel::MicGain: return {&RadioState::mic_gain, CommandKind::SetMicGain};
        case RigLevel::Comp: return {&RadioState::comp_level, CommandKind::SetCompLevel};
        case RigLevel::Nb: return {&RadioState::noise_blanker_level, CommandKind::SetNoiseBlankerLevel};
        case RigLevel::Nr: return {&RadioState::noise_reduction_level, CommandKind::SetNoiseReductionLevel};
        case RigLevel::MonitorGain: return {&RadioState::monitor_level, CommandKind::SetMonitorLevel};
        // Meters: read into the snapshot, refused by SetLevel because their command is Stop.
        case RigLevel::Strength: return {&RadioState::s_meter, CommandKind::Stop};
        case RigLevel::Swr: return {&RadioState::swr_meter, CommandKind::Stop};
        case RigLevel::Alc: return {&RadioState::alc_meter, CommandKind::Stop};
        case RigLevel::RfPowerMeter: return {&RadioState::po_meter, CommandKind::Stop};
        case RigLevel::CompMeter: return {&RadioState::comp_meter, CommandKind::Stop};
        case RigLevel::Count: break;
    }
    // Count or an out-of-range value falls back to the AF gain as read-only, so the caller still
    // gets a usable member pointer.
    return {&RadioState::af_gain, CommandKind::Stop};
}

struct SwitchField {
    bool RadioState::*field;
    CommandKind command;
};

SwitchField switch_field(RigFunc func) {
    switch (func) {
        case RigFunc::Nb: return {&RadioState::noise_blanker, CommandKind::SetNoiseBlanker};
        case RigFunc::Nr: return {&RadioState::noise_reduction, CommandKind::SetNoiseReduction};
        case RigFunc::Tuner: return {&RadioState::tuner, CommandKind::SetTuner};
        case RigFunc::Count: break;
    }
    // Count or an out-of-range value maps to the tuner entry.
    return {&RadioState::tuner, CommandKind::SetTuner};
}

// The same condition set_transmit needs for keying, and the one under which
// SendGuard::RadioAnswered lets commands through.
bool radio_answering(const AppState& app) { return app.link.connected && app.link.radio_alive; }

void publish(AppState& app) {
    if (!app.rigctl.server) return;
    RigSnapshot now = rig_snapshot(app);
    // Sent only when the snapshot changed, so calls with an unchanged state reach no client.
    if (app.rigctl.published == now) return;
    app.rigctl.server->publish(now);
    app.rigctl.published = std::move(now);
}

void stop_server(AppState& app) {
    if (app.rigctl.server) app.rigctl.server->stop();
    app.rigctl.server.reset();
    // Forgetting the last snapshot makes the next server's first publish go out even when the
    // state has not changed.
    app.rigctl.published.reset();
}

void start_server(AppState& app) {
    const RigctlEndpoint wanted = app.rigctl.settings;
    // Recorded before the attempt, so serve_rigctl does not retry a failed start or a disabled
    // endpoint until the settings change.
    app.rigctl.tried = wanted;
    app.rigctl.error.clear();
    if (!wanted.enabled) return;
    RigServerOptions options;
    options.address = wanted.address;
    options.port = wanted.port;
    options.unkey_when_client_leaves = app.rigctl.unkey_on_leave;
    // The server's thread hands each set to the frame cycle; the inbox wakes
    // it. The set is answered once applied and the new state published.
    std::shared_ptr<Inbox<AppState>> inbox = app.inbox;
    // Runs on the server's thread and only copies the request and handle into a task; the task
    // runs in the frame cycle, where AppState may be touched. The answer comes after publish, so a
    // client reading right after its set sees the new state.
    RigSubmit submit = [inbox](const RigRequest& request, RigAnswerHandle handle) {
        inbox->post([request, handle](AppState& a) {
            const int code = apply_rig_request(a, request);
            publish(a);
            handle.answer(code);
            a.redraw->request_now();  // the windows show it, the next frame sends it
        });
    };
    auto started = RigServer::start(options, std::move(submit));
    // The error is kept for the windows and logged; no server remains, so publish does nothing.
    if (!started) {
        app.rigctl.error = started.error();
        std::fprintf(stderr, "%s\n", app.rigctl.error.c_str());
        return;
    }
    app.rigctl.server = std::move(*started);
    publish(app);
}

}  // namespace

RigSnapshot rig_snapshot(const AppState& app) {
    RigSnapshot s;
    s.connected = radio_answering(app);
    s.model = app.config.selected_radio;
    s.vfo = app.radio.vfo;
    s.split = app.radio.split_active;
    // split_tx is reported only while split is on; serve_rigctl also clears it once split is off.
    if (s.split) s.split_tx = app.rigctl.split_tx;
    s.transmitting = app.radio.transmitting;
    // Meters included: every RigLevel goes through the same table.
    for (size_t i = 0; i < kRigLevelCount; ++i) s.levels[i] = app.radio.*level_field(static_cast<RigLevel>(i)).field;
    for (size_t i = 0; i < kRigFuncCount; ++i) s.funcs[i] = app.radio.*switch_field(static_cast<RigFunc>(i)).field;
    return s;
}

// Each change goes through the radio_control operations, so the local-change guard, the clamping
// and the send guards apply as for the windows.
int apply_rig_request(AppState& app, const RigRequest& r) {
    // The link may have gone between the question and now.
    if (!radio_answering(app)) return rig_error::kIo;
    switch (r.kind) {
        case RigRequestKind::SetFrequency: {
            // Out-of-range frequencies are refused, not clamped: a request above the model's
            // max_hz clamps to max_hz, which differs from r.hz.
            if (clamp_frequency(app.config.selected_radio, r.hz) != r.hz) return rig_error::kInvalid;
            // Programs repeat themselves: nothing to send when the radio has
            // that VFO there already. Compared with what the radio confirmed
            // for the VFO the set is for, not with what is shown: a change
            // not sent yet, or the other VFO's frequency, is not the radio's.
            if (app.radio.vfo.of(r.vfo).frequency == r.hz && app.radio.radio_frequency_of(r.vfo) == r.hz)
                return rig_error::kOk;
            // The selected VFO only changes locally here; flush_frequency sends it, no sooner than
            // 50 ms after the previous one. The other VFO's commands go out at once.
            if (r.vfo == app.radio.vfo.active) set_frequency_local(app, r.hz);
            else set_unselected_frequency(app, r.hz);
            return rig_error::kOk;
        }
        case RigRequestKind::SetMode: {
            if (r.mode == Mode::Cw && r.data) return rig_error::kInvalid;
            const VfoSettings& target = app.radio.vfo.of(r.vfo);
            // A filter of 0 means any: then mode and data alone decide whether the set changes
            // nothing.
            if (target.mode == r.mode && target.data == r.data && (r.filter == 0 || r.filter == target.filter))
                return rig_error::kOk;
            if (r.vfo != app.radio.vfo.active) {
                set_unselected_mode(app, r.mode, r.filter != 0 ? r.filter : target.filter, r.data);
                return rig_error::kOk;
            }
            const VfoSettings& v = app.radio.vfo.selected();
            // Data and filter first; choose_mode comes last and restates the data flag, so the
            // radio ends with r.data.
            if (v.data != r.data) toggle_data_mode(app);
            if (r.filter != 0 && r.filter != v.filter) choose_filter(app, r.filter);
            // Last: the mode command, which restates the data flag after it
            // (the radio drops its data mode on a mode change).
            choose_mode(app, r.mode);
            return rig_error::kOk;
        }
        case RigRequestKind::SelectVfo:
            if (r.vfo != app.radio.vfo.active) select_vfo_local(app, r.vfo);
            return rig_error::kOk;
        case RigRequestKind::SetPtt:
            set_transmit(app, r.on);
            // set_transmit may refuse keying; the answer tells whether the transmit state now
            // matches the request.
            return app.radio.transmitting == r.on ? rig_error::kOk : rig_error::kRejected;
        case RigRequestKind::SetSplit:
            if (app.radio.split_active != r.on) toggle_split(app);
            // Remembers the VFO the client named for transmit while split is on.
            app.rigctl.split_tx = r.on ? std::optional<Vfo>(r.vfo) : std::nullopt;
            return rig_error::kOk;
        case RigRequestKind::SetLevel: {
            const LevelField f = level_field(r.level);
            if (f.command == CommandKind::Stop) return rig_error::kInvalid;  // a meter
            set_radio_level(app, app.radio.*f.field, r.value, f.command);
            // The settings are stored after every level set.
            save_all_settings(app);  // as the gains window keeps its sliders
            return rig_error::kOk;
        }
        case RigRequestKind::SetFunc: {
            const SwitchField f = switch_field(r.func);
            // Toggled only when it differs, because the operation flips the switch rather than
            // setting it.
            if (app.radio.*f.field != r.on) toggle_radio_switch(app, app.radio.*f.field, f.command);
            return rig_error::kOk;
        }
    }
    return rig_error::kInvalid;
}

// Allows serving and starts the server at once.
void enable_rigctl(AppState& app) {
    app.rigctl.serving_allowed = true;
    serve_rigctl(app);
}

void serve_rigctl(AppState& app) {
    // Split turned off at the radio or in a window drops the client's transmit VFO too.
    if (!app.radio.split_active) app.rigctl.split_tx.reset();
    if (!app.rigctl.serving_allowed) return;
    // A change of the endpoint settings stops the running server and starts a new one.
    if (app.rigctl.tried != app.rigctl.settings) {
        stop_server(app);
        start_server(app);
    }
    // The unkey option is passed on at every call, so changing it needs no restart.
    if (app.rigctl.server) app.rigctl.server->set_unkey_when_client_leaves(app.rigctl.unkey_on_leave);
    publish(app);
}

// With serving_allowed false, serve_rigctl does nothing until enable_rigctl.
void stop_rigctl(AppState& app) {
    stop_server(app);
    app.rigctl.serving_allowed = false;
}

}  // namespace velmora
