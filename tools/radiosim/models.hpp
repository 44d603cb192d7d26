// The five transceivers the simulator can be: bus address, tuning range and
// the facts of each set that show on CI-V. Model differences are data here,
// never a test of the model in the command handlers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::radiosim {

struct ModelSpec {
    std::string_view name;  // command-line name, e.g. "IC-7300"
    uint8_t address;        // default CI-V address
    uint64_t min_hz;
    uint64_t max_hz;
    uint64_t start_hz;      // frequency of both VFOs at first power-on
    bool has_vfo_commands;  // 25 / 26 (the IC-7100 predates them and answers FA)
    // Mode codes the set accepts in 01 / 06 / 26 (0xFF ends the list).
    std::array<uint8_t, 12> modes;
    // Set-mode menu items (1A 05) of the USB audio levels, as the set's CI-V
    // reference numbers them: 0x0060 is item 00 60. kNoMenuItem: not modelled.
    uint16_t usb_af_output_item;  // USB AF output level (receive audio)
    uint16_t usb_mod_item;        // USB MOD level (transmit audio)
};

inline constexpr uint16_t kNoMenuItem = 0xFFFF;

inline constexpr uint8_t kEndOfModes = 0xFF;

// Mode codes of the IC-7300 family.
inline constexpr uint8_t kModeLsb = 0x00, kModeUsb = 0x01, kModeAm = 0x02, kModeCw = 0x03, kModeRtty = 0x04,
                         kModeFm = 0x05, kModeWfm = 0x06, kModeCwR = 0x07, kModeRttyR = 0x08, kModeDv = 0x17,
                         kModeDd = 0x22;

// Menu numbers: IC-7300 Connectors 00 60 / 00 65; IC-705 01 10 / 01 16;
// IC-9700 01 06 / 01 13; IC-7610 00 82 / 00 89; IC-7100 USB MOD 00 89, its
// USB AF output item is not modelled (no number confirmed).
inline constexpr std::array<ModelSpec, 5> kModelSpecs{{
    {"IC-7300", 0x94, 30'000, 74'800'000, 14'074'000, true,
     {kModeLsb, kModeUsb, kModeAm, kModeCw, kModeRtty, kModeFm, kModeCwR, kModeRttyR, kEndOfModes}, 0x0060, 0x0065},
    {"IC-705", 0xA4, 30'000, 1'300'000'000, 14'074'000, true,
     {kModeLsb, kModeUsb, kModeAm, kModeCw, kModeRtty, kModeFm, kModeWfm, kModeCwR, kModeRttyR, kModeDv,
      kEndOfModes},
     0x0110, 0x0116},
    {"IC-9700", 0xA2, 30'000, 1'300'000'000, 144'174'000, true,
     {kModeLsb, kModeUsb, kModeAm, kModeCw, kModeRtty, kModeFm, kModeCwR, kModeRttyR, kModeDv, kModeDd,
      kEndOfModes},
     0x0106, 0x0113},
    {"IC-7100", 0x88, 30'000, 1'300'000'000, 14'074'000, false,
     {kModeLsb, kModeUsb, kModeAm, kModeCw, kModeRtty, kModeFm, kModeWfm, kModeCwR, kModeRttyR, kModeDv,
      kEndOfModes},
     kNoMenuItem, 0x0089},
    {"IC-7610", 0x98, 30'000, 74'800'000, 14'074'000, true,
     {kModeLsb, kModeUsb, kModeAm, kModeCw, kModeRtty, kModeFm, kModeCwR, kModeRttyR, kEndOfModes}, 0x0082, 0x0089},
}};

// Case-insensitive; "7300", "ic7300" and "IC-7300" all name the IC-7300.
std::optional<size_t> find_model(std::string_view name);

bool model_has_mode(const ModelSpec& m, uint8_t mode);

// Mode names for the control channel and the state line.
std::string_view mode_text(uint8_t mode);              // "USB", "CW-R", ... or "?"
std::optional<uint8_t> mode_from_text(std::string_view name);  // case-insensitive

}  // namespace velmora::radiosim
