// Arbitrary bytes as a downloaded schedule file: decoding, line splitting,
// field reading and the kHz conversion must never crash, the text handed to
// the database must be valid UTF-8, and what is kept must stay in proportion
// to what arrived.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/eibi.hpp"
#include "util/text.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string text = decode_schedule_body(bytes);
    check(is_valid_utf8(text));
    check(text.size() <= 2 * size);  // Latin-1 at most doubles a byte

    size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    const auto entries = read_schedule(text);
    check(entries.size() <= lines + 1);
    size_t kept = 0;
    for (const EibiEntry& e : entries) {
        kept += e.station.size() + e.time.size() + e.language.size() + e.target.size();
        check(is_valid_utf8(e.station) && is_valid_utf8(e.time) && is_valid_utf8(e.language) &&
              is_valid_utf8(e.target));
        check(trim_whitespace(e.station) == e.station);
        // Any time text is answered, on or off the air.
        (void)is_on_air(e.time, std::chrono::system_clock::time_point{});
    }
    check(kept <= text.size());

    // The same bytes as one field and as a search text's number.
    (void)khz_text_to_hz(bytes);
    (void)trim_whitespace(bytes);
    (void)is_on_air(bytes, std::chrono::system_clock::time_point{} + std::chrono::hours(13));
    return 0;
}
