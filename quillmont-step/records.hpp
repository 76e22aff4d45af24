#pragma once
// The records of an entity arena and the block lists that hold them.

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "quillmont-step/block_list.hpp"
#include "quillmont-step/value.hpp"

namespace quillmont::step {

struct InstanceRecord {
    std::uint64_t id = 0;  // the instance name n of #n
    std::uint32_t value_start = 0;
    std::uint32_t value_count = 0;
    std::uint32_t type_id = 0;  // for a complex instance: the type of its first part
    bool complex = false;       // then the range holds one Typed value per partial entity
};

struct HeaderRow {
    std::uint32_t value_start = 0;
    std::uint32_t value_count = 0;
    std::uint32_t type_id = 0;
};

class ValueList;

// A run of stored values, read as StepValues (by value: they are unpacked on access).
class ValueSpan {
public:
    class iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = StepValue;
        using difference_type = std::ptrdiff_t;
        using reference = StepValue;
        iterator() = default;
        iterator(const std::uint64_t* at, const ValueList* list) : at_(at), list_(list) {}
        StepValue operator*() const;
        StepValue operator[](difference_type k) const { return *(*this + k); }
        iterator& operator++() { return ++at_, *this; }
        iterator operator++(int) { return {at_++, list_}; }
        iterator& operator--() { return --at_, *this; }
        iterator operator--(int) { return {at_--, list_}; }
        iterator& operator+=(difference_type k) { return at_ += k, *this; }
        iterator& operator-=(difference_type k) { return at_ -= k, *this; }
        friend iterator operator+(iterator i, difference_type k) { return i += k; }
        friend iterator operator+(difference_type k, iterator i) { return i += k; }
        friend iterator operator-(iterator i, difference_type k) { return i -= k; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return a.at_ - b.at_;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }

    private:
        const std::uint64_t* at_ = nullptr;
        const ValueList* list_ = nullptr;
    };

    ValueSpan() = default;
    ValueSpan(std::span<const std::uint64_t> words, const ValueList* list)
        : words_(words), list_(list) {}

    std::size_t size() const { return words_.size(); }
    bool empty() const { return words_.empty(); }
    StepValue operator[](std::size_t k) const {
        return *(begin() + static_cast<std::ptrdiff_t>(k));
    }
    StepValue front() const { return (*this)[0]; }
    StepValue back() const { return (*this)[size() - 1]; }
    iterator begin() const { return {words_.data(), list_}; }
    iterator end() const { return {words_.data() + words_.size(), list_}; }
    ValueSpan subspan(std::size_t offset, std::size_t count = std::dynamic_extent) const {
        return {words_.subspan(offset, count), list_};
    }

private:
    std::span<const std::uint64_t> words_;
    const ValueList* list_ = nullptr;
};

// The arena's values at eight bytes each. A real is stored as its own bits; every other value
// is boxed in the bits of a negative quiet NaN (a parsed real never has them) as a tag and a
// 47-bit payload. What does not fit there (typed values, strings and lists of 32 Ki or more,
// integers and names beyond 47 bits, a real with those bits) is kept whole in a side list and
// boxed as its index in it.
class ValueList {
public:
    std::size_t size() const { return words_.size(); }
    bool empty() const { return words_.empty(); }
    StepValue operator[](std::size_t i) const { return unpack(words_[i]); }
    // `count` values from `start`, which must be one stored run (or part of one).
    ValueSpan run(std::size_t start, std::size_t count) const {
        return {words_.run(start, count), this};
    }

    // Appends `items` contiguously and returns the index of the first.
    std::size_t append(std::span<const StepValue> items);
    std::size_t push_back(const StepValue& item) {
        return append(std::span<const StepValue>(&item, 1));
    }

    void shrink_to_fit() {
        words_.shrink_to_fit();
        wide_.shrink_to_fit();
    }
    std::size_t allocated_bytes() const {
        return words_.allocated_bytes() + wide_.allocated_bytes();
    }

    StepValue unpack(std::uint64_t word) const {
        if ((word & kBox) != kBox) return StepValue::real(std::bit_cast<double>(word));
        const std::uint64_t p = word & kPayload;
        const auto lo = static_cast<std::uint32_t>(p);
        const auto hi = static_cast<std::uint32_t>(p >> 32);
        switch ((word >> kPayloadBits) & 0xF) {
            case StepValue::Unset:
                return StepValue::unset();
            case StepValue::Derived:
                return StepValue::derived();
            case StepValue::Reference:
                return StepValue::reference(p);
            case StepValue::Integer:
                // Sign-extended from the payload's top bit.
                return StepValue::integer(static_cast<std::int64_t>(p << (64 - kPayloadBits)) >>
                                          (64 - kPayloadBits));
            case StepValue::String:
                return StepValue::string({lo, hi});
            case StepValue::Binary:
                return StepValue::binary({lo, hi});
            case StepValue::Enumeration:
                return StepValue::enumeration(lo);
            case StepValue::Logical:
                return StepValue::logical(static_cast<LogicalValue>(lo));
            case StepValue::List:
                return StepValue::list({lo, hi});
            default:
                return wide(p);
        }
    }

private:
    static constexpr unsigned kPayloadBits = 47;
    static constexpr std::uint64_t kBox = 0xFFF8'0000'0000'0000;
    static constexpr std::uint64_t kPayload = (std::uint64_t{1} << kPayloadBits) - 1;
    static constexpr std::uint64_t kWide = 0xF;

    StepValue wide(std::uint64_t side) const;
    static constexpr std::uint64_t box(std::uint64_t tag, std::uint64_t payload) {
        return kBox | (tag << kPayloadBits) | payload;
    }
    std::uint64_t pack(const StepValue& v);

    // Blocks of 64 KiB: small enough that the first block's doubling and the last block's
    // slack stay small next to a file.
    BlockList<std::uint64_t, 13> words_;
    BlockList<StepValue, 10> wide_;
};

inline StepValue ValueSpan::iterator::operator*() const {
    return list_->unpack(*at_);
}

// The arena's instance records at 16 bytes each: the name and the type in 32 bits each, as
// nearly every file writes them. A record whose name or type does not fit is kept whole in a
// side list, and its packed form holds its index there.
class InstanceTable {
public:
    std::size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    InstanceRecord operator[](std::size_t i) const { return unpack(packed_[i]); }
    // Calls visit(index, record) for every record in order.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        packed_.for_each([&](std::size_t i, const Packed& p) { visit(i, unpack(p)); });
    }
    // Appends the record and returns its index.
    std::size_t push_back(const InstanceRecord& r) {
        if (r.id < kWide && r.type_id <= kTypeMask) {
            const std::uint32_t type = r.type_id | (r.complex ? kComplex : 0);
            const auto id = static_cast<std::uint32_t>(r.id);
            return packed_.push_back({id, r.value_start, r.value_count, type});
        }
        const std::size_t side = wide_.push_back(r);
        return packed_.push_back({kWide, static_cast<std::uint32_t>(side), 0, 0});
    }

    void shrink_to_fit() {
        packed_.shrink_to_fit();
        wide_.shrink_to_fit();
    }
    std::size_t allocated_bytes() const {
        return packed_.allocated_bytes() + wide_.allocated_bytes();
    }

private:
    InstanceRecord wide(std::uint32_t side) const;

    struct Packed {
        std::uint32_t id;
        std::uint32_t value_start;
        std::uint32_t value_count;
        std::uint32_t type;  // the type id, and the top bit for a complex instance
    };
    InstanceRecord unpack(const Packed& p) const {
        if (p.id == kWide) [[unlikely]]
            return wide(p.value_start);
        return {p.id, p.value_start, p.value_count, p.type & kTypeMask, (p.type & kComplex) != 0};
    }
    static constexpr std::uint32_t kWide = 0xFFFFFFFFu;
    static constexpr std::uint32_t kComplex = 0x80000000u;
    static constexpr std::uint32_t kTypeMask = kComplex - 1;

    // Blocks of 64 KiB, as the values'.
    BlockList<Packed, 12> packed_;
    BlockList<InstanceRecord, 8> wide_;
};

// Blocks of 64 KiB of text.

class TextBuffer : public BlockList<char, 16> {
public:
    std::string_view view(TextSpan span) const {
        const std::span<const char> bytes = run(span.offset, span.length);
        return {bytes.data(), bytes.size()};
    }
};

}  // namespace quillmont::step
