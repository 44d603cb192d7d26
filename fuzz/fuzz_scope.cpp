// Sweeps of any length, in any order, into waterfalls of any small height,
// with the window uploading at random moments: the image, the history and
// the upload runs must stay consistent, and nothing may be read or written
// outside the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "scope/waterfall.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    if (size < 4) return 0;
    WaterfallSettings settings;
    settings.height = data[0] % 9;  // 0 reads as 100
    settings.width = data[1] % 4 == 0 ? 0 : data[1];
    settings.palette = data[2];
    settings.offset = static_cast<float>(data[3]);
    WaterfallState state = make_waterfall(settings);
    std::span<const uint8_t> rest(data + 4, size - 4);
    while (!rest.empty()) {
        // One control byte: the sweep's length (0..63) and whether the
        // window uploads and draws afterwards.
        const uint8_t control = rest[0];
        rest = rest.subspan(1);
        const size_t length = std::min<size_t>(control & 0x3F, rest.size());
        const bool apply = apply_scope_sweep(state, rest.first(length));
        check(apply == (length > 0));
        rest = rest.subspan(length);

        const size_t w = state.waterfall_width, h = state.waterfall_height;
        check(w > 0 && h > 0 && state.waterfall_pixels.size() == w * h);
        check(state.waterfall_newest_row < h);
        for (const auto& row : state.waterfall_rows) check(row.size() == w);
        if (control & 0x40) {
            const WaterfallUpload up = pending_waterfall_upload(state);
            size_t rows = 0;
            for (size_t i = 0; i < up.run_count; ++i) {
                check(waterfall_run_pixels(state, up.runs[i]).size() == up.runs[i].count * w);
                rows += up.runs[i].count;
            }
            check(rows <= h);
            mark_waterfall_uploaded(state);
            const WaterfallBands bands = waterfall_bands(state);
            check(bands.count >= 1 && bands.count <= 2);
        }
        if (control & 0x80) {
            state.waterfall_palette = control;
            rebuild_waterfall(state);
        }
        for (size_t r = 0; r < h; ++r) check(waterfall_row(state, r).size() == w);
    }
    return 0;
}
