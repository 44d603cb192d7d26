// The scope window driven through its real widgets in a headless frame
// runner (tuning by click, wheel and keys, the stream button, the span
// drop-down and the radio's echo of it), the desktop's frames and texture
// uploads while sweeps stream in, and the waterfall history kept with the
// settings.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "database/settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/windows.hpp"
#include "gui/control/radio_events.hpp"
#include "gui/control/scope_control.hpp"
#include "gui/scope/scope_window.hpp"
#include "gui/view/build_app_state.hpp"
#include "gui/view/frame_cycle.hpp"
#include "platform/file.hpp"
#include "scope/scope_view.hpp"
#include "scope/waterfall_history.hpp"
#include "support/fake_live_link.hpp"
#include "support/fake_window_host.hpp"
#include "support/temp_dir.hpp"
#include "test_vfo_harness.hpp"
#include "util/channel.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindowHost;
using testing::OperatingHarness;
using testing::TempDir;
using testing::TextureCall;

constexpr uint64_t kFt8 = 14'074'000;
const char* const kScope = "scope_window";

ScopeFrame ramp(size_t n, uint8_t start) {
    ScopeFrame f(n);
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>((start + i) % 161);
    return f;
}

void tune_to(AppState& app, uint64_t hz) { app.radio.vfo.selected().frequency = hz; }

// The calls for one of the window's textures, in order.
std::vector<TextureCall> calls_for(const std::vector<TextureCall>& calls, std::string_view name) {
    std::vector<TextureCall> out;
    for (const TextureCall& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

// ---------------------------------------------------------------- the window's widgets

struct ScopeWindow : ::testing::Test {
    FakeWindowHost host;  // gives the window its texture; the harness draws it
    AppState app;
    OperatingHarness ui{ImVec2(604, 390)};
    testing::FakeLiveLink link{app};
    OperatingHarness::Content content = [this] { scope_window(app, host); };

    ScopeWindow() {
        app.desktop.show[idx(WindowId::Scope)] = true;
        tune_to(app, kFt8);
        ui.frame(content);
    }

    ImRect area(const char* id) {
        const auto r = ui.rect_of(ui.id_of({id}), content);
        EXPECT_TRUE(r.has_value()) << id;
        return r.value_or(ImRect());
    }

    // An entry of the open drop-down, found like the harness finds the
    // window's own widgets, in the popup's window.
    std::optional<ImVec2> popup_entry(const char* label) {
        ImGuiContext& g = *ui.context();
        ImGui::SetCurrentContext(&g);
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        if (popup == nullptr || !popup->Active) return std::nullopt;
        const ImGuiID id = ImHashStr(label, 0, popup->ID);
        for (int attempt = 0; attempt < 2; ++attempt) {
            g.NavWindow = popup;
            g.NavId = id;
            g.NavLayer = ImGuiNavLayer_Main;
            ui.frame(content);
            if (g.NavId == id && g.NavIdIsAlive)
                return ImGui::WindowRectRelToAbs(popup, popup->NavRectRel[ImGuiNavLayer_Main]).GetCenter();
        }
        return std::nullopt;
    }

    void choose_span(const char* label) {
        ASSERT_TRUE(ui.click(ui.id_of({"##span"}), content));
        ui.frame(content);
        const auto entry = popup_entry(label);
        ASSERT_TRUE(entry.has_value()) << label;
        ui.click_at(*entry, content);
    }
};

TEST_F(ScopeWindow, AClickOnTheSpectrumTunesToTheFrequencyUnderThePointer) {
    const ImRect r = area("##spectrum");
    const float width = r.GetWidth();
    struct Case {
        uint32_t span;
        float fraction;
        uint64_t expected;
    };
    const Case cases[] = {
        {50'000, 0.0f, 14'049'000},   // the left edge: half a span below
        {50'000, 0.5f, kFt8},         // the centre: where the VFO is
        {50'000, 0.75f, 14'086'500},  // a quarter of a span above
        {1'000'000, 0.25f, 13'824'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.span) + " at " + ::testing::PrintToString(c.fraction));
        tune_to(app, kFt8);
        app.scope.span = c.span;
        // ImGui floors the pointer's position: these fractions fall on whole pixels.
        ASSERT_EQ(std::floor(c.fraction * width), c.fraction * width);
        ui.click_at(ImVec2(r.Min.x + c.fraction * width, r.GetCenter().y), content);
        EXPECT_EQ(app.radio.vfo.selected().frequency, c.expected);
        EXPECT_EQ(app.radio.vfo.selected().frequency,
                  scope_frequency_at(c.fraction, c.span, kFt8));  // the one formula, as the window uses it
        if (c.span > 50'000) {
            EXPECT_EQ(app.radio.vfo.selected().frequency % 1000, 0u);
        }
    }
    // Disconnected: the tuning stays local, nothing reaches the link.
    flush_frequency(app);
    EXPECT_TRUE(link.queued().empty());
}

TEST_F(ScopeWindow, TheMarkerAndTheReadoutFollowThePointerAFrameLater) {
    const ImRect r = area("##spectrum");
    ui.move_to(ImVec2(r.Min.x + 0.25f * r.GetWidth(), r.GetCenter().y));
    ui.frame(content);
    EXPECT_TRUE(app.scope.hover);
    EXPECT_FLOAT_EQ(app.scope.hover_fraction, 0.25f);
    ui.move_away();
    ui.frame(content);
    EXPECT_FALSE(app.scope.hover);
    EXPECT_EQ(app.radio.vfo.selected().frequency, kFt8);  // hovering does not tune
}

TEST_F(ScopeWindow, TheWheelTunesByTheStepOverTheAreasAndByTheSpansResolutionOverTheWindow) {
    app.radio.tuning_step = 1000;
    const ImVec2 spectrum = area("##spectrum").GetCenter();

    // No radio: only the area's wheel, one step per frame with a delta.
    ui.move_to(spectrum);
    ui.wheel(1);
    ui.frame(content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, kFt8 + 1000);

    // With the radio: the whole window adds one step of the resolution.
    link.go_live();
    ui.wheel(-1);
    ui.frame(content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, kFt8 - 100);
    app.scope.span = 200'000;
    ui.wheel(-1);
    ui.frame(content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, kFt8 - 100 - 2000);

    // Outside the areas the window's own step alone.
    ui.move_to(ImVec2(20, 8));
    ui.wheel(1);
    ui.frame(content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, kFt8 - 100 - 1000);
}

TEST_F(ScopeWindow, ArrowKeysTuneAndChangeTheStep) {
    app.radio.tuning_step = 100;
    ui.tap(ImGuiKey_UpArrow, content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, kFt8 + 100);
    ui.tap(ImGuiKey_LeftArrow, content);
    EXPECT_EQ(app.radio.tuning_step, 1000u);
    ui.tap(ImGuiKey_DownArrow, content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, kFt8 - 900);
    ui.tap(ImGuiKey_RightArrow, content);
    ui.tap(ImGuiKey_RightArrow, content);
    EXPECT_EQ(app.radio.tuning_step, 10u);
}

TEST_F(ScopeWindow, TheStreamButtonSendsSetScopeOnlyWhileConnected) {
    ASSERT_TRUE(ui.click(ui.id_of({app.tr("btn_enable_stream")}), content));
    EXPECT_TRUE(app.scope.streaming);
    EXPECT_TRUE(link.queued().empty());  // stays local until the next connection's state push

    link.go_live();
    const auto before = app.radio.last_local_change;
    ASSERT_TRUE(ui.click(ui.id_of({app.tr("btn_disable_stream")}), content));
    EXPECT_FALSE(app.scope.streaming);
    EXPECT_GT(app.radio.last_local_change, before);
    EXPECT_EQ(link.queued(), std::vector<RadioCommand>{RadioCommand::with_flag(CommandKind::SetScope, false)});
}

TEST_F(ScopeWindow, TheSpanDropDownSendsSetSpanOnceAndTheRadiosEchoOfTheOldSpanIsDropped) {
    link.go_live();
    app.radio.last_local_change = Clock::now() - 10s;
    choose_span("±250 kHz");
    EXPECT_EQ(app.scope.span, 500'000u);
    EXPECT_EQ(link.queued(), std::vector<RadioCommand>{RadioCommand::with_value(CommandKind::SetSpan, 500'000)});
    EXPECT_EQ(scope_span_text(app.scope.span), "±250 kHz");

    // The radio's reading taken before it saw the change, 200 ms later: dropped.
    const Clock::time_point chosen = app.radio.last_local_change;
    link.deliver(RadioEvent::with_value(EventKind::ScopeSpan, 50'000));
    drain_events(app, chosen + 200ms);
    EXPECT_EQ(app.scope.span, 500'000u);
    // The same report 600 ms later is the radio's own: adopted.
    link.deliver(RadioEvent::with_value(EventKind::ScopeSpan, 50'000));
    drain_events(app, chosen + 600ms);
    EXPECT_EQ(app.scope.span, 50'000u);

    // Choosing the span in force again sends nothing.
    choose_span("±25 kHz");
    EXPECT_TRUE(link.queued().empty());
}

TEST_F(ScopeWindow, TheSpanChosenWhileDisconnectedStaysLocal) {
    choose_span("±2.5 kHz");
    EXPECT_EQ(app.scope.span, 5'000u);
    EXPECT_TRUE(link.queued().empty());
    EXPECT_EQ(scope_span_text(app.scope.span), "±2.5 kHz");  // the closed drop-down
}

TEST_F(ScopeWindow, NoWaterfallViewBeforeTheFirstSweep) {
    ui.frame(content);
    EXPECT_FALSE(ui.rect_of(ui.id_of({"##waterfall"}), content).has_value());
    EXPECT_TRUE(calls_for(host.texture_calls, kWaterfallTextureName).empty());

    ASSERT_TRUE(take_scope_sweep(app, ramp(475, 0)));
    ui.frame(content);
    ASSERT_TRUE(ui.rect_of(ui.id_of({"##waterfall"}), content).has_value());
    const auto calls = calls_for(host.texture_calls, kWaterfallTextureName);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, TextureCall::Made);
    EXPECT_EQ(calls[0].rect, (WindowHost::TextureRect{0, 0, 475, 100}));
}

TEST_F(ScopeWindow, AClickOnTheWaterfallTunesLikeTheSpectrum) {
    ASSERT_TRUE(take_scope_sweep(app, ramp(475, 0)));
    ui.frame(content);
    const ImRect r = area("##waterfall");
    ui.click_at(ImVec2(r.Min.x, r.GetCenter().y), content);
    EXPECT_EQ(app.radio.vfo.selected().frequency, 14'049'000u);
}

TEST_F(ScopeWindow, ThePaletteAndTheThresholdRepaintTheWaterfallFromItsHistory) {
    ASSERT_TRUE(take_scope_sweep(app, ScopeFrame(475, 80)));
    ui.frame(content);
    app.scope.waterfall_offset = 0;  // as the slider stores it
    app.scope.waterfall_palette = 6;  // Grayscale
    ui.frame(content);
    EXPECT_EQ(waterfall_row(app.scope.waterfall, 0)[0], (ScopeColour{127, 127, 127, 255}));
    EXPECT_EQ(waterfall_row(app.scope.waterfall, 1)[0], kOpaqueBlack);  // no history there
    // The repaint reached the texture, all of it.
    EXPECT_EQ(calls_for(host.texture_calls, kWaterfallTextureName).back().rect, (WindowHost::TextureRect{0, 0, 475, 100}));
}

// ---------------------------------------------------------------- the desktop while sweeps stream in

struct ScopeDesktop : ::testing::Test {
    TempDir dir;
    FakeWindowHost host;
    AppState app;
    testing::FakeLiveLink link{app};

    ScopeDesktop() {
        app.data_dir = dir.path();
        app.redraw = host.redraw;
        link.go_live();
        app.desktop.show[idx(WindowId::Scope)] = true;
        // Two cycles with every window: made, then drawn once.
        run_frame(app, host);
        run_frame(app, host);
    }

    // A cycle woken by the link's delivery of one sweep.
    void sweep(const ScopeFrame& f) {
        link.deliver(RadioEvent::scope_data(f));
        host.every_window = false;
        run_frame(app, host);
    }

    // The calls for `name` made since the first `n` calls of all textures.
    std::vector<TextureCall> calls_since(size_t n, std::string_view name = kWaterfallTextureName) const {
        return calls_for({host.texture_calls.begin() + static_cast<ptrdiff_t>(n), host.texture_calls.end()}, name);
    }
};

TEST_F(ScopeDesktop, ASweepRedrawsTheScopeWindowAloneAndUploadsOneRow) {
    ASSERT_TRUE(host.exists(kScope));
    const auto frames = host.frames;

    sweep(ramp(475, 0));  // the first: the texture is made and filled once
    EXPECT_EQ(host.frames[kScope], frames.at(kScope) + 1);
    for (const char* other : {"vfo_window", "mid_window", "right_window"}) EXPECT_EQ(host.frames[other], frames.at(other)) << other;
    const auto first = calls_since(0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1], (TextureCall{TextureCall::Updated, kScope, "waterfall_texture", {0, 0, 475, 100}}));

    // Every later sweep: one row, the ring's newest, never the whole image;
    // and the spectrum's image once, whole.
    for (int i = 1; i <= 150; ++i) {
        const size_t before = host.texture_calls.size();
        sweep(ramp(475, static_cast<uint8_t>(i)));
        const auto calls = calls_since(before);
        ASSERT_EQ(calls.size(), 1u) << i;
        const int newest = static_cast<int>(app.scope.waterfall.waterfall_newest_row);
        EXPECT_EQ(calls[0], (TextureCall{TextureCall::Updated, kScope, "waterfall_texture", {0, newest, 475, 1}})) << i;
        const auto trace = calls_since(before, kSpectrumTextureName);
        // (The waterfall shown by the first sweep brings the window's
        // scrollbar a frame later: the narrower area's texture is made
        // again once.)
        ASSERT_EQ(trace.size(), i == 1 ? 2u : 1u) << i;
        EXPECT_EQ(trace.back().kind, TextureCall::Updated);
        EXPECT_EQ(trace.back().rect.x, 0);
        EXPECT_EQ(trace.back().rect.height, 80) << "the spectrum area, whole";
    }
    EXPECT_EQ(host.frames[kScope], frames.at(kScope) + 151);
    for (const char* other : {"vfo_window", "mid_window", "right_window"}) EXPECT_EQ(host.frames[other], frames.at(other)) << other;

    // What reached the texture is the image.
    const auto& pixels = app.scope.waterfall.waterfall_pixels;
    const auto texels = host.texture_pixels(kScope, "waterfall_texture");
    ASSERT_EQ(texels.size(), pixels.size() * 4);
    EXPECT_EQ(std::memcmp(texels.data(), pixels.data(), texels.size()), 0);

    // A frame without a new sweep uploads nothing.
    const size_t before_idle = host.texture_calls.size();
    host.every_window = true;
    run_frame(app, host);
    EXPECT_EQ(host.texture_calls.size(), before_idle);
}

TEST_F(ScopeDesktop, WithTheScopeWindowClosedASweepDrawsNoWindowAndTheReopenedWindowGetsTheWholeImage) {
    app.desktop.show[idx(WindowId::Scope)] = false;
    run_frame(app, host);  // the window goes
    ASSERT_FALSE(host.exists(kScope));
    const auto frames = host.frames;
    const size_t calls = host.texture_calls.size();
    for (int i = 0; i < 3; ++i) sweep(ramp(475, static_cast<uint8_t>(i)));
    EXPECT_EQ(host.frames, frames);
    EXPECT_TRUE(host.redraw->window_requests.empty());
    EXPECT_EQ(host.texture_calls.size(), calls);
    EXPECT_EQ(app.scope.waterfall.waterfall_rows.size(), 3u);

    // Reopened: a new window, a new texture with the whole image.
    app.desktop.show[idx(WindowId::Scope)] = true;
    host.every_window = true;
    run_frame(app, host);
    run_frame(app, host);
    const auto after = calls_since(calls);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].kind, TextureCall::Made);
    EXPECT_EQ(after[1], (TextureCall{TextureCall::Updated, kScope, "waterfall_texture", {0, 0, 475, 100}}));
}

// ---------------------------------------------------------------- the history with the settings

TEST(ScopeHistory, SavedWithTheSettingsAndLoadedAtStartUp) {
    TempDir dir;
    {
        auto app = build_app_state(Translator(), dir.path());
        for (uint8_t i = 0; i < 37; ++i) ASSERT_TRUE(take_scope_sweep(*app, ramp(475, i)));
        save_all_settings(*app);
    }
    ASSERT_EQ(std::filesystem::file_size(dir / kWaterfallHistoryFile), 37u * 475u);

    auto app = build_app_state(Translator(), dir.path());
    const auto& rows = app->scope.waterfall.waterfall_rows;
    ASSERT_EQ(rows.size(), 37u);
    EXPECT_EQ(rows[0], ramp(475, 36));  // newest first
    EXPECT_EQ(rows[36], ramp(475, 0));
    EXPECT_TRUE(waterfall_dirty(app->scope.waterfall));  // painted, to be shown from the first frame
    EXPECT_EQ(waterfall_row(app->scope.waterfall, 0)[5], waterfall_colour(app->scope.waterfall, ramp(475, 36)[5]));
}

TEST(ScopeHistory, RowsAreCutAtTheWidthOfTheSweepsSavedWithThem) {
    TempDir dir;
    {
        auto app = build_app_state(Translator(), dir.path());
        for (uint8_t i = 0; i < 4; ++i) ASSERT_TRUE(take_scope_sweep(*app, ramp(300, i)));  // a radio with 300 points
        save_all_settings(*app);
    }
    EXPECT_EQ(std::filesystem::file_size(dir / kWaterfallHistoryFile), 4u * 300u);
    auto app = build_app_state(Translator(), dir.path());
    EXPECT_EQ(app->scope.waterfall_width, 300u);
    ASSERT_EQ(app->scope.waterfall.waterfall_rows.size(), 4u);
    EXPECT_EQ(app->scope.waterfall.waterfall_rows[0], ramp(300, 3));
}

// A file far longer than the window: only the rows the window shows are
// taken, and the next save writes just those back.
TEST(ScopeHistory, FileLargerThanTheWindowLoadsTheNewestRowsAndShrinksAtTheNextSave) {
    TempDir dir;
    std::vector<uint8_t> bytes;
    for (uint8_t r = 0; r < 250; ++r) {
        const auto row = ramp(475, r);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    {
        std::FILE* f = platform::open_c_file(dir / kWaterfallHistoryFile, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    {
        auto app = build_app_state(Translator(), dir.path());
        const auto& rows = app->scope.waterfall.waterfall_rows;
        ASSERT_EQ(rows.size(), 100u);
        EXPECT_EQ(rows[0], ramp(475, 0));
        EXPECT_EQ(rows[99], ramp(475, 99));
        save_all_settings(*app);
        ASSERT_TRUE(app->scope.history_writer->wait_idle().is_ok());
    }
    EXPECT_EQ(std::filesystem::file_size(dir / kWaterfallHistoryFile), 100u * 475u);
}

// Settings are saved at every slider step: the history is written only
// when a sweep changed it since the file was read or last written.
TEST(ScopeHistory, SettingsSavesRewriteTheHistoryOnlyAfterItChanged) {
    TempDir dir;
    {
        auto app = build_app_state(Translator(), dir.path());
        for (uint8_t i = 0; i < 3; ++i) ASSERT_TRUE(take_scope_sweep(*app, ramp(475, i)));
        save_all_settings(*app);
    }
    auto app = build_app_state(Translator(), dir.path());
    WaterfallHistoryWriter& writer = *app->scope.history_writer;
    for (int i = 0; i < 3; ++i) save_all_settings(*app);
    ASSERT_TRUE(writer.wait_idle().is_ok());
    EXPECT_EQ(writer.writes(), 0u);

    ASSERT_TRUE(take_scope_sweep(*app, ramp(475, 9)));
    save_all_settings(*app);
    save_all_settings(*app);
    ASSERT_TRUE(writer.wait_idle().is_ok());
    EXPECT_EQ(writer.writes(), 1u);
    EXPECT_EQ(std::filesystem::file_size(dir / kWaterfallHistoryFile), 4u * 475u);
}

TEST(ScopeHistory, NoFileAnEmptyWaterfallAndAStoredSizeOfZeroReadsAsTheDefault) {
    TempDir dir;
    {
        auto app = build_app_state(Translator(), dir.path());
        ASSERT_TRUE(save_settings({{"scope_waterfall_width", "0"}, {"scope_waterfall_height", "0"}}, app->database_path()));
    }
    // A file there: with a width of 0 it could not be cut at all.
    {
        std::FILE* f = platform::open_c_file(dir / kWaterfallHistoryFile, "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<uint8_t> bytes(2 * 475 + 10, 60);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    auto app = build_app_state(Translator(), dir.path());
    EXPECT_EQ(app->scope.waterfall.waterfall_width, 475u);
    EXPECT_EQ(app->scope.waterfall.waterfall_height, 100u);
    EXPECT_EQ(app->scope.waterfall_width, 475u);
    EXPECT_EQ(app->scope.waterfall_height, 100u);
    EXPECT_EQ(app->scope.waterfall.waterfall_rows.size(), 2u);  // the trailing 10 bytes are ignored

    std::filesystem::remove(dir / kWaterfallHistoryFile);
    auto fresh = build_app_state(Translator(), dir.path());
    EXPECT_TRUE(fresh->scope.waterfall.waterfall_rows.empty());
    EXPECT_FALSE(waterfall_dirty(fresh->scope.waterfall));  // no view until the first sweep
}

}  // namespace
}  // namespace velmora
