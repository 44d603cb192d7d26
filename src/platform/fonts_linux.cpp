// The interface's font files through fontconfig.
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <string>

#include "platform/ui.hpp"

namespace velmora::platform {

namespace {

// The file fontconfig matches for `pattern`, or empty when its best match
// is another family (fontconfig always answers with something).
std::string find_font(FcConfig* config, const char* pattern, const char* family, bool want_slant = false) {
    std::string path;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (pat == nullptr) return path;
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    if (match != nullptr) {
        FcChar8* got_family = nullptr;
        FcChar8* file = nullptr;
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        if (FcPatternGetString(match, FC_FAMILY, 0, &got_family) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            strcasecmp(reinterpret_cast<const char*>(got_family), family) == 0 &&
            (!want_slant || slant != FC_SLANT_ROMAN)) {
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return path;
}

}  // namespace

FontFiles find_font_files() {
    FontFiles files;
    // A configuration of our own, released at once: fontconfig's process-wide
    // one would stay allocated for the life of the process.
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        files.regular = find_font(config, "DejaVu Sans:style=Book", "DejaVu Sans");
        files.mono = find_font(config, "DejaVu Sans Mono", "DejaVu Sans Mono");
        files.italic = find_font(config, "DejaVu Sans:style=Oblique", "DejaVu Sans", true);
        files.emoji = find_font(config, "Noto Color Emoji", "Noto Color Emoji");
        FcConfigDestroy(config);
    }
    return files;
}

}  // namespace velmora::platform
