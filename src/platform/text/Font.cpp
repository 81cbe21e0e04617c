#include "platform/text/Font.h"

#include "platform/text/CodePage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <harfbuzz/hb-ot.h>
#include <harfbuzz/hb.h>
#include <map>
#include <mutex>
#include <strings.h>
#include <tuple>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

namespace postern::platform {

namespace {

constexpr int32_t DefaultHeight = 12;
constexpr int32_t SyntheticBoldFrom = 600;

// Family names that stand for a kind of face rather than one face: whatever fontconfig picks for them is
// what was asked for.
constexpr const char* GenericFamilies[] = {"sans-serif", "sans", "serif", "monospace", "mono", "system-ui"};

// fontconfig's configuration is process-wide; matching is serialised so that first use (which loads it)
// cannot race.
std::mutex fontconfigLock;

struct FaceMatch {
    std::string file;
    int index = 0;
    std::string family;
    bool familyFound = false;
};

bool IsGeneric(const std::string& family) {
    for (const char* generic : GenericFamilies)
        if (strcasecmp(generic, family.c_str()) == 0)
            return true;
    return false;
}

bool MatchFace(const std::string& family, int weight, bool italic, FaceMatch& out) {
    std::lock_guard guard(fontconfigLock);
    if (!FcInit())
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    bool ok = false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        ok = true;
        out.file = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &out.index) != FcResultMatch)
            out.index = 0;
        out.familyFound = IsGeneric(family);
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            if (i == 0)
                out.family = reinterpret_cast<const char*>(name);
            if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
                out.familyFound = true;
        }
    }
    FcPatternDestroy(match);
    return ok;
}

int32_t Round(double value) {
    return static_cast<int32_t>(std::lround(value));
}

// How the font configuration wants a face drawn at a size.
struct RenderSettings {
    bool antialias = true;
    bool hinting = true;
    int hintStyle = FC_HINT_FULL;
    bool autohint = false;
};

// Rules may depend on the size (no grey edges below some size, say), so the face is asked about again
// once its pixel size is known; the answers are kept, since every font of a window asks the same.
RenderSettings QueryRenderSettings(const std::string& family, double emPixels, int weight, bool italic) {
    std::lock_guard guard(fontconfigLock);
    using Key = std::tuple<std::string, long, int, bool>;
    static std::map<Key, RenderSettings> answers;
    Key key{family, std::lround(emPixels * 64), weight, italic};
    if (auto found = answers.find(key); found != answers.end())
        return found->second;
    RenderSettings settings;
    FcPattern* pattern = FcInit() ? FcPatternCreate() : nullptr;
    if (!pattern)
        return settings;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, emPixels);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match) {
        FcBool value = FcTrue;
        if (FcPatternGetBool(match, FC_ANTIALIAS, 0, &value) == FcResultMatch)
            settings.antialias = value;
        if (FcPatternGetBool(match, FC_HINTING, 0, &value) == FcResultMatch)
            settings.hinting = value;
        if (FcPatternGetBool(match, FC_AUTOHINT, 0, &value) == FcResultMatch)
            settings.autohint = value;
        int style = FC_HINT_FULL;
        if (FcPatternGetInteger(match, FC_HINT_STYLE, 0, &style) == FcResultMatch)
            settings.hintStyle = style;
        FcPatternDestroy(match);
    }
    answers.emplace(std::move(key), settings);
    return settings;
}

// The FreeType load flags that carry out the configured hinting for one glyph layout.
FT_Int32 LoadFlags(const RenderSettings& settings, bool mono) {
    FT_Int32 flags = FT_LOAD_DEFAULT;
    if (settings.autohint)
        flags |= FT_LOAD_FORCE_AUTOHINT;
    if (!settings.hinting || settings.hintStyle == FC_HINT_NONE)
        return flags | FT_LOAD_NO_HINTING | (mono ? FT_LOAD_TARGET_MONO : 0);
    if (mono)
        return flags | FT_LOAD_TARGET_MONO;
    return flags | (settings.hintStyle == FC_HINT_SLIGHT ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_NORMAL);
}

// One opened face at one em size, with the synthetic styles its file lacks.
struct SizedFace {
    FT_Face face = nullptr;
    bool embolden = false;
    bool oblique = false;

    ~SizedFace() {
        if (face)
            FT_Done_Face(face);
    }
};

} // namespace

bool FaceKerns(hb_face_t* face) {
    hb_blob_t* table = hb_face_reference_table(face, HB_TAG('k', 'e', 'r', 'n'));
    bool kerns = hb_blob_get_length(table) > 0;
    hb_blob_destroy(table);
    if (kerns)
        return true;
    hb_tag_t tags[64];
    unsigned offset = 0, count = 0;
    do {
        count = std::size(tags);
        unsigned total = hb_ot_layout_table_get_feature_tags(face, HB_OT_TAG_GPOS, offset, &count, tags);
        for (unsigned i = 0; i < count; ++i)
            if (tags[i] == HB_TAG('k', 'e', 'r', 'n'))
                return true;
        offset += count;
        if (offset >= total)
            break;
    } while (count > 0);
    return false;
}

// The shaping engine's view of a font file, shared by every font of it for the life of the process:
// reading its positioning rules is most of what the first kerned line of a new font would cost.
struct ShapingFace {
    hb_face_t* face = nullptr; // nullptr: the face does not kern
};

// The cache's own references go with it at exit; a font made from a face holds a reference of its own.
struct ShapingFaces : std::map<std::pair<std::string, int>, ShapingFace> {
    ~ShapingFaces() {
        for (auto& entry : *this)
            if (entry.second.face)
                hb_face_destroy(entry.second.face);
    }
};

ShapingFace SharedShapingFace(const std::string& file, int index) {
    static std::mutex lock;
    static ShapingFaces faces;
    std::lock_guard guard(lock);
    auto [entry, added] = faces.try_emplace({file, index});
    if (added) {
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
        if (blob) {
            hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
            hb_blob_destroy(blob);
            if (FaceKerns(face)) {
                hb_face_make_immutable(face);
                entry->second.face = face;
            } else {
                hb_face_destroy(face);
            }
        }
    }
    return entry->second;
}

// The shaping engine at this font's size, only for its kerning; made on first need.
struct KerningShaper {
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = nullptr;
    ~KerningShaper() {
        if (buffer)
            hb_buffer_destroy(buffer);
        if (font)
            hb_font_destroy(font);
    }
};

struct LibraryHandle {
    FT_Library handle = nullptr;
    ~LibraryHandle() {
        if (handle)
            FT_Done_FreeType(handle);
    }
};

struct Font::Impl {
    // Declared first so that it goes last, after every face opened with it.
    LibraryHandle libraryHandle;
    FT_Library& library = libraryHandle.handle;
    SizedFace primary;
    // Declared after the face it reads, so that it goes first.
    KerningShaper shaper;
    bool shaperTried = false;
    RenderSettings render;
    // The default face, opened the first time the primary face has no glyph for a character.
    std::unique_ptr<SizedFace> fallback;
    bool fallbackTried = false;
    double emPixels = DefaultHeight;
    int32_t requestedWeight = FW_NORMAL;
    bool requestedItalic = false;
    TextMetrics metrics;
    bool fellBack = false;
    std::string family;
    std::string file;
    int faceIndex = 0;

    // The last rasterised glyph: the slot of the face that rendered it stays valid until that face loads
    // another glyph, and any load clears this key first.
    bool lastValid = false;
    bool lastEmpty = false;
    unsigned lastCode = 0;
    uint32_t lastFormat = 0;
    FT_GlyphSlot lastSlot = nullptr;
    int32_t lastAdvance64 = 0;
    uint64_t rasteriseCount = 0;

    KerningShaper* Shaper() {
        if (!shaperTried) {
            shaperTried = true;
            if (FT_IS_SFNT(primary.face) && FT_IS_SCALABLE(primary.face)) {
                if (hb_face_t* face = SharedShapingFace(file, faceIndex).face) {
                    shaper.font = hb_font_create(face);
                    auto scale = static_cast<int>(std::lround(emPixels * 64));
                    hb_font_set_scale(shaper.font, scale, scale);
                    shaper.buffer = hb_buffer_create();
                }
            }
        }
        return shaper.font && hb_buffer_allocation_successful(shaper.buffer) ? &shaper : nullptr;
    }

    bool OpenFace(const FaceMatch& match, SizedFace& out) {
        if (FT_New_Face(library, match.file.c_str(), match.index, &out.face) != 0) {
            out.face = nullptr;
            return false;
        }
        // The styles the file itself has decide what must be synthesised (fontconfig's own answer may
        // already describe the synthetic style it would like a renderer to apply).
        int fileWeight = (out.face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(out.face, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF && os2->usWeightClass > 0)
            fileWeight = os2->usWeightClass;
        out.embolden = requestedWeight >= SyntheticBoldFrom && fileWeight < SyntheticBoldFrom;
        out.oblique = requestedItalic && !(out.face->style_flags & FT_STYLE_FLAG_ITALIC);
        if (!FT_IS_SCALABLE(out.face)) {
            // A bitmap-only face: its first strike is all it offers.
            return out.face->num_fixed_sizes > 0 && FT_Select_Size(out.face, 0) == 0;
        }
        return FT_Set_Char_Size(out.face, 0, static_cast<FT_F26Dot6>(std::lround(emPixels * 64)), 72, 72) ==
               0;
    }

    // Works out the em size from the requested height the way the design's font mapper does: a positive
    // height is the whole cell (the face's Windows ascent plus descent), a negative one the em.
    void ChooseSize(FT_Face face, int32_t height) {
        if (height == 0)
            height = DefaultHeight;
        if (!FT_IS_SCALABLE(face)) {
            emPixels = std::abs(height);
            return;
        }
        double ascentUnits = face->ascender;
        double descentUnits = -face->descender;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            ascentUnits = os2->usWinAscent;
            descentUnits = os2->usWinDescent;
        }
        double cellUnits = ascentUnits + descentUnits;
        if (cellUnits <= 0)
            cellUnits = face->units_per_EM;
        double units = face->units_per_EM;
        if (height > 0) {
            emPixels = height * units / cellUnits;
            metrics.height = height;
            metrics.ascent = Round(ascentUnits * emPixels / units);
            metrics.descent = height - metrics.ascent;
        } else {
            emPixels = -static_cast<double>(height);
            metrics.ascent = Round(ascentUnits * emPixels / units);
            metrics.descent = Round(descentUnits * emPixels / units);
            metrics.height = metrics.ascent + metrics.descent;
        }
        metrics.internalLeading = metrics.height - Round(emPixels);
        if (metrics.internalLeading < 0)
            metrics.internalLeading = 0;
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        double maxAdvance = hhea ? hhea->advance_Width_Max : face->max_advance_width;
        metrics.maxCharWidth = Round(maxAdvance * emPixels / units);
        if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
            metrics.aveCharWidth = Round(os2->xAvgCharWidth * emPixels / units);
        if (hhea) {
            double gap = hhea->Line_Gap - (cellUnits - (hhea->Ascender - hhea->Descender));
            metrics.externalLeading = gap > 0 ? Round(gap * emPixels / units) : 0;
        }
    }

    void FinishMetrics(const LogFont& logFont) {
        FT_Face face = primary.face;
        if (!FT_IS_SCALABLE(face)) {
            const FT_Size_Metrics& m = face->size->metrics;
            metrics.ascent = static_cast<int32_t>(m.ascender >> 6);
            metrics.descent = static_cast<int32_t>(-m.descender >> 6);
            metrics.height = metrics.ascent + metrics.descent;
            metrics.maxCharWidth = static_cast<int32_t>(m.max_advance >> 6);
        }
        if (metrics.aveCharWidth <= 0) {
            // No declared average: the width of a lower-case x is the customary stand-in.
            FT_UInt index = FT_Get_Char_Index(face, 'x');
            if (index && FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0)
                metrics.aveCharWidth = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
        }
        if (metrics.aveCharWidth <= 0)
            metrics.aveCharWidth = std::max(1, metrics.height / 2);
        if (metrics.maxCharWidth < metrics.aveCharWidth)
            metrics.maxCharWidth = metrics.aveCharWidth;
        metrics.weight = requestedWeight;
        metrics.italic = logFont.italic;
        metrics.underlined = logFont.underline;
        metrics.struckOut = logFont.strikeOut;
        metrics.charSet = logFont.charSet;
    }

    SizedFace* Fallback() {
        if (!fallbackTried) {
            fallbackTried = true;
            FaceMatch match;
            if (MatchFace(DefaultFaceName, requestedWeight, requestedItalic, match) && match.familyFound &&
                match.file != file) {
                auto face = std::make_unique<SizedFace>();
                if (OpenFace(match, *face))
                    fallback = std::move(face);
            }
        }
        return fallback.get();
    }

    // Loads and renders a character into the slot of whichever face has it.
    bool Render(unsigned code, uint32_t format) {
        lastValid = false;
        ++rasteriseCount;
        char32_t character = CharCodeToUnicode(code);
        SizedFace* source = &primary;
        FT_UInt index = character || code == 0 ? FT_Get_Char_Index(primary.face, character) : 0;
        if (index == 0 && character) {
            if (SizedFace* other = Fallback()) {
                if (FT_UInt otherIndex = FT_Get_Char_Index(other->face, character)) {
                    source = other;
                    index = otherIndex;
                }
            }
        }
        bool mono = format == GGO_BITMAP;
        FT_Int32 flags = LoadFlags(render, mono);
        if (source->embolden || source->oblique)
            flags |= FT_LOAD_NO_BITMAP;
        if (FT_Load_Glyph(source->face, index, flags) != 0)
            return false;
        FT_GlyphSlot slot = source->face->glyph;
        // The outline's own advance, when the face has outlines; emboldening widens it as it widens
        // the hinted one.
        FT_Pos advance64 =
            slot->linearHoriAdvance > 0 ? (slot->linearHoriAdvance + 512) >> 10 : slot->advance.x;
        if (source->embolden) {
            FT_Pos before = slot->advance.x;
            FT_GlyphSlot_Embolden(slot);
            advance64 += slot->advance.x - before;
        }
        lastAdvance64 = static_cast<int32_t>(advance64);
        if (source->oblique)
            FT_GlyphSlot_Oblique(slot);
        // The monochrome rasteriser gives an outline without contours a blank pixel; it draws nothing.
        lastEmpty = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours == 0;
        if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
            FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
            return false;
        lastValid = true;
        lastCode = code;
        lastFormat = format;
        lastSlot = slot;
        return true;
    }
};

namespace {

// 256 FreeType grey levels to the 65 of the grey layout, rounded to nearest.
constexpr auto GreyLevels = [] {
    struct Table {
        uint8_t level[256];
    } table{};
    for (unsigned v = 0; v < 256; ++v)
        table.level[v] = static_cast<uint8_t>((v * 64 + 127) / 255);
    return table;
}();

uint32_t RowBytes(uint32_t format, uint32_t width) {
    return format == GGO_BITMAP ? (width + 31) / 32 * 4 : (width + 3) & ~3u;
}

const uint8_t* SourceRow(const FT_Bitmap& bitmap, unsigned y) {
    if (bitmap.pitch >= 0)
        return bitmap.buffer + static_cast<size_t>(y) * bitmap.pitch;
    return bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - y) * -bitmap.pitch;
}

// Copies a one-bit or grey FreeType bitmap (maxLevel: its brightest value) into the requested layout.
void CopyBitmap(const FT_Bitmap& bitmap, unsigned maxLevel, uint32_t format, uint8_t* out) {
    uint32_t width = bitmap.width;
    uint32_t pitch = RowBytes(format, width);
    std::memset(out, 0, static_cast<size_t>(pitch) * bitmap.rows);
    bool sourceMono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const uint8_t* src = SourceRow(bitmap, y);
        uint8_t* dst = out + static_cast<size_t>(y) * pitch;
        if (format == GGO_BITMAP && sourceMono) {
            std::memcpy(dst, src, (width + 7) / 8);
            if (width % 8)
                dst[width / 8] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
            continue;
        }
        if (format == GGO_GRAY8_BITMAP && !sourceMono && maxLevel == 255) {
            for (uint32_t x = 0; x < width; ++x)
                dst[x] = GreyLevels.level[src[x]];
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            unsigned level = sourceMono ? ((src[x >> 3] >> (7 - (x & 7))) & 1) * maxLevel : src[x];
            if (format == GGO_BITMAP) {
                if (level * 2 >= maxLevel && level)
                    dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                dst[x] = static_cast<uint8_t>((level * 64 + maxLevel / 2) / maxLevel);
            }
        }
    }
}

} // namespace

std::unique_ptr<Font> Font::Create(const LogFont& logFont) {
    auto impl = std::make_unique<Impl>();
    impl->requestedWeight = logFont.weight > 0 ? logFont.weight : FW_NORMAL;
    impl->requestedItalic = logFont.italic != 0;

    std::string face(logFont.faceName, strnlen(logFont.faceName, FaceNameSize));
    std::string faceUtf8;
    AnsiToUtf8(face, faceUtf8);
    if (faceUtf8.empty())
        faceUtf8 = DefaultFaceName;

    FaceMatch match;
    if (!MatchFace(faceUtf8, impl->requestedWeight, impl->requestedItalic, match))
        return nullptr;
    if (!match.familyFound) {
        impl->fellBack = true;
        FaceMatch standIn;
        // When even the default face is missing, fontconfig's best guess for it is the last resort.
        if (MatchFace(DefaultFaceName, impl->requestedWeight, impl->requestedItalic, standIn))
            match = standIn;
    }
    if (FT_Init_FreeType(&impl->library) != 0) {
        impl->library = nullptr;
        return nullptr;
    }
    impl->file = match.file;
    impl->faceIndex = match.index;
    impl->family = match.family;

    // The size depends on the face's own vertical metrics, so the face is opened once to read them.
    FT_Face probe = nullptr;
    if (FT_New_Face(impl->library, match.file.c_str(), match.index, &probe) != 0)
        return nullptr;
    impl->ChooseSize(probe, logFont.height);
    FT_Done_Face(probe);
    if (!impl->OpenFace(match, impl->primary))
        return nullptr;
    impl->render =
        QueryRenderSettings(match.family, impl->emPixels, impl->requestedWeight, impl->requestedItalic);
    impl->FinishMetrics(logFont);
    return std::unique_ptr<Font>(new Font(std::move(impl)));
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

const TextMetrics& Font::Metrics() const {
    return impl_->metrics;
}
bool Font::FellBack() const {
    return impl_->fellBack;
}
const std::string& Font::FamilyName() const {
    return impl_->family;
}
const std::string& Font::FilePath() const {
    return impl_->file;
}
uint64_t Font::RasteriseCount() const {
    return impl_->rasteriseCount;
}
bool Font::Antialiased() const {
    return impl_->render.antialias;
}
bool Font::HasKerning() const {
    return impl_->Shaper() != nullptr;
}

bool Font::Kerning(const char32_t* text, size_t count, int32_t* adjust) {
    if (count == 0)
        return false;
    std::fill(adjust, adjust + count - 1, 0);
    KerningShaper* shaper = impl_->Shaper();
    if (!shaper || count > 0x10000)
        return false;
    // Kerning only: letters keep their own glyphs, as the glyph cache draws them one by one.
    static const hb_feature_t Features[] = {
        {HB_TAG('k', 'e', 'r', 'n'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('r', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'c', 'm', 'p'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_buffer_t* buffer = shaper->buffer;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text), static_cast<int>(count), 0,
                        static_cast<int>(count));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(shaper->font, buffer, Features, std::size(Features));
    unsigned glyphs = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &glyphs);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, nullptr);
    if (glyphs != count)
        return false;
    for (unsigned i = 0; i < glyphs; ++i)
        if (info[i].cluster != i)
            return false;
    for (unsigned i = 0; i + 1 < glyphs; ++i)
        adjust[i] = position[i].x_advance - hb_font_get_glyph_h_advance(shaper->font, info[i].codepoint);
    return true;
}

uint32_t Font::GetGlyphOutline(unsigned code, uint32_t format, GlyphMetrics* metrics, uint32_t bufferSize,
                               void* buffer) {
    if (format != GGO_BITMAP && format != GGO_GRAY8_BITMAP)
        return GDI_ERROR;
    Impl& d = *impl_;
    if (!(d.lastValid && d.lastCode == code && d.lastFormat == format) && !d.Render(code, format))
        return GDI_ERROR;
    FT_GlyphSlot slot = d.lastSlot;
    const FT_Bitmap* bitmap = &slot->bitmap;
    bool empty = d.lastEmpty || bitmap->width == 0 || bitmap->rows == 0;
    if (metrics) {
        metrics->blackBoxX = empty ? 1 : bitmap->width;
        metrics->blackBoxY = empty ? 1 : bitmap->rows;
        metrics->originX = slot->bitmap_left;
        metrics->originY = slot->bitmap_top;
        metrics->cellIncX = static_cast<int16_t>((slot->advance.x + 32) >> 6);
        metrics->cellIncY = static_cast<int16_t>((slot->advance.y + 32) >> 6);
        metrics->advance64 = d.lastAdvance64;
    }
    if (empty)
        return 0;
    uint64_t size = static_cast<uint64_t>(RowBytes(format, bitmap->width)) * bitmap->rows;
    if (size >= GDI_ERROR)
        return GDI_ERROR;
    if (!buffer || bufferSize == 0)
        return static_cast<uint32_t>(size);
    if (bufferSize < size)
        return GDI_ERROR;

    if (bitmap->pixel_mode == FT_PIXEL_MODE_MONO) {
        CopyBitmap(*bitmap, 1, format, static_cast<uint8_t*>(buffer));
    } else if (bitmap->pixel_mode == FT_PIXEL_MODE_GRAY) {
        CopyBitmap(*bitmap, bitmap->num_grays > 1 ? bitmap->num_grays - 1 : 255, format,
                   static_cast<uint8_t*>(buffer));
    } else {
        // Embedded strikes of two or four bits, or colour glyphs: turned into plain grey levels first.
        FT_Bitmap converted;
        FT_Bitmap_Init(&converted);
        if (FT_Bitmap_Convert(d.library, bitmap, &converted, 1) != 0) {
            FT_Bitmap_Done(d.library, &converted);
            return GDI_ERROR;
        }
        CopyBitmap(converted, converted.num_grays > 1 ? converted.num_grays - 1 : 255, format,
                   static_cast<uint8_t*>(buffer));
        FT_Bitmap_Done(d.library, &converted);
    }
    return static_cast<uint32_t>(size);
}

} // namespace postern::platform
