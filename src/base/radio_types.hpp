// Radio vocabulary shared by the link, the bridge, the database, the scope
// and the GUI: operating modes, VFOs, the five supported transceivers and the
// scope sweep.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// Operating modes by their CI-V code (04/06 data byte).
enum class Mode : uint8_t { Lsb = 0x00, Usb = 0x01, Am = 0x02, Cw = 0x03, Fm = 0x05 };

enum class Vfo : uint8_t { A = 0, B = 1 };

enum class RadioModel : uint8_t { Ic7300 = 0, Ic705 = 1, Ic9700 = 2, Ic7100 = 3, Ic7610 = 4 };

// A set-mode menu item as CI-V numbers it after 1A 05: two BCD bytes, most
// significant first (IC-7300 "USB MOD Level" is 00 65).
struct MenuItem {
    uint8_t high;
    uint8_t low;

    friend constexpr bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct ModelInfo {
    RadioModel model;
    std::string_view short_name;    // settings text, simulator --model
    std::string_view display_name;  // configuration list and connection bar
    uint8_t address;                // CI-V bus address
    uint64_t min_hz;
    uint64_t max_hz;
    uint32_t default_baud_rate;  // the radio's factory "CI-V USB Baud Rate"
    bool reaches_vhf;            // transmits on the VHF/UHF bands (2 m, 70 cm)
    // The USB audio levels live in each radio's set-mode menu, and every
    // model numbers its menu differently: writing another model's number
    // changes an unrelated setting. Empty: the number is not established for
    // this model, and the level is neither read nor written.
    std::optional<MenuItem> usb_rx_level_item;  // "USB AF Output Level"
    std::optional<MenuItem> usb_tx_level_item;  // "USB MOD Level"
    // 25 / 26 read and set the VFO that is not selected, without selecting
    // it. The IC-7100 predates them (it answers FA): its other VFO is set by
    // selecting it for the change.
    bool unselected_vfo_commands = true;
};

// The menu numbers come from each model's CI-V reference guide. The IC-7100's
// USB AF output level has no number there that could be confirmed: it is left
// alone rather than guessed. The IC-7100 leaves the factory at 19200 bauds,
// the others at 115200.
inline constexpr std::array<ModelInfo, 5> kModels{{
    {RadioModel::Ic7300, "IC-7300", "Icom IC-7300", 0x94, 30'000, 74'800'000, 115200, false, MenuItem{0x00, 0x60},
     MenuItem{0x00, 0x65}},
    {RadioModel::Ic705, "IC-705", "Icom IC-705", 0xA4, 30'000, 1'300'000'000, 115200, true, MenuItem{0x01, 0x10},
     MenuItem{0x01, 0x16}},
    {RadioModel::Ic9700, "IC-9700", "Icom IC-9700", 0xA2, 30'000, 1'300'000'000, 115200, true, MenuItem{0x01, 0x06},
     MenuItem{0x01, 0x13}},
    {RadioModel::Ic7100, "IC-7100", "Icom IC-7100", 0x88, 30'000, 1'300'000'000, 19200, true, std::nullopt,
     MenuItem{0x00, 0x89}, false},
    {RadioModel::Ic7610, "IC-7610", "Icom IC-7610", 0x98, 30'000, 74'800'000, 115200, false, MenuItem{0x00, 0x82},
     MenuItem{0x00, 0x89}},
}};

constexpr bool models_at_their_index() {
    for (size_t i = 0; i < kModels.size(); ++i)
        if (static_cast<size_t>(kModels[i].model) != i) return false;
    return true;
}
static_assert(models_at_their_index(), "model_info indexes kModels by the model's value");

constexpr const ModelInfo& model_info(RadioModel m) { return kModels[static_cast<size_t>(m)]; }

constexpr std::optional<RadioModel> model_from_short_name(std::string_view name) {
    for (const auto& m : kModels)
        if (m.short_name == name) return m.model;
    return std::nullopt;
}

// Only these five codes are accepted from the radio.
constexpr std::optional<Mode> mode_from_code(uint8_t code) {
    switch (code) {
        case 0x00: return Mode::Lsb;
        case 0x01: return Mode::Usb;
        case 0x02: return Mode::Am;
        case 0x03: return Mode::Cw;
        case 0x05: return Mode::Fm;
        default: return std::nullopt;
    }
}

// One sweep of raw amplitude bytes, lowest frequency first (normally 475).
using ScopeFrame = std::vector<uint8_t>;

constexpr uint8_t mode_code(Mode m) { return static_cast<uint8_t>(m); }

constexpr std::string_view mode_name(Mode m) {
    switch (m) {
        case Mode::Lsb: return "LSB";
        case Mode::Usb: return "USB";
        case Mode::Am: return "AM";
        case Mode::Cw: return "CW";
        case Mode::Fm: return "FM";
    }
    return "";
}

}  // namespace velmora
