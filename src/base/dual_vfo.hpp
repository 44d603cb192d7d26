// The radio's two VFOs as the program holds them: which one is selected, and
// the frequency, mode, filter and data flag of each. The selected VFO is the
// one the radio receives (and, without split, transmits) on; everything that
// reads or changes "the" frequency goes through selected().
#pragma once

#include <cstdint>

#include "base/radio_types.hpp"

namespace velmora {

struct VfoSettings {
    uint64_t frequency = 14'074'000;
    Mode mode = Mode::Usb;
    uint8_t filter = 1;  // FIL1..FIL3
    bool data = false;   // data mode (USB-D ...)

    friend bool operator==(const VfoSettings&, const VfoSettings&) = default;
};

struct DualVfo {
    Vfo active = Vfo::A;
    VfoSettings a;
    VfoSettings b;

    VfoSettings& of(Vfo v) { return v == Vfo::B ? b : a; }
    const VfoSettings& of(Vfo v) const { return v == Vfo::B ? b : a; }
    VfoSettings& selected() { return of(active); }
    const VfoSettings& selected() const { return of(active); }
    VfoSettings& unselected() { return of(other(active)); }
    const VfoSettings& unselected() const { return of(other(active)); }

    static constexpr Vfo other(Vfo v) { return v == Vfo::A ? Vfo::B : Vfo::A; }

    friend bool operator==(const DualVfo&, const DualVfo&) = default;
};

}  // namespace velmora
