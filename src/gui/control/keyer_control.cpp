#include "gui/control/keyer_control.hpp"

#include <array>
#include <system_error>

#include "audio/sound_cards.hpp"
#include "comm/messages.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/control/radio_control.hpp"
#include "keyer/keyer_sound.hpp"
#include "util/text.hpp"
#include "util/utf8_path.hpp"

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
    KeyerOpening open_output(std::string_view) override {
        KeyerOpening opening;
        opening.error = "aucun service audio";
        return opening;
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

std::optional<ImportedAudio> import_audio_file(const std::filesystem::path& data_dir, const std::filesystem::path& chosen) {
    const std::filesystem::path folder = data_dir / kSamplesFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows in the copy
    const std::filesystem::path name = chosen.filename();
    const std::string name_text = utf8_of(name);
    if (name_text.empty() || !is_valid_utf8(name_text)) return std::nullopt;
    const std::filesystem::path target = folder / name;
    // A file chosen from samples/ itself is already in place: copying it
    // onto itself would fail.
    if (!std::filesystem::equivalent(chosen, target, ec)) {
        // Copied beside it, then renamed over it: a keyer that streams the
        // older copy keeps reading the file it opened, never a half-written one.
        const std::filesystem::path part = folder / ("." + name_text + ".part");
        ec.clear();
        std::filesystem::copy_file(chosen, part, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) std::filesystem::rename(part, target, ec);
        if (ec) {
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            return std::nullopt;
        }
    }
    // Stored with our separator; a path stored with a backslash opens too.
    ImportedAudio imported{std::string(kSamplesFolder) + "/" + name_text, std::nullopt};
    const auto measured = measure_audio_file(target);
    if (measured.is_ok()) imported.seconds = measured.value();
    return imported;
}

bool keyer_upload_available(const AppState& app) { return !app.keyer.running && !app.keyer.upload_pending; }
bool keyer_measure_available(const AppState& app) { return !app.keyer.running; }

void upload_audio_file(AppState& app) {
    if (!keyer_upload_available(app)) return;
    app.keyer.upload_pending = true;
    AudioFileChooser choose = app.keyer.choose_audio_file;
    if (!choose) {
        choose = [title = std::string(app.trv("lbl_mp3_file"))] {
            return platform::choose_file_to_open(title, audio_file_filters());
        };
    }
    const size_t slot = app.keyer.selected < kKeyerSlotCount ? app.keyer.selected : 0;
    platform::run_on_dialog_thread([choose = std::move(choose), inbox = app.inbox, data_dir = app.data_dir, slot] {
        const std::optional<std::filesystem::path> chosen = choose();
        std::optional<ImportedAudio> imported;
        if (chosen) imported = import_audio_file(data_dir, *chosen);
        inbox->post([slot, imported = std::move(imported)](AppState& app) {
            app.keyer.upload_pending = false;
            if (!imported) return;
            KeyerSlot& target = app.keyer.slots[slot];
            app.keyer.error.reset();
            target.audio_path = imported->audio_path;
            if (imported->seconds) target.tx_duration = *imported->seconds;
            save_all_settings(app);
        });
    });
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
