#pragma once
// One parameter value of an exchange file: a tag and a small payload in 16 bytes.

#include <bit>
#include <cstdint>

namespace quillmont::step {

// A run of `count` values starting at `start` in the arena's flat value list.
struct ValueRange {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// Bytes [offset, offset + length) of the arena's text buffer.
struct TextSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The sub-code of a logical value.
enum class LogicalValue : std::uint8_t { True = 0, False = 1, Unknown = 2 };

// The tag says which payload accessor is meaningful; the others return unrelated bits. Values
// are handed out by the million (the arena stores them in eight bytes and unpacks them into
// this form), so this is a packed struct rather than a variant (which would take 24 bytes).
class StepValue {
public:
    enum Tag : std::uint8_t {
        Unset = 0,        // $
        Derived = 1,      // *
        Reference = 2,    // #n
        Integer = 3,
        Real = 4,
        String = 5,       // decoded text in the arena's buffer
        Binary = 6,       // hex digits as written, in the arena's buffer
        Enumeration = 7,  // .NAME.
        Logical = 8,      // .T. .F. .U.
        List = 9,
        Typed = 10,       // NAME(...) and the partial entities of a complex instance
        Absent = 255,     // never stored: "no such attribute"
    };

    constexpr StepValue() = default;

    static constexpr StepValue unset() { return StepValue(Unset, 0, 0, 0); }
    static constexpr StepValue derived() { return StepValue(Derived, 0, 0, 0); }
    static constexpr StepValue absent() { return StepValue(Absent, 0, 0, 0); }
    static constexpr StepValue reference(std::uint64_t name) { return StepValue(Reference, 0, 0, name); }
    static constexpr StepValue integer(std::int64_t v) {
        return StepValue(Integer, 0, 0, static_cast<std::uint64_t>(v));
    }
    static constexpr StepValue real(double v) {
        return StepValue(Real, 0, 0, std::bit_cast<std::uint64_t>(v));
    }
    static constexpr StepValue string(TextSpan s) { return StepValue(String, 0, 0, pack(s.offset, s.length)); }
    static constexpr StepValue binary(TextSpan s) { return StepValue(Binary, 0, 0, pack(s.offset, s.length)); }
    static constexpr StepValue enumeration(std::uint32_t id) { return StepValue(Enumeration, 0, id, 0); }
    static constexpr StepValue logical(LogicalValue v) {
        return StepValue(Logical, static_cast<std::uint8_t>(v), 0, 0);
    }
    static constexpr StepValue list(ValueRange r) { return StepValue(List, 0, 0, pack(r.start, r.count)); }
    static constexpr StepValue typed(std::uint32_t type_id, ValueRange r) {
        return StepValue(Typed, 0, type_id, pack(r.start, r.count));
    }

    constexpr Tag tag() const { return tag_; }
    constexpr bool is(Tag t) const { return tag_ == t; }

    constexpr std::uint64_t reference_name() const { return b_; }
    constexpr std::int64_t integer_value() const { return static_cast<std::int64_t>(b_); }
    constexpr double real_value() const { return std::bit_cast<double>(b_); }
    constexpr TextSpan text_span() const { return {low(), high()}; }             // String, Binary
    constexpr std::uint32_t enum_id() const { return a_; }                        // Enumeration
    constexpr LogicalValue logical_value() const { return static_cast<LogicalValue>(sub_); }
    constexpr ValueRange range() const { return {low(), high()}; }                // List, Typed
    constexpr std::uint32_t type_id() const { return a_; }                        // Typed

    // Same tag and same payload bits.
    friend constexpr bool operator==(const StepValue& x, const StepValue& y) {
        return x.tag_ == y.tag_ && x.sub_ == y.sub_ && x.a_ == y.a_ && x.b_ == y.b_;
    }

private:
    constexpr StepValue(Tag tag, std::uint8_t sub, std::uint32_t a, std::uint64_t b)
        : tag_(tag), sub_(sub), a_(a), b_(b) {}
    static constexpr std::uint64_t pack(std::uint32_t lo, std::uint32_t hi) {
        return std::uint64_t{lo} | (std::uint64_t{hi} << 32);
    }
    constexpr std::uint32_t low() const { return static_cast<std::uint32_t>(b_); }
    constexpr std::uint32_t high() const { return static_cast<std::uint32_t>(b_ >> 32); }

    Tag tag_ = Absent;
    std::uint8_t sub_ = 0;
    std::uint32_t a_ = 0;
    std::uint64_t b_ = 0;
};

static_assert(sizeof(StepValue) == 16, "values are passed by the million; keep them at 16 bytes");

}  // namespace quillmont::step
