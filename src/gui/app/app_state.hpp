// The single application record, owned by the GUI thread and handed by
// mutable reference to every window and operation of a frame. Other threads
// reach it only through the channels, the shared stop flag and redraw
// requests.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/channel.hpp"
#include "comm/messages.hpp"
#include "base/radio_types.hpp"
#include "database/records.hpp"
#include "gui/app/translator.hpp"

namespace velmora {

using Clock = std::chrono::steady_clock;

enum class Theme : uint8_t { Dark = 0, MediumDark = 1, Colorful = 2, Light = 3 };
enum class PerformanceProfile : uint8_t { Standard = 0, Dynamic = 1 };

// The twelve floating windows, in the order the frame cycle shows them.
enum class WindowId : uint8_t {
    Wiki = 0,        // info
    Config,
    MemManager,
    Csv,
    Gains,
    Keyer,
    Menu,
    Vfo,
    Mid,             // reception and metering
    Right,           // bands, memories and EiBi
    Scope,
    Clock,
    Count
};
inline constexpr size_t kWindowCount = static_cast<size_t>(WindowId::Count);
constexpr size_t idx(WindowId w) { return static_cast<size_t>(w); }

struct WindowGeometry {
    float width = 0;
    float height = 0;
    float x = 0;
    float y = 0;
};

// Stored geometry of the eleven tracked windows: their settings names, in the
// order of the settings keys, with the defaults (also the layout-rescue values).
struct GeometryDefault {
    WindowId window;
    const char* name;  // settings key prefix: name + "_window_width" ...
    WindowGeometry geometry;
};
inline constexpr std::array<GeometryDefault, 11> kGeometryDefaults{{
    {WindowId::Vfo, "vfo", {280, 420, 100, 100}},
    {WindowId::Mid, "mid", {280, 420, 400, 100}},
    {WindowId::Right, "right", {280, 420, 700, 100}},
    {WindowId::Scope, "scope", {600, 360, 200, 550}},
    {WindowId::Keyer, "keyer", {550, 420, 300, 300}},
    {WindowId::Clock, "clock", {220, 120, 500, 300}},
    {WindowId::Menu, "menu", {260, 450, 200, 200}},
    {WindowId::MemManager, "mem", {650, 500, 300, 200}},
    {WindowId::Config, "config", {380, 480, 300, 200}},
    {WindowId::Wiki, "wiki", {540, 420, 300, 200}},
    {WindowId::Csv, "csv", {420, 360, 300, 200}},
}};

inline constexpr size_t kKeyerSlotCount = 20;

struct KeyerSlot {
    std::string label;
    float duration_s = 5;
    float interval_s = 10;
    bool data_mode = true;
    std::string mp3_path;
};

// Redraw requests. request_now may be called from any thread;
// request_in only from the GUI thread.
class RedrawSink {
public:
    virtual ~RedrawSink() = default;
    virtual void request_now() = 0;
    virtual void request_in(std::chrono::milliseconds delay) = 0;
};

struct AppState {
    AppState();

    // --- Link ---
    bool connected = false;
    bool radio_alive = false;
    std::optional<Sender<RadioCommand>> command_tx;
    std::optional<Receiver<RadioEvent>> event_rx;
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    std::optional<Clock::time_point> reconnect_at;
    uint64_t reconnect_budget = 0;

    // --- Configuration ---
    RadioModel selected_radio = RadioModel::Ic7300;
    std::string port_name = "/dev/ttyUSB0";
    uint32_t baud_rate = 115200;
    std::string proxy_port_name;

    // --- VFO ---
    uint64_t current_frequency = 14'074'000;
    Mode current_mode = Mode::Usb;
    uint8_t current_filter = 1;
    bool current_data_mode = false;
    Vfo active_vfo = Vfo::A;
    bool split_active = false;
    uint64_t frequency_a = 14'074'000;
    uint64_t frequency_b = 14'074'000;
    Mode mode_a = Mode::Usb;
    Mode mode_b = Mode::Usb;
    uint8_t filter_a = 1;
    uint8_t filter_b = 1;
    bool is_data_mode_a = false;
    bool is_data_mode_b = false;
    uint64_t tuning_step = 10;
    bool transmitting = false;
    Clock::time_point last_local_change;
    uint64_t last_sent_frequency = 0;
    Clock::time_point last_frequency_sent_at;
    bool pointer_over_vfo = false;
    float knob_angle = 0;
    float knob_residue = 0;

    // --- Levels and meters ---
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

    // --- Scope ---
    bool scope_streaming = false;  // setting scope_enabled
    uint32_t scope_span = 50'000;
    float scope_waterfall_offset = 25;
    float scope_waterfall_gain = 1;
    uint8_t scope_waterfall_palette = 0;
    uint64_t scope_waterfall_width = 475;
    uint64_t scope_waterfall_height = 100;
    std::vector<ScopeFrame> waterfall_history;  // newest first
    ScopeFrame last_sweep;

    // --- Audio ---
    std::string audio_input_device;
    std::string audio_output_device;
    std::string audio_monitor_device;
    std::string audio_mic_device;
    bool rx_audio_monitor = false;

    // --- Keyer ---
    std::array<KeyerSlot, kKeyerSlotCount> keyer_slots;
    std::string keyer_chosen_device = "Sélection automatique";
    bool keyer_open = false;  // the keyer's own open flag
    bool keyer_running = false;

    // --- Data ---
    std::vector<MemoryRecord> memories;

    // --- Shell ---
    Translator translator;
    Theme selected_theme = Theme::Dark;
    PerformanceProfile performance_profile = PerformanceProfile::Standard;
    bool tx_lock = false;
    std::optional<std::string> focused_window;
    std::optional<std::string> last_focused_window;
    std::string info_text;
    std::shared_ptr<RedrawSink> redraw;  // never null

    // --- Desktop ---
    std::array<bool, kWindowCount> show{};              // show flag per window
    std::array<WindowGeometry, kWindowCount> geometry{};  // stored geometry (gains unused)
    std::array<bool, kWindowCount> geometry_applied{};
    int menu_frame_counter = 0;
    bool first_frame = true;

    bool shown(WindowId w) const { return show[idx(w)]; }
    const char* tr(const char* key) const;  // translator lookup as a C string for ImGui
    std::string_view trv(std::string_view key) const { return translator.tr(key); }
};

}  // namespace velmora
