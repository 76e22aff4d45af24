#include "quillmont-express/blob.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace quillmont::express {

namespace {

// Aggregates in the built-in blobs nest two deep; a deeper chain is refused before it could
// exhaust the stack while being read or freed.
constexpr unsigned kMaxTypeDepth = 256;

// A single forward pass over the bytes. Each step returns false after recording the first
// fault; nothing is read past the end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : b_(bytes) {}

    tl::expected<std::vector<SchemaDecl>, ExpressError> run() {
        std::vector<SchemaDecl> schemas;
        if (!header() || !string_table() || !schema_list(schemas)) {
            return tl::unexpected(ExpressError{ExpressError::Blob{std::move(fault_)}});
        }
        if (pos_ != b_.size()) {
            return tl::unexpected(ExpressError{
                ExpressError::Blob{fmt::format("{} trailing bytes", b_.size() - pos_)}});
        }
        return schemas;
    }

private:
    bool fail(std::string message) {
        fault_ = std::move(message);
        return false;
    }

    std::size_t left() const { return b_.size() - pos_; }

    bool header() {
        if (b_.size() < 4) return fail("truncated");
        if (!std::equal(kBlobMagic.begin(), kBlobMagic.end(), b_.begin())) {
            return fail("not an EXPRESS schema blob");
        }
        if (b_.size() == 4) return fail("truncated");
        if (b_[4] != kBlobVersion) {
            return fail(
                fmt::format("schema blob version {}, this build reads {}", b_[4], kBlobVersion));
        }
        pos_ = 5;
        return true;
    }

    bool byte(std::uint8_t& out) {
        if (pos_ >= b_.size()) return fail("truncated");
        out = b_[pos_++];
        return true;
    }

    // LEB128, at most ten bytes; of the tenth only the lowest bit counts (bit 63).
    bool varint(std::uint64_t& out) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < 10; ++i) {
            std::uint8_t c = 0;
            if (!byte(c)) return false;
            if (i == 9) {
                if (c & 0x80) return fail("varint too long");
                out = v | (std::uint64_t{c & 1u} << 63);
                return true;
            }
            v |= std::uint64_t{c & 0x7fu} << (7 * i);
            if (!(c & 0x80)) {
                out = v;
                return true;
            }
        }
        return false;  // not reached
    }

    bool string_table() {
        std::uint64_t count = 0;
        if (!varint(count)) return false;
        strings_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, left())));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t length = 0;
            if (!varint(length)) return false;
            if (length > left()) return fail("truncated");
            const std::string_view text(reinterpret_cast<const char*>(b_.data() + pos_),
                                        static_cast<std::size_t>(length));
            pos_ += static_cast<std::size_t>(length);
            const std::string fault = utf8_fault(text);
            if (!fault.empty()) return fail("string table: " + fault);
            strings_.emplace_back(text);
        }
        return true;
    }

    bool resolve(std::uint64_t ref, std::string& out) {
        if (ref >= strings_.size())
            return fail(fmt::format("string {} of {}", ref, strings_.size()));
        out = strings_[static_cast<std::size_t>(ref)];
        return true;
    }

    bool string(std::string& out) {
        std::uint64_t ref = 0;
        return varint(ref) && resolve(ref, out);
    }

    bool string_list(std::vector<std::string>& out) {
        std::uint64_t count = 0;
        if (!varint(count)) return false;
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, left())));
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!string(out.emplace_back())) return false;
        }
        return true;
    }

    bool data_type(DataType& out, unsigned depth = 0) {
        if (depth >= kMaxTypeDepth) {
            return fail(fmt::format("data type nested deeper than {} levels", kMaxTypeDepth));
        }
        std::uint8_t tag = 0;
        if (!byte(tag)) return false;
        if (tag <= 7) {
            out.value = DataType::Simple{static_cast<SimpleType>(tag)};
            return true;
        }
        if (tag == 8) {
            DataType::Named named;
            if (!string(named.name)) return false;
            out.value = std::move(named);
            return true;
        }
        if (tag != 9) return fail(fmt::format("data type tag {}", tag));
        std::uint8_t kind = 0;
        if (!byte(kind)) return false;
        if (kind > 3) return fail(fmt::format("aggregate kind tag {}", kind));
        DataType element;
        if (!data_type(element, depth + 1)) return false;
        out.value = DataType::Aggregate{static_cast<AggregateKind>(kind), std::move(element)};
        return true;
    }

    bool type_record(TypeDecl& t) {
        std::uint8_t kind = 0;
        if (!string(t.name) || !byte(kind)) return false;
        switch (kind) {
            case 0: {
                TypeDeclKind::Enumeration e;
                if (!string_list(e.items)) return false;
                t.kind.value = std::move(e);
                return true;
            }
            case 1: {
                TypeDeclKind::Select s;
                if (!string_list(s.items)) return false;
                t.kind.value = std::move(s);
                return true;
            }
            case 2: {
                TypeDeclKind::Defined d;
                if (!data_type(d.type)) return false;
                t.kind.value = std::move(d);
                return true;
            }
            default:
                return fail(fmt::format("type kind tag {}", kind));
        }
    }

    bool attribute_record(AttributeDecl& a) {
        std::uint8_t optional = 0;
        if (!string(a.name) || !byte(optional)) return false;
        if (optional > 1) return fail(fmt::format("optional flag {}", optional));
        a.optional = optional == 1;
        return data_type(a.data_type);
    }

    bool entity_record(EntityDecl& e) {
        std::uint64_t count = 0;
        if (!string(e.name) || !string_list(e.supertypes) || !varint(count)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!attribute_record(e.attributes.emplace_back())) return false;
        }
        return true;
    }

    bool schema_record(SchemaDecl& s) {
        std::uint64_t version = 0;
        if (!string(s.name) || !varint(version)) return false;
        if (version != 0 && !resolve(version - 1, s.version.emplace())) return false;
        std::uint64_t count = 0;
        if (!varint(count)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!type_record(s.types.emplace_back())) return false;
        }
        if (!varint(count)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!entity_record(s.entities.emplace_back())) return false;
        }
        return true;
    }

    bool schema_list(std::vector<SchemaDecl>& out) {
        std::uint64_t count = 0;
        if (!varint(count)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!schema_record(out.emplace_back())) return false;
        }
        return true;
    }

    std::span<const std::uint8_t> b_;
    std::size_t pos_ = 0;
    std::vector<std::string> strings_;
    std::string fault_;
};

}  // namespace

tl::expected<std::vector<SchemaDecl>, ExpressError> read_schema_blob(
    std::span<const std::uint8_t> blob) {
    return Reader(blob).run();
}

tl::expected<ExpressModel, ExpressError> schema_from_blob(std::span<const std::uint8_t> blob) {
    auto schemas = read_schema_blob(blob);
    if (!schemas) return tl::unexpected(std::move(schemas.error()));
    return index_express_model(std::move(*schemas));
}

}  // namespace quillmont::express
