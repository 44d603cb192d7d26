#include "gui/app/app_state.hpp"

#include <string>

namespace velmora {

namespace {
class NoRedraw final : public RedrawSink {
public:
    void request_now() override {}
    void request_in(std::chrono::milliseconds) override {}
};
}  // namespace

AppState::AppState() : redraw(std::make_shared<NoRedraw>()) {
    const auto now = Clock::now();
    last_local_change = now;
    last_frequency_sent_at = now;
    show[idx(WindowId::Vfo)] = true;
    show[idx(WindowId::Mid)] = true;
    show[idx(WindowId::Right)] = true;
    for (const auto& d : kGeometryDefaults) geometry[idx(d.window)] = d.geometry;
    for (size_t i = 0; i < keyer_slots.size(); ++i) keyer_slots[i].label = "Slot Mémoire #" + std::to_string(i + 1);
}

const char* AppState::tr(const char* key) const { return translator.tr(key).data(); }

}  // namespace velmora
