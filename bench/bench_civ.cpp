// Parser throughput: what the link thread does with every byte the radio
// sends (reassembly, acceptance, reply decoding, sweep assembly), on the
// traffic of a streaming IC-7300. Goal: at least 100 MB/s, which is some
// 8000 times what a 115200-baud line can carry.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comm/civ.hpp"

namespace velmora {
namespace {

std::vector<uint8_t> capture() {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/tests/data/civ/ic7300-scope-capture-2.frames.bin",
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Scope sweeps with the replies to a round of polls and the bus echo of our
// own requests mixed in, about 1 MB.
std::vector<uint8_t> traffic() {
    const auto sweeps = capture();
    const std::vector<uint8_t> polls = {
        0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x02, 0xFD,                               // echo
        0xFE, 0xFE, 0xE0, 0x94, 0x15, 0x02, 0x01, 0x20, 0xFD,                   // S-meter
        0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD,                                     // echo
        0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD,       // frequency
        0xFE, 0xFE, 0xE0, 0x94, 0x14, 0x01, 0x01, 0x28, 0xFD,                   // AF gain
        0xFE, 0xFE, 0xE0, 0x94, 0x1C, 0x00, 0x00, 0xFD,                         // transmit state
    };
    std::vector<uint8_t> out;
    while (out.size() < (1u << 20)) {
        out.insert(out.end(), sweeps.begin(), sweeps.end());
        out.insert(out.end(), polls.begin(), polls.end());
    }
    return out;
}

void BM_ParseStream(benchmark::State& state) {
    const auto bytes = traffic();
    size_t events = 0;
    for (auto _ : state) {
        civ::FrameReassembler frames;
        civ::ParserState parser(RadioModel::Ic7300);
        for (size_t i = 0; i < bytes.size(); i += civ::kReadChunk) {
            frames.append(std::span(bytes).subspan(i, std::min(civ::kReadChunk, bytes.size() - i)));
            while (auto f = frames.next_frame()) {
                if (!civ::accept(*f, 0x94)) continue;
                if (auto e = civ::parse(*f, parser)) {
                    ++events;
                    benchmark::DoNotOptimize(e);
                }
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseStream)->Unit(benchmark::kMillisecond);

void BM_ReassembleOnly(benchmark::State& state) {
    const auto bytes = traffic();
    for (auto _ : state) {
        civ::FrameReassembler frames;
        size_t n = 0;
        for (size_t i = 0; i < bytes.size(); i += civ::kReadChunk) {
            frames.append(std::span(bytes).subspan(i, std::min(civ::kReadChunk, bytes.size() - i)));
            while (frames.next_frame()) ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReassembleOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
