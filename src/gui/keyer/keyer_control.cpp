#include "gui/keyer/keyer_control.hpp"

#include <array>
#include <system_error>

#include "audio/sound_cards.hpp"
#include "comm/messages.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/keyer/keyer_sound.hpp"
#include "gui/view/radio_control.hpp"
#include "util/text.hpp"

namespace velmora {

namespace {

// The radio as the keyer drives it: the application's records, and the two
// commands through radio control's send guard. The keyer keys while a link
// exists, as the connection bar's commands do; its local state changes
// whether or not one does.
class AppKeyerRadio final : public KeyerRadio {
public:
    explicit AppKeyerRadio(AppState& app) : app_(app) {}
    bool connected() const override { return app_.link.connected; }
    bool transmitting() const override { return app_.radio.transmitting; }
    void set_transmitting(bool on, KeyerClock::time_point now) override {
        app_.radio.transmitting = on;
        app_.radio.last_local_change = now;
    }
    void set_data_mode(bool on, KeyerClock::time_point now) override {
        app_.radio.vfo.selected().data = on;
        app_.radio.last_local_change = now;
    }
    void send_ptt(bool on) override { send(CommandKind::SetPtt, on); }
    void send_data_mode(bool on) override { send(CommandKind::SetDataMode, on); }

private:
    void send(CommandKind kind, bool on) { send_to_radio(app_, RadioCommand::with_flag(kind, on), SendGuard::Connected); }
    AppState& app_;
};

// Without a playback service (tests that keep the sound server out) no
// output opens; the loop keys the radio all the same.
class NoSound final : public KeyerAudio {
public:
    Result<std::unique_ptr<KeyerOutput>> open_output(std::string_view) override {
        return Result<std::unique_ptr<KeyerOutput>>::fail("aucun service audio");
    }
};

// Runs `body` with the keyer's ports bound to `app`.
template <class Body>
void with_keyer_context(AppState& app, Body body) {
    AppKeyerRadio radio(app);
    NoSound no_sound;
    KeyerAudio& sound = app.keyer.sound ? *app.keyer.sound : static_cast<KeyerAudio&>(no_sound);
    KeyerContext context{radio,
                         sound,
                         [] { return Clock::now(); },
                         [&app](std::string_view key) { return std::string(app.trv(key)); },
                         [&app](std::chrono::milliseconds delay) { app.redraw->request_in(delay); },
                         app.data_dir};
    body(context);
}

constexpr std::string_view kSamplesFolder = "samples";

const std::array<platform::FileFilter, 2> kAudioFilters{{
    {"Audio MP3", {"mp3"}},
    {"Audio WAV, FLAC, OGG", {"wav", "flac", "ogg", "oga"}},
}};

KeyerSlot& selected_slot(AppState& app) { return app.keyer.slots[app.keyer.selected < kKeyerSlotCount ? app.keyer.selected : 0]; }

}  // namespace

void advance_keyer(AppState& app) {
    if (!app.keyer.running) return;
    with_keyer_context(app, [&app](KeyerContext& context) { keyer_step(app.keyer, context); });
}

void start_keyer_loop(AppState& app) {
    start_beacon(app.keyer);
    app.redraw->request_now();
}

void stop_keyer_loop(AppState& app) {
    with_keyer_context(app, [&app](KeyerContext& context) { stop_beacon(app.keyer, context); });
    app.redraw->request_now();
}

void select_keyer_slot(AppState& app, size_t index) {
    if (app.keyer.running || index >= kKeyerSlotCount) return;
    app.keyer.selected = index;
    app.keyer.error.reset();
}

void refresh_keyer_routing(AppState& app) {
    const AudioDeviceListing listing = app.audio.list_devices ? app.audio.list_devices() : AudioDeviceListing{};
    app.keyer.routing_status = resolve_keyer_target(app.keyer.chosen_device, listing).status;
}

void choose_keyer_device(AppState& app, const std::string& device) {
    if (device == app.keyer.chosen_device) return;
    app.keyer.chosen_device = device;
    refresh_keyer_routing(app);
    save_all_settings(app);
}

std::span<const platform::FileFilter> audio_file_filters() { return kAudioFilters; }

void upload_audio_file(AppState& app, const AudioFileChooser& choose) {
    const std::optional<std::filesystem::path> chosen = choose ? choose() : std::nullopt;
    if (!chosen) return;
    const std::filesystem::path folder = app.data_dir / kSamplesFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows in the copy
    const std::filesystem::path name = chosen->filename();
    const std::filesystem::path target = folder / name;
    // A file chosen from samples/ itself is already in place: copying it
    // onto itself would fail.
    if (!std::filesystem::equivalent(*chosen, target, ec)) {
        ec.clear();
        std::filesystem::copy_file(*chosen, target, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return;
    }
    const std::string name_text = name.string();
    if (name_text.empty() || !is_valid_utf8(name_text)) return;

    KeyerSlot& slot = selected_slot(app);
    app.keyer.error.reset();
    // Stored with our separator; a path stored with a backslash opens too.
    slot.audio_path = std::string(kSamplesFolder) + "/" + name_text;
    const auto measured = measure_audio_file(target);
    if (measured.is_ok() && measured.value()) slot.tx_duration = *measured.value();
    save_all_settings(app);
}

void calculate_duration(AppState& app) {
    app.keyer.error.reset();
    KeyerSlot& slot = selected_slot(app);
    const auto measured = measure_audio_file(keyer_audio_file(app.data_dir, slot.audio_path));
    if (!measured.is_ok()) {
        app.keyer.error = std::string(app.trv("status_error_file_not_found"));
        return;
    }
    if (!measured.value()) return;
    slot.tx_duration = *measured.value();
    save_all_settings(app);
}

}  // namespace velmora
