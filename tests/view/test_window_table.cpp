// The window table against everything bound to it: a row and a draw
// function per window, distinct host ids and raise ranks, and settings keys
// that no other key shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "gui/app/app_state.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/windows.hpp"
#include "gui/view/desktop.hpp"

namespace velmora {
namespace {

TEST(WindowTable, EveryWindowHasItsRowADrawFunctionAndItsOwnIds) {
    std::set<std::string> host_ids;
    std::set<int> raise_ranks;
    size_t raised = 0;
    for (size_t i = 0; i < kWindowCount; ++i) {
        const auto w = static_cast<WindowId>(i);
        const FloatingWindow& fw = floating_window(w);
        SCOPED_TRACE(fw.id);
        EXPECT_EQ(fw.window, w);
        EXPECT_NE(window_draw(w), nullptr);
        EXPECT_TRUE(host_ids.insert(fw.id).second) << "host id used twice";
        if (fw.raise_rank != 0) {
            ++raised;
            EXPECT_TRUE(raise_ranks.insert(fw.raise_rank).second) << "raise rank used twice";
        }
    }
    ASSERT_EQ(kRaiseOrder.size(), raised);
    for (size_t r = 0; r < kRaiseOrder.size(); ++r) EXPECT_EQ(floating_window(kRaiseOrder[r]).raise_rank, r + 1);
}

TEST(WindowTable, EveryStoredWindowKeyIsSavedAndSharedWithNoOtherSetting) {
    const SettingsPairs pairs = settings_snapshot(AppState());
    std::set<std::string> keys;
    for (const auto& [key, value] : pairs) EXPECT_TRUE(keys.insert(key).second) << key << " saved twice";

    for (const FloatingWindow& fw : kFloatingWindows) {
        SCOPED_TRACE(fw.id);
        if (fw.show_key != nullptr) {
            EXPECT_TRUE(keys.count(fw.show_key));
        }
        const bool stored = std::find(kGeometryOrder.begin(), kGeometryOrder.end(), fw.window) != kGeometryOrder.end();
        EXPECT_EQ(stored, fw.geometry_name != nullptr);
        if (!stored) continue;
        for (const char* field : {"width", "height", "x", "y"}) EXPECT_TRUE(keys.count(geometry_key(fw.window, field)));
    }
    EXPECT_EQ(geometry_key(WindowId::MemManager, "width"), "mem_window_width");
}

}  // namespace
}  // namespace velmora
