#pragma once
// One face of a font file, read through FreeType (whose headers stay inside font_face.cpp). Only
// scalable SFNT faces (TrueType and OpenType outlines) with a non-zero em are faces here:
// bitmap-only and other formats are refused, since the outlines below are all this code reads.
// Coordinates are font units; glyph outlines are walked in double, so the on-curve points that
// TrueType leaves implied between two control points keep their half units.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmont::text {

// Receives one glyph's outline commands, in font units.
class OutlineReceiver {
public:
    virtual ~OutlineReceiver() = default;
    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    virtual void quad_to(double x1, double y1, double x, double y) = 0;
    virtual void curve_to(double x1, double y1, double x2, double y2, double x, double y) = 0;
    virtual void close() = 0;
};

class FontFace {
public:
    // None when the bytes hold no scalable SFNT face at that index, or its em is 0.
    static std::optional<FontFace> parse(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                         std::uint32_t index);
    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    ~FontFace();

    std::uint32_t units_per_em() const;
    double ascender() const;
    double descender() const;  // normally negative
    // The glyph of a code point in the face's Unicode map; none when it has no glyph.
    std::optional<std::uint32_t> glyph_of(char32_t code_point) const;
    std::optional<double> advance(std::uint32_t glyph) const;
    // Walks the glyph's outline; false when the glyph has none (a space) or cannot be loaded.
    bool outline(std::uint32_t glyph, OutlineReceiver& receiver) const;
    // The text of the first name-table record with this name id that decodes (UTF-16 of the
    // Unicode and Windows platforms, ASCII of the Macintosh one); none when there is none.
    std::optional<std::string> name(std::uint16_t name_id) const;

private:
    struct State;
    explicit FontFace(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// How many faces a font file may hold: 1, or for a collection ("ttcf") the count in its header,
// capped by how many face offsets its size has room for.
std::uint32_t font_face_count(const std::vector<std::uint8_t>& bytes);

}  // namespace quillmont::text
