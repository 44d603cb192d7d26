// Arbitrary bytes from the serial port, cut into reads of arbitrary sizes:
// frame reassembly, acceptance, reply decoding and sweep assembly must never
// crash, and the reassembly buffer and the sweep accumulator must stay
// bounded whatever arrives.
#include <cstddef>
#include <cstdint>
#include <span>

#include "comm/civ.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto model = kModels[data[0] % kModels.size()];
    const uint8_t read_size_seed = data[1];
    std::span<const uint8_t> stream(data + 2, size - 2);

    civ::FrameReassembler frames;
    civ::ParserState state(model.model);
    state.data_mode = (read_size_seed & 0x80) != 0;

    size_t offset = 0;
    size_t read = 0;
    while (offset < stream.size()) {
        // Reads of 1..1024 bytes, varying from read to read.
        const size_t want = 1 + (static_cast<size_t>(read_size_seed) * 37 + read * 101) % civ::kReadChunk;
        const size_t n = std::min(want, stream.size() - offset);
        frames.append(stream.subspan(offset, n));
        offset += n;
        ++read;

        while (auto frame = frames.next_frame()) {
            const auto f = *frame;
            check(f.size() >= 3);
            check(f[0] == civ::kPreamble && f[1] == civ::kPreamble && f.back() == civ::kEndOfMessage);
            // Whatever accept() says, parse() must be safe on the frame.
            const bool accepted = civ::accept(f, model.address);
            if (auto event = civ::parse(f, state)) {
                check(f.size() >= civ::kMinFrameLength);
                if (event->kind == EventKind::Frequency) check(event->value >= model.min_hz && event->value <= model.max_hz);
                if (event->kind == EventKind::ScopeData) check(event->scope.size() >= civ::ScopeAccumulator::kSweepPoints);
                if (event->kind == EventKind::Meter) check(event->value <= 255);
            }
            (void)accepted;
            // A division holds at most one read plus what was pending.
            check(state.scope.size() < civ::ScopeAccumulator::kSweepPoints);
        }
        check(frames.pending() <= civ::kMaxPendingBytes);
    }

    // The number encodings on the same bytes.
    const uint8_t* p = data;
    uint64_t hz = 0;
    for (size_t i = 0; i < std::min<size_t>(size, 8); ++i) hz = hz << 8 | p[i];
    hz %= 10'000'000'000ull;
    check(civ::decode_frequency(civ::encode_frequency(hz)) == hz);
    const uint8_t level = data[size - 1];
    check(civ::decode_bcd(civ::encode_level(level)) == level);
    check(civ::decode_bcd(stream) <= 255);
    return 0;
}
