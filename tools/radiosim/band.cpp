/*
 * Builds a simulated band that depends only on the seed and time. stations hashes each 3 kHz cell
 * with the seed to decide whether it holds a station, and if so its centre, strength, kind and
 * fading. level_at applies keying and fading at time t. strength_in, sweep and s_meter turn those
 * levels, plus the front-end gain and noise drawn from a caller's Rng, into an S-meter reading or
 * scope bins. The station layout comes from seed and cell alone, so repeated sweeps of the same
 * span differ only in their noise and in what keying and fading do over time.
 */
#include "radiosim/band.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::radiosim {

namespace {

// A stateless hash with the same add-and-mix steps as Rng::next, so a given input always maps to
// the same output.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Keeps the top 53 bits, the width of a double's mantissa, and scales them by 2^-53, giving a
// value in [0, 1).
double unit(uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

// Scope scale: the noise floor sits near 0x38 as on a real IC-7300 at
// 7 MHz; one dB of signal is about 1.4 steps; 160 is full scale.
constexpr double kScopeNoise = 56.0;
constexpr double kScopeNoiseSd = 7.0;
constexpr double kScopePerDb = 1.4;
constexpr double kScopeFull = 160.0;

// S-meter scale: S0 = 0, S9 = 120, S9+60 = 241; the noise reads about S1.
constexpr double kMeterNoise = 18.0;
constexpr double kMeterPerDb = 2.5;
constexpr double kMeterFull = 241.0;

// How fast a station's edge falls off beside its occupied bandwidth.
constexpr double kSkirtDbPerHz = 20.0 / 400.0;

}  // namespace

uint64_t Rng::next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Rng::uniform() { return unit(next()); }

// uniform can return exactly 0, so u1 is floored at 1e-12 to keep the log finite; each call spends
// two uniforms.
double Rng::normal(double mean, double sd) {
    // Box-Muller; one value per call is plenty here.
    const double u1 = std::max(uniform(), 1e-12);
    const double u2 = uniform();
    return mean + sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Adds fixed steps: attenuator -20 dB, preamp 1 +10, preamp 2 or more +16, and RF gain costing up
// to 40 dB linearly. rf_gain above 255 counts as 255. With the attenuator on, preamp 0 and rf_gain
// 0 this gives -20 - 40 = -60 dB.
double front_end_gain_db(const FrontEnd& fe) {
    double g = 0.0;
    if (fe.attenuator) g -= 20.0;
    if (fe.preamp == 1) g += 10.0;
    if (fe.preamp >= 2) g += 16.0;
    g -= (255.0 - std::min(fe.rf_gain, 255u)) / 255.0 * 40.0;
    return g;
}

std::vector<Station> BandModel::stations(uint64_t lo_hz, uint64_t hi_hz) const {
    std::vector<Station> out;
    if (hi_hz < lo_hz) return out;
    // Cells run from lo/kCellHz through hi/kCellHz inclusive, so partial cells at both ends are
    // visited; a station placed outside the range is dropped after placement.
    for (uint64_t cell = lo_hz / kCellHz; cell <= hi_hz / kCellHz; ++cell) {
        const uint64_t h = mix(seed_ ^ mix(cell));
        // Only hashes below 0.3 place a station, so about three cells in ten are occupied.
        if (unit(h) >= 0.3) continue;  // an empty cell
        const uint64_t h2 = mix(h), h3 = mix(h2), h4 = mix(h3), h5 = mix(h4);
        Station s{};
        // The centre sits at a hashed offset inside its cell. For cell 4691 with unit 0.4 this
        // gives 14 073 000 + 1 200 = 14 074 200 Hz.
        s.hz = cell * kCellHz + static_cast<uint64_t>(unit(h2) * kCellHz);
        if (s.hz < lo_hz || s.hz > hi_hz) continue;
        const double r = unit(h3);
        // Squaring r skews the spread downward: r = 0.5 gives 6 + 13.5 = 19.5 dB, and only r near
        // 1 approaches 60 dB.
        s.strength_db = 6.0 + 54.0 * r * r;  // many weak stations, a few strong ones
        const double kind = unit(h4);
        if (kind < 0.35) {
            s.width_hz = 120;  // CW
            s.duty = 0.6;
        } else if (kind < 0.75) {
            s.width_hz = 2'400;  // SSB voice
            s.duty = 0.75;
        } else if (kind < 0.95) {
            s.width_hz = 50 + 450 * unit(h5);  // data
            s.duty = 0.85;
        } else {
            s.width_hz = 8'000;  // AM broadcast: a steady carrier
            s.duty = 1.0;
        }
        // Mixing h5 with small offsets gives each fading parameter and the key seed its own
        // independent value.
        s.fade_depth_db = 2.0 + 12.0 * unit(mix(h5));
        s.fade_period_s = 3.0 + 17.0 * unit(mix(h5 + 1));
        s.fade_phase = 2.0 * std::numbers::pi * unit(mix(h5 + 2));
        s.key_seed = mix(h5 + 3);
        out.push_back(s);
    }
    return out;
}

double BandModel::level_at(const Station& s, double t) const {
    if (s.duty < 1.0) {
        // Keyed in 0.4 s slots: a CW or voice station comes and goes.
        const auto slot = static_cast<uint64_t>(std::max(t, 0.0) / 0.4);
        // Each 0.4 s slot is keyed with probability duty, decided by hashing the key seed with the
        // slot number, so the same t always gives the same on/off. Negative t falls in slot 0.
        if (unit(mix(s.key_seed ^ slot)) >= s.duty) return 0.0;
    }
    // The fade swings between 0 and fade_depth_db once per fade_period_s; the level returned is
    // never below 0 dB.
    const double fade = s.fade_depth_db * 0.5 *
                        (1.0 + std::sin(2.0 * std::numbers::pi * t / s.fade_period_s + s.fade_phase));
    return std::max(0.0, s.strength_db - fade);
}

double BandModel::strength_in(uint64_t lo_hz, uint64_t hi_hz, double t) const {
    double best = 0.0;
    // A wide station whose centre is just outside still spills in.
    const uint64_t margin = 4'000;
    // Centres are searched 4 kHz beyond each edge, half the widest 8 kHz width. A lo_hz under 4
    // kHz clamps to 0 instead of wrapping.
    for (const auto& s : stations(lo_hz > margin ? lo_hz - margin : 0, hi_hz + margin)) {
        const double half = s.width_hz / 2;
        const double fc = static_cast<double>(s.hz);
        // A station counts when any part of its occupied width overlaps the passband.
        if (fc + half < static_cast<double>(lo_hz) || fc - half > static_cast<double>(hi_hz)) continue;
        best = std::max(best, level_at(s, t));
    }
    return best;
}

void BandModel::sweep(uint64_t lo_hz, uint64_t hi_hz, double t, const FrontEnd& fe, uint64_t own_tx_hz,
                      std::span<uint8_t> bins, Rng& rng) const {
    if (bins.empty()) return;
    const double gain = front_end_gain_db(fe);
    // The floor rises half a scope step per dB of gain, using gain clamped to -20..16.
    const double noise = kScopeNoise + std::clamp(gain, -20.0, 16.0) * 0.5;
    const double lo = static_cast<double>(lo_hz);
    // Bins are equal slices: 50 000 Hz over 500 bins gives 100 Hz bins, with bin i centred at lo +
    // (i + 0.5) * 100.
    const double bin_hz = static_cast<double>(hi_hz - lo_hz) / static_cast<double>(bins.size());
    std::vector<double> db(bins.size(), 0.0);

    auto paint = [&](double fc, double width, double level) {
        if (level <= 0) return;
        // The skirt falls 0.05 dB per Hz, so a 40 dB station reaches 800 Hz past its edge; one
        // extra bin covers rounding.
        const double reach = width / 2 + level / kSkirtDbPerHz + bin_hz;
        const auto first = static_cast<long>(std::floor((fc - reach - lo) / bin_hz));
        const auto last = static_cast<long>(std::ceil((fc + reach - lo) / bin_hz));
        for (long i = std::max(first, 0L); i <= last && i < static_cast<long>(bins.size()); ++i) {
            const double centre = lo + (static_cast<double>(i) + 0.5) * bin_hz;
            // Bins within the occupied width, widened by half a bin, get the full level; beyond
            // that the level drops 20 dB per 400 Hz. Taking the max keeps the strongest of
            // overlapping stations.
            const double off = std::max(0.0, std::abs(centre - fc) - width / 2 - bin_hz / 2);
            const double v = level - off * kSkirtDbPerHz;
            db[static_cast<size_t>(i)] = std::max(db[static_cast<size_t>(i)], v);
        }
    };

    // A wider margin than strength_in uses, since skirts spill further than occupied widths.
    const uint64_t margin = 8'000;
    for (const auto& s : stations(lo_hz > margin ? lo_hz - margin : 0, hi_hz + margin))
        paint(static_cast<double>(s.hz), s.width_hz, level_at(s, t) + gain);
    // The radio's own carrier is painted at a fixed 75 dB with a 2.4 kHz width, unaffected by
    // front-end gain.
    if (own_tx_hz != 0) paint(static_cast<double>(own_tx_hz), 2'400, 75.0);

    for (size_t i = 0; i < bins.size(); ++i) {
        const double n = rng.normal(noise, kScopeNoiseSd);
        // Each bin shows the higher of fresh noise and the signal scaled above the base floor with
        // small jitter; bins without signal are pure noise. The result is rounded and clamped to
        // 0..160.
        const double sig = db[i] > 0 ? kScopeNoise + db[i] * kScopePerDb + rng.normal(0, 2.0) : 0.0;
        bins[i] = static_cast<uint8_t>(std::lround(std::clamp(std::max(n, sig), 0.0, kScopeFull)));
    }
}

unsigned BandModel::s_meter(uint64_t lo_hz, uint64_t hi_hz, double t, const FrontEnd& fe, Rng& rng) const {
    const double gain = front_end_gain_db(fe);
    const double noise = kMeterNoise + std::clamp(gain, -20.0, 16.0) * 0.6;
    const double sig = strength_in(lo_hz, hi_hz, t);
    double v = noise + rng.normal(0, 2.0);
    // A station lifts the reading only when it is heard. Gain is added to its level before scaling
    // at 2.5 steps per dB, and the result is clamped to 0..241.
    if (sig > 0) v = std::max(v, noise + (sig + gain) * kMeterPerDb + rng.normal(0, 1.5));
    return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, kMeterFull)));
}

}  // namespace velmora::radiosim
