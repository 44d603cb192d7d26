/*
 * Draws the scope window each frame: the frequency with the stream toggle, the span combo, the
 * collapsible waterfall colour settings, the spectrum, a cursor readout and the waterfall, then
 * the wheel and tuning keys over the whole window. Spectrum and waterfall are both drawn as named
 * textures held by the WindowHost. The spectrum image is rendered again only when the sweep or its
 * area changes, and the waterfall uploads only the rows painted since its last upload. Both areas
 * fill one Hover per frame, which is stored into app.scope at the end of the frame. Markers and
 * readout therefore use the previous frame's pointer position.
 */
#include "gui/scope/scope_window.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "comm/civ.hpp"
#include "gui/app/frame_limiter.hpp"
#include "gui/app/operating_widgets.hpp"
#include "gui/app/raised_button.hpp"
#include "gui/app/theme.hpp"
#include "gui/control/scope_control.hpp"
#include "gui/control/tuning.hpp"
#include "gui/host/fonts.hpp"
#include "scope/scope_view.hpp"
#include "scope/spectrum_image.hpp"

namespace velmora {

// Each span in the radio's list has its label at the same index; span_row walks both arrays with
// one index.
static_assert(kSpanLabels.size() == civ::kFullSpans.size());

namespace {

constexpr float kSpectrumHeight = 80;
constexpr float kWaterfallMinHeight = 150;
constexpr float kWaterfallBottomRoom = 30;
constexpr float kStreamButtonWidth = 150;
constexpr float kStreamButtonHeight = 22;
constexpr float kSpanComboWidth = 110;
constexpr float kPaletteComboWidth = 150;
// While the pointer is over the window and the radio is alive, a redraw is requested this far
// ahead, so the marker and readout keep following the pointer without waiting for other events.
constexpr auto kHoverRedraw = std::chrono::milliseconds(100);

constexpr ImU32 kSpectrumFill = kFixedColors.spectrum_fill.u32();
constexpr ImU32 kGrid = kFixedColors.spectrum_grid.u32();
constexpr ImU32 kSpectrumPointer = kFixedColors.spectrum_pointer.u32();
constexpr ImU32 kWaterfallPointer = kFixedColors.waterfall_pointer.u32();
constexpr ImU32 kMarkerLabel = kFixedColors.marker_label.u32();

// The translucent lines are given as premultiplied bytes; ImGui blends
// straight colours.
ImU32 premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return straight_color({r, g, b, a}); }

// The selected VFO's frequency, passed to scope_frequency_at along with the span for every
// frequency readout.
uint64_t current_frequency(const AppState& app) { return app.radio.vfo.selected().frequency; }

// Falls back to the current ImGui font when no monospace font of the default size is available.
ImFont* mono_font() {
    ImFont* font = font_of_size(kDefaultFontSize, FontKind::Mono);
    return font != nullptr ? font : ImGui::GetFont();
}

// Text of the monospace font scaled to `px`, with its top-left corner at `pos`.
void mono_text(ImDrawList* dl, float px, ImVec2 pos, ImU32 colour, const std::string& text) {
    dl->AddText(mono_font(), px, pos, colour, text.c_str(), text.c_str() + text.size());
}

float mono_width(float px, const std::string& text) {
    return mono_font()->CalcTextSizeA(px, FLT_MAX, 0, text.c_str(), text.c_str() + text.size()).x;
}

// The "▼" centred on `centre_x`, `4` points below `top`.
void pointer_glyph(ImDrawList* dl, float centre_x, float top, ImU32 colour) {
    // Centred by its measured width in the mono font at 9 px; the static string is built once.
    static const std::string kGlyph = "▼";
    constexpr float kSize = 9;
    mono_text(dl, kSize, ImVec2(centre_x - mono_width(kSize, kGlyph) / 2, top + 4), colour, kGlyph);
}

// A vertical 1-point dashed line, `dash` long every `period` from the top.
void dashed_line(ImDrawList* dl, float x, float top, float bottom, float dash, float period, ImU32 colour) {
    // Example: top 0, bottom 20, dash 3, period 6 draws dashes at 0–3, 6–9, 12–15 and 18–20, with
    // the last dash cut at bottom.
    for (float y = top; y < bottom; y += period)
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 1, std::min(y + dash, bottom)), colour);
}

// The trace's colours for each mean amplitude of a segment, straight alpha:
// the line, and the fill under it at its top edge. Computed once.
const SpectrumPalette& spectrum_palette() {
    // Built on the first call. For each mean amplitude 0..255 it takes the line colour from
    // scope_segment_colour and the fill from scope_fill_colour. The fill is converted through
    // premultiplied, then unpacked from ImU32 back into channels with ImGui's shift constants.
    static const SpectrumPalette table = [] {
        const auto unpack = [](ImU32 c) {
            return ScopeColour{static_cast<uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<uint8_t>(c >> IM_COL32_G_SHIFT),
                               static_cast<uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<uint8_t>(c >> IM_COL32_A_SHIFT)};
        };
        SpectrumPalette t;
        for (unsigned m = 0; m < 256; ++m) {
            const auto a = static_cast<uint8_t>(m);
            const ScopeColour c = scope_segment_colour(a, a);  // the mean of (m, m) is m
            t.line[m] = c;
            const ScopeColour f = scope_fill_colour(c);
            t.fill[m] = unpack(premultiplied(f.r, f.g, f.b, f.a));
        }
        return t;
    }();
    return table;
}

// The trace as one image of the area's size (see spectrum_image.hpp), made
// again only when the sweep or the area changed. Null when the host could
// not make the texture.
ImTextureID spectrum_texture(AppState& app, WindowHost& host, const SpectrumArea& area) {
    // GUI thread only; kept to spare the work and the upload on frames the
    // sweep did not change (the pointer moving over the window).
    static std::vector<uint8_t> drawn_spectrum;
    static SpectrumArea drawn_area;
    static std::vector<ScopeColour> pixels;
    const std::vector<uint8_t>& spectrum = app.scope.waterfall.scope_spectrum;
    // A hit needs an existing image, identical sweep bytes and every area field equal. Any
    // difference renders the whole image again.
    const bool same = !pixels.empty() && spectrum == drawn_spectrum && area.width == drawn_area.width &&
                      area.height == drawn_area.height && area.left == drawn_area.left &&
                      area.bottom == drawn_area.bottom && area.trace_width == drawn_area.trace_width &&
                      area.trace_height == drawn_area.trace_height;
    if (!same) {
        render_spectrum_image(spectrum, area, spectrum_palette(), pixels);
        drawn_spectrum = spectrum;
        drawn_area = area;
    }
    // The host keeps the texture by name; made marks one created just now, which has no pixels
    // yet.
    const WindowHost::UpdatableTexture texture =
        host.updatable_window_texture(kSpectrumTextureName, area.width, area.height);
    if (texture.id == nullptr) return nullptr;
    // A texture just made (a window opened again) takes the pixels too.
    if (!same || texture.made)
        host.update_window_texture(kSpectrumTextureName, {0, 0, area.width, area.height},
                                   reinterpret_cast<const uint8_t*>(pixels.data()));
    // Returned even when nothing was uploaded this frame, since the texture already holds the
    // current image.
    return texture.id;
}

// Pointer bookkeeping of one frame over the spectrum and the waterfall.
struct Hover {
    // over: the pointer is on the spectrum or the waterfall this frame. fraction defaults to the
    // centre.
    bool over = false;
    float fraction = 0.5f;
};

// The shared behaviour of both areas under the pointer: the fraction across
// the area, the wheel in steps of vfo_step and the click that tunes.
void area_input(AppState& app, ImVec2 min, float width, Hover& hover) {
    // Reads the hover and click state of the InvisibleButton submitted just before the call.
    if (!ImGui::IsItemHovered()) return;
    const ImGuiIO& io = ImGui::GetIO();
    // Pointer x as a fraction of the width, clamped to 0..1, with the width floored at 1 to avoid
    // dividing by zero. Example: min.x 100, width 400 and the pointer at 300 give 0.5.
    const float fraction = std::clamp((io.MousePos.x - min.x) / std::max(width, 1.0f), 0.0f, 1.0f);
    hover.over = true;
    hover.fraction = fraction;
    // One step per wheel event whatever its magnitude, in the direction of its sign.
    if (io.MouseWheel != 0) tune_by_steps(app, io.MouseWheel > 0 ? 1 : -1);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) tune_scope_at(app, fraction);
}

// The marker sits at the pointer while it was over an area in the last frame, and at the centre
// otherwise.
float marker_fraction(const AppState& app) { return app.scope.hover ? app.scope.hover_fraction : 0.5f; }

// ---------------------------------------------------------------- the controls

void frequency_row(AppState& app) {
    ImGui::Dummy(ImVec2(0, 4));
    text_sized(11, theme_colors(app.desktop.theme).text.muted.u32(), app.trv("lbl_vfo_frequency"));
    ImGui::SameLine();
    text_sized(18, theme_colors(app.desktop.theme).text.live_readout.u32(),
               dotted_frequency(current_frequency(app)) + " MHz");
    // Puts the button at the right edge of the row, but never left of where the frequency text
    // ended.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - kStreamButtonWidth));
    const char* label = app.tr(app.scope.streaming ? "btn_disable_stream" : "btn_enable_stream");
    if (raised_button(label, app.scope.streaming, kStreamButtonWidth, kStreamButtonHeight,
                      theme_colors(app.desktop.theme)))
        toggle_scope_stream(app);
}

void span_row(AppState& app) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(app.tr("lbl_span"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kSpanComboWidth);
    const std::string shown = scope_span_text(app.scope.span);
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    InteractiveText interactive(theme);
    if (ImGui::BeginCombo("##span", shown.c_str())) {
        for (size_t i = 0; i < civ::kFullSpans.size(); ++i) {
            const uint32_t span = civ::kFullSpans[i];
            // Picking an entry calls choose_scope_span even when it is the current span.
            if (list_entry(kSpanLabels[i], span == app.scope.span, theme)) choose_scope_span(app, span);
            // Focuses the current span when the list opens.
            if (span == app.scope.span) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
}

void colour_settings(AppState& app) {
    ImGui::Dummy(ImVec2(0, 4));
    // The theme's header colour marks selected rows and would drown the
    // section's title: the section wears the frame colours of its fields.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ThemeColors& theme = theme_colors(app.desktop.theme);
    // Pushes three header colours here, plus the text colour below; all four are popped together
    // after the header.
    ImGui::PushStyleColor(ImGuiCol_Header, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, style.Colors[ImGuiCol_FrameBgHovered]);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, style.Colors[ImGuiCol_FrameBgActive]);
    // Text like a field's: the pressed fill is the accent, whose own text reads on it.
    const char* title = app.tr("lbl_waterfall_color_settings");
    const ImGuiID id = ImGui::GetID(title);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // The header is not submitted yet, so its state comes from the context: active, hovered in
    // this or the last frame, else inactive.
    const Rgba title_color = g.ActiveId == id ? theme.active.foreground
                             : g.HoveredId == id || g.HoveredIdPreviousFrame == id ? theme.hovered.foreground
                                                                                   : theme.inactive.foreground;
    ImGui::PushStyleColor(ImGuiCol_Text, title_color.u32());
    const bool open = ImGui::CollapsingHeader(title);
    ImGui::PopStyleColor(4);
    if (!open) return;
    ScopeState& scope = app.scope;
    InteractiveText interactive(theme);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(app.tr("lbl_palette"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kPaletteComboWidth);
    // The combo preview and highlight use the mapped index. A pick is written only when it differs
    // from the raw stored byte.
    const auto shown = static_cast<size_t>(palette_from_stored(scope.waterfall_palette));
    if (ImGui::BeginCombo("##palette", app.tr(kWaterfallPaletteKeys[shown].data()))) {
        for (size_t i = 0; i < kWaterfallPaletteKeys.size(); ++i) {
            if (list_entry(app.tr(kWaterfallPaletteKeys[i].data()), i == shown, theme) && i != scope.waterfall_palette) {
                scope.waterfall_palette = static_cast<uint8_t>(i);
                // Each change is applied to the waterfall at once, besides the call at the start
                // of every frame.
                follow_waterfall_settings(scope);
            }
        }
        ImGui::EndCombo();
    }

    ImGui::Dummy(ImVec2(0, 4));
    const char* threshold = app.tr("lbl_noise_threshold");
    const char* contrast = app.tr("lbl_contrast");
    const float texts = ImGui::CalcTextSize(threshold).x + ImGui::CalcTextSize(contrast).x +
                        ImGui::CalcTextSize("dB").x + ImGui::CalcTextSize("x").x;
    // Two equal sliders share what remains after the four texts, six inner spacings, three item
    // spacings and the 12-point gap, with at least 60 each.
    const float slider = std::max(60.0f, (ImGui::GetContentRegionAvail().x - texts - 6 * style.ItemInnerSpacing.x -
                                          3 * style.ItemSpacing.x - 12) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(threshold);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(slider);
    // The slider labels "dB" and "x" show as units after the sliders and also serve as their ids.
    if (ImGui::SliderFloat("dB", &scope.waterfall_offset, 0.0f, 150.0f, "%.0f")) follow_waterfall_settings(scope);
    // The extra 12 points set the contrast pair apart from the threshold pair.
    ImGui::SameLine(0, style.ItemSpacing.x + 12);
    ImGui::TextUnformatted(contrast);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(slider);
    if (ImGui::SliderFloat("x", &scope.waterfall_gain, 0.5f, 5.0f, "%.2f")) follow_waterfall_settings(scope);
}


// ---------------------------------------------------------------- the spectrum

void spectrum_area(AppState& app, WindowHost& host, Hover& hover) {
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kSpectrumHeight);
    // Claims the area in the layout and gives it hover, click and wheel input; all drawing goes
    // through the draw list.
    ImGui::InvisibleButton("##spectrum", ImVec2(width, kSpectrumHeight));
    area_input(app, min, width, hover);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Clipped to the area, so the grid, trace and marker label cannot spill past it.
    dl->PushClipRect(min, max, true);
    dl->AddRectFilled(min, max, kSpectrumFill, 4);
    // Nine vertical lines at tenths and three horizontal lines at quarters, each floored to a
    // whole pixel and one pixel thick.
    for (int i = 1; i < 10; ++i) {
        const float x = std::floor(min.x + width * static_cast<float>(i) / 10);
        dl->AddRectFilled(ImVec2(x, min.y), ImVec2(x + 1, max.y), kGrid);
    }
    for (int i = 1; i < 4; ++i) {
        const float y = std::floor(min.y + kSpectrumHeight * static_cast<float>(i) / 4);
        dl->AddRectFilled(ImVec2(min.x, y), ImVec2(max.x, y + 1), kGrid);
    }
    // Dashed centre line with the pointer glyph on top of it.
    const float centre = std::floor(min.x + width / 2);
    dashed_line(dl, centre, min.y, max.y, 3, 6, premultiplied(88, 88, 88, 25));
    pointer_glyph(dl, centre + 0.5f, min.y, kSpectrumPointer);

    const float fraction = marker_fraction(app);
    // The marker line at the hover fraction, or at the centre when nothing is hovered.
    const float marker_x = std::floor(min.x + fraction * width);
    dl->AddRectFilled(ImVec2(marker_x, min.y), ImVec2(marker_x + 1, max.y), premultiplied(196, 180, 43, 140));

    // The image starts on a whole pixel so that it is sampled texel for
    // pixel; the trace keeps its place within it.
    const ImVec2 origin(std::floor(min.x), std::floor(min.y));
    // Example: min.x 10.4 gives origin.x 10 and left 0.4. A width of 300.5 then gives area.width
    // ceil(310.9 − 10) = 301.
    SpectrumArea area;
    area.width = static_cast<int>(std::ceil(max.x - origin.x));
    area.height = static_cast<int>(std::ceil(max.y - origin.y));
    area.left = min.x - origin.x;
    area.bottom = max.y - origin.y;
    area.trace_width = width;
    area.trace_height = kSpectrumHeight;
    // At least two points are needed for a trace. With fewer, no image is drawn and the cached
    // buffers keep their last state.
    if (app.scope.waterfall.scope_spectrum.size() >= 2) {
        if (const ImTextureID texture = spectrum_texture(app, host, area); texture != nullptr)
            dl->AddImage(texture, origin,
                         ImVec2(origin.x + static_cast<float>(area.width), origin.y + static_cast<float>(area.height)));
    }

    // The frequency under the marker, drawn as a small label near the top.
    const std::string label =
        scope_frequency_text(scope_frequency_at(fraction, app.scope.span, current_frequency(app)), app.scope.span);
    constexpr float kLabelSize = 10;
    // scope_label_left places the label relative to the marker, given the fraction and the label's
    // width.
    const float label_x = scope_label_left(marker_x, fraction, mono_width(kLabelSize, label));
    mono_text(dl, kLabelSize, ImVec2(label_x, min.y + 6), kMarkerLabel, label);
    dl->PopClipRect();
}

void readout_line(AppState& app) {
    std::string line(app.trv("lbl_waterfall_history"));
    line += " - ";
    // With the pointer over an area, the readout shows the cursor frequency before the tuning
    // hint; without it, only the hint.
    if (app.scope.hover) {
        line += app.trv("lbl_cursor");
        line += " : ";
        const uint64_t hz = scope_frequency_at(app.scope.hover_fraction, app.scope.span, current_frequency(app));
        line += scope_frequency_text(hz, app.scope.span);
        line += " (";
        line += app.trv("lbl_click_to_tune");
        line += ")";
    } else {
        line += app.trv("lbl_click_to_tune");
    }
    text_sized(11, theme_colors(app.desktop.theme).text.label.u32(), line);
}

// ---------------------------------------------------------------- the waterfall

// The texture, made once per window and brought up to date: all of it when
// it was just made, otherwise only the rows the sweeps painted since the
// last upload. Null when the host could not make it.
ImTextureID upload_waterfall(AppState& app, WindowHost& host) {
    WaterfallState& wf = app.scope.waterfall;
    // Sizes clamped to int's range for the host's texture calls.
    const auto width = static_cast<int>(std::min<size_t>(wf.waterfall_width, std::numeric_limits<int>::max()));
    const auto height = static_cast<int>(std::min<size_t>(wf.waterfall_height, std::numeric_limits<int>::max()));
    const WindowHost::UpdatableTexture texture = host.updatable_window_texture(kWaterfallTextureName, width, height);
    if (texture.id == nullptr) return nullptr;
    const auto bytes = [](std::span<const ScopeColour> pixels) { return reinterpret_cast<const uint8_t*>(pixels.data()); };
    // A new texture gets every row at once, since it holds no pixels yet.
    if (texture.made) {
        const auto all = waterfall_run_pixels(wf, {0, wf.waterfall_height});
        if (!all.empty()) host.update_window_texture(kWaterfallTextureName, {0, 0, width, height}, bytes(all));
    } else {
        // Otherwise only the row runs painted since the last upload, each as one rectangle of full
        // width.
        const WaterfallUpload pending = pending_waterfall_upload(wf);
        for (size_t i = 0; i < pending.run_count; ++i) {
            const WaterfallRowRun run = pending.runs[i];
            const auto pixels = waterfall_run_pixels(wf, run);
            // An empty run has nothing to send.
            if (pixels.empty()) continue;
            host.update_window_texture(kWaterfallTextureName,
                                       {0, static_cast<int>(run.first), width, static_cast<int>(run.count)}, bytes(pixels));
        }
    }
    // Marked on every path that reaches here, so the same rows are not sent again next frame.
    mark_waterfall_uploaded(wf);
    return texture.id;
}

void waterfall_view(AppState& app, WindowHost& host, Hover& hover) {
    // waterfall_painted latches once any sweep has dirtied the waterfall. Until then the view
    // takes no layout space and no input.
    if (waterfall_dirty(app.scope.waterfall)) app.scope.waterfall_painted = true;
    if (!app.scope.waterfall_painted) return;
    const ImTextureID texture = upload_waterfall(app, host);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float width = std::max(1.0f, avail.x);
    // Fills the space left above the bottom room, but is at least kWaterfallMinHeight.
    const float height = std::max(avail.y - kWaterfallBottomRoom, kWaterfallMinHeight);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    ImGui::InvisibleButton("##waterfall", ImVec2(width, height));
    area_input(app, min, width, hover);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Everything of the waterfall within its own clip: what a sweep changes
    // is then one rectangle of the window (see the host's frame damage).
    dl->PushClipRect(min, max, true);
    if (texture != nullptr) {
        const WaterfallBands bands = waterfall_bands(app.scope.waterfall);
        for (size_t i = 0; i < bands.count; ++i) {
            const WaterfallBand& b = bands.bands[i];
            // Each band maps a vertical range of the texture, in UV from tex_top to tex_bottom, to
            // a fraction of the view scaled by the height.
            dl->AddImage(texture, ImVec2(min.x, min.y + b.view_top * height), ImVec2(max.x, min.y + b.view_bottom * height),
                         ImVec2(0, b.tex_top), ImVec2(1, b.tex_bottom));
        }
    }
    const float centre = std::floor(min.x + width / 2);
    pointer_glyph(dl, centre + 0.5f, min.y, kWaterfallPointer);
    dashed_line(dl, centre, min.y, max.y, 4, 8, premultiplied(0, 86, 40, 30));
    const float marker_x = std::floor(min.x + marker_fraction(app) * width);
    dl->AddRectFilled(ImVec2(marker_x, min.y), ImVec2(marker_x + 1, max.y), premultiplied(196, 180, 43, 140));
    dl->PopClipRect();
}

// ---------------------------------------------------------------- the whole window

void window_wheel_and_keys(AppState& app) {
    const ImGuiIO& io = ImGui::GetIO();
    // Over any part of the window, child areas included, and still counted while an item is being
    // dragged.
    const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                             ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (over && app.link.radio_alive) {
        app.redraw->request_in(kHoverRedraw);
        // Fine tuning, up for a positive wheel value.
        if (io.MouseWheel != 0) tune_scope_fine(app, io.MouseWheel > 0);
    }
    // Keys are handled whether or not the pointer is over the window.
    tuning_keys(app);
}

}  // namespace

// ---------------------------------------------------------------- the window

void scope_window(AppState& app, WindowHost& host) {
    // Paces this window's frames; the skip decision comes from skip_sleep_for.
    frame_limiter(app, skip_sleep_for(PacedCaller::Scope, app));
    // Applied every frame before drawing, so settings changed elsewhere take effect without a
    // change event.
    follow_waterfall_settings(app.scope);

    // Fresh each frame, so a pointer that has left both areas ends the frame with over false and
    // the fraction at the centre.
    Hover hover;
    frequency_row(app);
    span_row(app);
    colour_settings(app);
    ImGui::Dummy(ImVec2(0, 6));
    text_sized(11, theme_colors(app.desktop.theme).text.label.u32(), app.trv("lbl_realtime_fft_spectrum"));
    spectrum_area(app, host, hover);
    readout_line(app);
    waterfall_view(app, host, hover);
    window_wheel_and_keys(app);

    // The marker and the readout follow the pointer from the next frame on.
    app.scope.hover = hover.over;
    app.scope.hover_fraction = hover.fraction;
}

}  // namespace velmora
