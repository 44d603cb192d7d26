// The single application record, owned by the GUI thread and handed by
// mutable reference to every window and operation of a frame. Other threads
// reach it only through the channels, the shared stop flag and redraw
// requests.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_bridge.hpp"
#include "audio/audio_system.hpp"
#include "audio/sound_cards.hpp"
#include "base/dual_vfo.hpp"
#include "base/radio_types.hpp"
#include "util/channel.hpp"
#include "comm/messages.hpp"
#include "database/csv_backup.hpp"
#include "database/records.hpp"
#include "gui/app/rigctl_state.hpp"
#include "gui/app/station_state.hpp"
#include "gui/app/translator.hpp"
#include "gui/app/windows.hpp"
#include "keyer/beacon_keyer.hpp"
#include "platform/platform.hpp"
#include "scope/waterfall.hpp"
#include "scope/waterfall_history.hpp"
#include "util/inbox.hpp"
#include "util/wakeup.hpp"

namespace velmora {

using Clock = std::chrono::steady_clock;

enum class Theme : uint8_t { Dark = 0, MediumDark = 1, Colorful = 2, Light = 3 };
enum class PerformanceProfile : uint8_t { Standard = 0, Dynamic = 1 };

// ---------------------------------------------------------------- the groups
// The link of the current connection and the automatic reconnection.
struct LinkState {
    bool connected = false;
    bool radio_alive = false;
    std::optional<Sender<RadioCommand>> command_tx;
    std::optional<Receiver<RadioEvent>> event_rx;
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    // Set to have the link send its next readings even where they repeat the
    // last ones (see LinkConfig::resync); one per connection.
    std::shared_ptr<std::atomic<bool>> resync;
    std::optional<Clock::time_point> reconnect_at;
    uint64_t reconnect_budget = 0;
};

// Which radio, on which port.
struct StationConfig {
    RadioModel selected_radio = RadioModel::Ic7300;
    std::string port_name = platform::kDefaultSerialPort;
    uint32_t baud_rate = 115200;
    std::string proxy_port_name;
    // The serial ports found at construction and by the configuration
    // window's refresh button; not stored.
    std::vector<platform::SerialPortChoice> detected_ports;
};

// The radio as the operator drives it: VFOs, transmit state, levels, switches
// and meters. Changed only through the radio-control operations and the
// application of the link's events.
struct RadioState {
    DualVfo vfo;
    bool split_active = false;
    uint64_t tuning_step = 10;
    bool transmitting = false;
    bool tx_lock = false;
    Clock::time_point last_local_change;
    // Each VFO's frequency as the radio last confirmed it: the last one it
    // was sent, or the last one it reported for it (0: nothing yet). A VFO
    // whose frequency differs from it has a change still to send; the
    // coalesced sending and the sets of station software compare with it,
    // never with the other VFO's.
    std::array<uint64_t, 2> radio_frequency{};
    uint64_t& radio_frequency_of(Vfo v) { return radio_frequency[static_cast<size_t>(v)]; }
    uint64_t radio_frequency_of(Vfo v) const { return radio_frequency[static_cast<size_t>(v)]; }
    Clock::time_point last_frequency_sent_at;
    bool pointer_over_vfo = false;
    float knob_angle = 0;
    float knob_residue = 0;

    uint8_t af_gain = 60;
    uint8_t rf_gain = 255;
    uint8_t squelch = 0;
    uint8_t mic_gain = 128;
    uint8_t rf_power = 255;
    uint8_t comp_level = 128;
    uint8_t monitor_level = 128;
    uint8_t preamp = 0;
    bool attenuator = false;
    uint8_t agc = 2;
    bool tuner = false;
    bool noise_blanker = false;
    bool noise_reduction = false;
    uint8_t noise_blanker_level = 128;
    uint8_t noise_reduction_level = 128;
    uint8_t usb_rx_level = 128;
    uint8_t usb_tx_level = 128;
    uint8_t s_meter = 0;
    uint8_t po_meter = 0;
    uint8_t swr_meter = 0;
    uint8_t alc_meter = 0;
    uint8_t comp_meter = 0;
};

// The spectrum scope: the stored settings (the settings store reads and
// writes these fields; the waterfall follows them), the waterfall itself and
// the pointer over the scope window.
struct ScopeState {
    bool streaming = false;  // setting scope_enabled
    uint32_t span = 50'000;
    float waterfall_offset = 25;
    float waterfall_gain = 1;
    uint8_t waterfall_palette = 0;
    uint64_t waterfall_width = 475;   // follows the sweeps' length
    uint64_t waterfall_height = 100;

    // Spectrum line, history and image; see scope/waterfall.hpp.
    WaterfallState waterfall = make_waterfall(WaterfallSettings{});
    // Writes waterfall_history.bin with the settings, off this thread and
    // only when the history changed; made by start_scope, none before.
    std::unique_ptr<WaterfallHistoryWriter> history_writer;
    // The image has been painted (a loaded history, a sweep, a repaint): from
    // then on the window shows the waterfall view and keeps its texture.
    bool waterfall_painted = false;
    // The pointer over the spectrum or the waterfall in the previous frame,
    // and where across it (0 = left edge).
    bool hover = false;
    float hover_fraction = 0.5f;
};

struct AudioState {
    std::string input_device;
    std::string output_device;
    std::string monitor_device;
    std::string mic_device;
    bool rx_monitor = false;

    // The device pickers' lists, filled by refresh_app_sound_cards with the
    // listing they were built from; not stored.
    SoundCardLabels labels;
    AudioDeviceListing listing;
    // Where the device listing comes from. Empty: no sound devices (unit
    // tests, which must not reach the sound server); the program gives the
    // audio library's listing.
    std::function<AudioDeviceListing()> list_devices;
    // The audio subsystem held for the whole run, then the bridges (declared
    // after it so that they close first). Bridges start only when enabled:
    // the program enables them, unit tests keep the sound server out.
    std::optional<AudioSystem> system;
    bool bridges_enabled = false;
    AudioBridges bridges;
};

// The beacon keyer's loop and slots (keyer/beacon_keyer.hpp), with what
// the program binds to it.
struct KeyerState : BeaconKeyer {
    bool open = false;  // the keyer's own open flag
    // The playback service; none: the keyer transmits without audio and
    // reports that no output opens (the program gives the sound server's).
    std::shared_ptr<KeyerAudio> sound;
    // The open-file dialog of the upload button, run on the dialog thread;
    // none: the platform's.
    std::function<std::optional<std::filesystem::path>()> choose_audio_file;
    bool upload_pending = false;  // its dialog is open, or its copy under way
};

// What the program keeps for the operator: memories, the info text.
struct StationData {
    std::vector<MemoryRecord> memories;
    std::string info_text;
};

// The export or import that runs on the CSV window's worker thread.
struct CsvJob {
    CsvTable table = CsvTable::Settings;
    bool import = false;
    int percent = 0;  // the last progress the worker reported
};

// The worker of one CSV operation at a time. It reports through the inbox;
// its last job there ends the operation and joins it. At the end of the
// program a running import is asked to stop (it rolls back, or, for the
// settings, keeps the lines written) and an export runs to its end, so
// that no backup file is left cut short.
struct CsvWorker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

    CsvWorker() = default;
    CsvWorker(CsvWorker&&) noexcept = default;
    CsvWorker& operator=(CsvWorker&& other) noexcept {
        if (this != &other) {
            finish();
            thread = std::move(other.thread);
            stop = std::move(other.stop);
        }
        return *this;
    }
    ~CsvWorker() { finish(); }

    void finish() {
        if (!thread.joinable()) return;
        stop->store(true);
        thread.join();
    }
};

// The CSV backups window: the file names as typed (inside the data directory
// unless absolute; not persisted), the result of the last operation and the
// one that runs.
struct CsvBackupState {
    std::string settings_csv_file = kSettingsCsvFile;
    std::string memories_csv_file = kMemoriesCsvFile;
    std::string eibi_csv_file = kEibiCsvFile;
    std::string csv_status = "En attente...";
    std::optional<CsvJob> job;  // present from the click until the result is taken over
    CsvWorker worker;
    bool settings_save_waiting = false;  // a save asked for while an import held the database
};

// The station clock's four texts, formatted once per second and kept for
// the run (closing the window keeps them).
struct ClockTexts {
    std::optional<uint64_t> second;  // the Unix second they show; none before the first
    std::string utc_time;
    std::string local_time;  // Central European
    std::string utc_date;
    std::string local_date;
    bool summer_time = false;
};

// The floating desktop: which windows are shown, where, the look.
struct DesktopState {
    std::array<bool, kWindowCount> show{};                // show flag per window
    std::array<WindowGeometry, kWindowCount> geometry{};  // stored geometry (gains unused)
    std::array<bool, kWindowCount> geometry_applied{};
    int menu_frame_counter = 0;
    bool first_frame = true;
    Theme theme = Theme::Dark;
    PerformanceProfile performance_profile = PerformanceProfile::Standard;
    std::optional<std::string> focused_window;
    std::optional<std::string> last_focused_window;
};

struct AppState {
    AppState();

    LinkState link;
    StationConfig config;
    RadioState radio;
    ScopeState scope;
    AudioState audio;
    KeyerState keyer;
    StationData data;
    DesktopState desktop;
    CsvBackupState csv;
    ClockTexts clock;
    StationsState stations;       // bands panel and schedule look-ups
    MemoryFormState memory_form;  // memories manager
    RigctlState rigctl;           // network radio server

    // Where memories.db, waterfall_history.bin, info.txt, the CSV backups and
    // samples/ live: the working directory unless the start-up says otherwise.
    std::filesystem::path data_dir;
    std::filesystem::path database_path() const { return data_dir / "memories.db"; }

    Translator translator;
    std::shared_ptr<RedrawSink> redraw;  // never null
    // Results of background work, run by the frame cycle once per frame.
    std::shared_ptr<Inbox<AppState>> inbox = std::make_shared<Inbox<AppState>>();

    bool shown(WindowId w) const { return desktop.show[idx(w)]; }
    const char* tr(const char* key) const;  // translator lookup as a C string for ImGui
    std::string_view trv(std::string_view key) const { return translator.tr(key); }
};

}  // namespace velmora
