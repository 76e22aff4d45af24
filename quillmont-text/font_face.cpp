/*
 * Reads glyph ids, advances, outlines and names from one FreeType face, in unscaled font units.
 * parse builds the State that owns the library, the face and a share of the bytes, and the other
 * methods read through it, so a moved-from FontFace must not be called. outline loads into the
 * face's single glyph slot and then walks the points there, so one FontFace serves one thread at a
 * time. font_face_count looks only at the file's header and tells a caller which indices are worth
 * giving to parse.
 */
#include "quillmont-text/font_face.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <limits>

#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::text {

struct FontFace::State {
    // Each face has its own FreeType instance: faces are then used on any thread without a lock.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // FreeType reads from these

    // The face goes before the library that made it, and the bytes are released after both, since
    // members are destroyed once this body has run. The null checks cover a parse that gave up
    // half way.
    ~State() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

FontFace::FontFace(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// State.
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

std::optional<FontFace> FontFace::parse(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                        std::uint32_t index) {
    // FreeType takes the index as a signed long. Where long has 32 bits this refuses values that
    // would turn negative; where it has 64, the cast limit becomes 0xFFFFFFFF and no index is
    // refused.
    if (!bytes || bytes->empty() ||
        index > static_cast<std::uint32_t>(std::numeric_limits<FT_Long>::max()))
        return std::nullopt;
    auto state = std::make_unique<State>();
    if (FT_Init_FreeType(&state->library) != 0) return std::nullopt;
    // FreeType does not copy the buffer, so the state takes its share before the face is opened
    // and keeps it until the face is closed.
    state->bytes = std::move(bytes);
    if (FT_New_Memory_Face(state->library, state->bytes->data(),
                           static_cast<FT_Long>(state->bytes->size()), static_cast<FT_Long>(index),
                           &state->face) != 0) {
        // Keeps State's destructor from closing a face that was never opened.
        state->face = nullptr;
        return std::nullopt;
    }
    const FT_Face face = state->face;
    // The em must not be zero because layout divides by it.
    if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) return std::nullopt;
    return FontFace(std::move(state));
}

std::uint32_t FontFace::units_per_em() const {
    return state_->face->units_per_EM;
}
double FontFace::ascender() const {
    return state_->face->ascender;
}
double FontFace::descender() const {
    return state_->face->descender;
}

std::optional<std::uint32_t> FontFace::glyph_of(char32_t code_point) const {
    // FreeType picks a Unicode map on opening when the font has one; without any map no code point
    // has a glyph.
    if (state_->face->charmap == nullptr) return std::nullopt;
    const FT_UInt glyph = FT_Get_Char_Index(state_->face, code_point);
    // Index 0 is the font's missing-glyph shape, reported as no glyph so that the caller chooses
    // what to do instead.
    if (glyph == 0) return std::nullopt;
    return glyph;
}

std::optional<double> FontFace::advance(std::uint32_t glyph) const {
    FT_Fixed advance = 0;
    // Without scaling FreeType returns the advance in whole font units, not in 16.16 fixed point,
    // so it converts directly.
    if (FT_Get_Advance(state_->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) != 0)
        return std::nullopt;
    return static_cast<double>(advance);
}

bool FontFace::outline(std::uint32_t glyph, OutlineReceiver& receiver) const {
    const FT_Face face = state_->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const FT_Outline& outline = face->glyph->outline;
    if (outline.n_contours <= 0 || outline.n_points <= 0) return false;

    struct P {
        double x, y;
    };
    const auto at = [&](int i) {
        return P{static_cast<double>(outline.points[i].x),
                 static_cast<double>(outline.points[i].y)};
    };
    const auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[i]); };
    const auto mid = [](P a, P b) { return P{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; };

    int first = 0;
    // contours[c] is the index of a contour's last point, inclusive: ends of 3 and 7 mean points 0
    // to 3 and 4 to 7. Whatever way a contour ends, first must move past its last point for the
    // next one.
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last_point = outline.contours[c];
        // Contours sent before the bad index stay with the receiver.
        if (last_point < first || last_point >= outline.n_points) return true;  // corrupt: stop
        // The last point the loop may read; it drops by one when that point already serves as the
        // start.
        int limit = last_point;
        P start = at(first);
        int point = first;
        const unsigned char first_tag = tag(first);
        if (first_tag == FT_CURVE_TAG_CUBIC) {  // a contour cannot begin with a cubic control
            first = last_point + 1;
            continue;
        }
        if (first_tag == FT_CURVE_TAG_CONIC) {
            // Start at the last point when it is on the curve, else half way to it.
            if (tag(last_point) == FT_CURVE_TAG_ON) {
                start = at(last_point);
                --limit;
            } else {
                // Two controls in a row imply an on-curve point between them: a first point at (0,
                // 0) and a last at (10, 4) start the contour at (5, 2).
                start = mid(start, at(last_point));
            }
            // Steps back so that the loop's increment lands on the first point again and treats it
            // as a control.
            --point;
        }
        receiver.move_to(start.x, start.y);
        // Set when a curve has already ended on the start, and also to leave a contour whose
        // controls are out of order.
        bool closed_by_curve = false;
        while (point < limit && !closed_by_curve) {
            ++point;
            const unsigned char t = tag(point);
            if (t == FT_CURVE_TAG_ON) {
                const P v = at(point);
                receiver.line_to(v.x, v.y);
            } else if (t == FT_CURVE_TAG_CONIC) {
                P control = at(point);
                // Each further conic control ends a curve at the implied middle: controls (0, 0)
                // and (10, 0) give a quad ending at (5, 0), and the second control carries on.
                for (;;) {
                    // The contour ran out after a control, so the curve ends on the start.
                    if (point >= limit) {
                        receiver.quad_to(control.x, control.y, start.x, start.y);
                        closed_by_curve = true;
                        break;
                    }
                    ++point;
                    const P v = at(point);
                    const unsigned char vt = tag(point);
                    if (vt == FT_CURVE_TAG_ON) {
                        receiver.quad_to(control.x, control.y, v.x, v.y);
                        break;
                    }
                    if (vt != FT_CURVE_TAG_CONIC) {  // a cubic control after a conic one
                        closed_by_curve = true;
                        break;
                    }
                    const P m = mid(control, v);
                    receiver.quad_to(control.x, control.y, m.x, m.y);
                    control = v;
                }
            } else {
                // Cubic controls come in pairs. The range test comes first so that the tag of the
                // next contour's point is not taken for this one's; a lone control ends the
                // contour, which is still closed below.
                if (point + 1 > limit || tag(point + 1) != FT_CURVE_TAG_CUBIC) break;
                const P c1 = at(point), c2 = at(point + 1);
                // With controls at 5 and 6, point becomes 7; if limit is 6 there is no end point
                // left and the curve returns to the start.
                point += 2;
                if (point <= limit) {
                    const P v = at(point);
                    receiver.curve_to(c1.x, c1.y, c2.x, c2.y, v.x, v.y);
                } else {
                    receiver.curve_to(c1.x, c1.y, c2.x, c2.y, start.x, start.y);
                    closed_by_curve = true;
                }
            }
        }
        receiver.close();
        first = last_point + 1;
    }
    return true;
}

std::optional<std::string> FontFace::name(std::uint16_t name_id) const {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(state_->face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName record;
        // A record that cannot be read or decoded is passed over, so a later record with the same
        // id can still answer.
        if (FT_Get_Sfnt_Name(state_->face, i, &record) != 0 || record.name_id != name_id) continue;
        std::string text;
        bool ok = true;
        if (record.platform_id == TT_PLATFORM_APPLE_UNICODE ||
            (record.platform_id == TT_PLATFORM_MICROSOFT &&
             (record.encoding_id == TT_MS_ID_UNICODE_CS || record.encoding_id == TT_MS_ID_UCS_4 ||
              record.encoding_id == TT_MS_ID_SYMBOL_CS))) {
            if (record.string_len % 2 != 0) continue;
            for (FT_UInt k = 0; k + 1 < record.string_len && ok; k += 2) {
                // Units are stored high byte first: 0x00 0x41 is "A".
                char32_t unit = static_cast<char32_t>(record.string[k] << 8 | record.string[k + 1]);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (k + 3 >= record.string_len) {
                        ok = false;
                        break;
                    }
                    const char32_t low =
                        static_cast<char32_t>(record.string[k + 2] << 8 | record.string[k + 3]);
                    if (low < 0xDC00 || low > 0xDFFF) {
                        ok = false;
                        break;
                    }
                    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
                    // of 2 skips the low half.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    k += 2;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    ok = false;
                    break;
                }
                append_utf8(text, unit);
            }
        } else if (record.platform_id == TT_PLATFORM_MACINTOSH &&
                   record.encoding_id == TT_MAC_ID_ROMAN) {
            for (FT_UInt k = 0; k < record.string_len && ok; ++k) {
                // Mac Roman agrees with ASCII only below 0x80, so a higher byte rejects the
                // record.
                if (record.string[k] >= 0x80)
                    ok = false;
                else
                    text.push_back(static_cast<char>(record.string[k]));
            }
        } else {
            ok = false;
        }
        // The text can be empty, when the record is; callers must check for that.
        if (ok) return text;
    }
    return std::nullopt;
}

std::uint32_t font_face_count(const std::vector<std::uint8_t>& bytes) {
    // More than 11 bytes means the count can be read and the subtraction below cannot wrap.
    if (bytes.size() <= 11 || bytes[0] != 't' || bytes[1] != 't' || bytes[2] != 'c' ||
        bytes[3] != 'f')
        return 1;
    const std::uint32_t count = static_cast<std::uint32_t>(bytes[8]) << 24 |
                                static_cast<std::uint32_t>(bytes[9]) << 16 |
                                static_cast<std::uint32_t>(bytes[10]) << 8 | bytes[11];
    // Each face needs a 4-byte offset after the 12-byte header.
    const std::uint64_t room = (bytes.size() - 12) / 4;
    // A 100-byte collection has room for (100 - 12) / 4 = 22 offsets, so a claimed 1000 becomes
    // 22; a 12-byte one gives 0.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room));
}

}  // namespace quillmont::text
