// Arbitrary bytes from a network client, cut into reads of varying sizes:
// the line splitting and the command dispatch must never crash, the line
// buffer must stay bounded, and every line must get an answer that ends its
// line (or a set to apply, whose answer does too).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rigctl/rig_protocol.hpp"

using namespace velmora;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    RigSnapshot rig;
    rig.connected = (data[0] & 1) != 0;
    rig.model = kModels[(data[0] >> 1) % kModels.size()].model;
    rig.split = (data[0] & 0x10) != 0;
    rig.vfo.active = (data[0] & 0x20) != 0 ? Vfo::B : Vfo::A;
    rig.vfo.b.filter = static_cast<uint8_t>(data[1] % 5);  // also filters outside 1..3
    for (size_t i = 0; i < kRigLevelCount; ++i) rig.levels[i] = static_cast<uint8_t>(data[1] * (i + 7));
    const uint8_t seed = data[1];
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    RigLineBuffer lines;
    size_t offset = 0;
    size_t read = 0;
    while (offset < stream.size()) {
        const size_t want = 1 + (static_cast<size_t>(seed) * 37 + read * 101) % 4096;
        const size_t n = std::min(want, stream.size() - offset);
        lines.append(stream.substr(offset, n));
        offset += n;
        ++read;
        while (auto line = lines.next()) {
            check(line->text.size() <= RigLineBuffer::kMaxLine);
            if (line->too_long) continue;
            const RigReply reply = dispatch_line(line->text, rig);
            if (reply.request) {
                check(rig.connected);
                const std::string done = finish_reply(reply, rig_error::kOk);
                check(!done.empty() && done.back() == '\n');
            } else {
                check(reply.text.empty() || reply.text.back() == '\n');
            }
        }
        // One partial line and the read that brought it, at most.
        check(lines.size() <= RigLineBuffer::kMaxLine + 1 + 4096);
    }
    return 0;
}
