// A band that behaves like the air: a noise floor, and stations at fixed
// frequencies that key on and off and fade slowly. Everything follows from
// the seed and the time, so the same seed gives the same band: a station
// heard at 14 075 200 Hz is there again when the dial comes back to it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::radiosim {

// splitmix64: small, fast and good enough for noise.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    double uniform();                 // [0, 1)
    double normal(double mean, double sd);

private:
    uint64_t state_;
};

struct Station {
    uint64_t hz;
    double strength_db;  // above the noise floor, before fading
    double width_hz;     // occupied bandwidth
    double duty;         // share of time keyed (1 = a steady carrier)
    double fade_depth_db;
    double fade_period_s;
    double fade_phase;
    uint64_t key_seed;
};

// Receiver settings that change what the band sounds like.
struct FrontEnd {
    bool attenuator = false;
    int preamp = 0;          // 0, 1, 2
    unsigned rf_gain = 255;  // 0..255
};

class BandModel {
public:
    static constexpr uint64_t kCellHz = 3'000;  // at most one station per cell

    explicit BandModel(uint64_t seed) : seed_(seed) {}

    // The stations whose centre lies in [lo_hz, hi_hz].
    std::vector<Station> stations(uint64_t lo_hz, uint64_t hi_hz) const;

    // Strength in dB above the noise floor of the strongest station heard in
    // [lo_hz, hi_hz] at time t (seconds), after fading and keying; 0 if none.
    double strength_in(uint64_t lo_hz, uint64_t hi_hz, double t) const;

    // One sweep of scope amplitudes (0..160) over [lo_hz, hi_hz], one value a
    // bin, lowest frequency first. `own_tx_hz` adds the radio's own carrier
    // (non-zero while transmitting).
    void sweep(uint64_t lo_hz, uint64_t hi_hz, double t, const FrontEnd& fe, uint64_t own_tx_hz,
               std::span<uint8_t> bins, Rng& rng) const;

    // S-meter reading 0..241 (S9 = 120, S9+60 dB = 241) for a receiver passband.
    unsigned s_meter(uint64_t lo_hz, uint64_t hi_hz, double t, const FrontEnd& fe, Rng& rng) const;

private:
    double level_at(const Station& s, double t) const;  // dB, 0 when keyed off
    uint64_t seed_;
};

// Gain of the front end in dB relative to a plain receiver.
double front_end_gain_db(const FrontEnd& fe);

}  // namespace velmora::radiosim
