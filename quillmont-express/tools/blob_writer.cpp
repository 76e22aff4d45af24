/*
 * Turns parsed schema declarations into one flat byte blob: magic, version byte, string table,
 * then the records, which name strings by number. The records go into a side buffer first, because
 * the string table ahead of them is complete only once the last record has been visited. A Writer
 * keeps its numbering and buffer as members, so each blob needs a fresh one.
 */
#include "blob_writer.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

#include "quillmont-express/blob.hpp"

namespace quillmont::express::tools {

namespace {

// Seven bits per byte, low bits first, with the top bit set while more bytes follow. 300 leaves as
// 0xAC 0x02: the low seven bits 0x2C with the top bit set, then 300 >> 7 = 2.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// The records are written in reading order while strings are numbered, so the string table
// comes out in the order of first use.
class Writer {
public:
    std::vector<std::uint8_t> run(const std::vector<SchemaDecl>& schemas) {
        put_varint(body_, schemas.size());
        for (const SchemaDecl& s : schemas) schema(s);
        std::vector<std::uint8_t> out(kBlobMagic.begin(), kBlobMagic.end());
        out.push_back(kBlobVersion);
        put_varint(out, strings_.size());
        for (const std::string_view s : strings_) {
            put_varint(out, s.size());
            out.insert(out.end(), s.begin(), s.end());
        }
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    // A repeated string keeps the number of its first use, since emplace leaves an existing entry
    // alone. The new number equals the table size before the push, so ids and positions in
    // strings_ agree.
    std::uint64_t intern(const std::string& s) {
        const auto [it, added] = ids_.emplace(s, strings_.size());
        if (added) strings_.push_back(it->first);
        return it->second;
    }

    void string(const std::string& s) { put_varint(body_, intern(s)); }

    void string_list(const std::vector<std::string>& items) {
        put_varint(body_, items.size());
        for (const std::string& s : items) string(s);
    }

    void data_type(const DataType& t) {
        if (const auto* simple = std::get_if<DataType::Simple>(&t.value)) {
            // A simple type is its enum value with no tag ahead of it, so those values must stay
            // clear of the tags 8 and 9 used below.
            body_.push_back(static_cast<std::uint8_t>(simple->type));
        } else if (const auto* named = std::get_if<DataType::Named>(&t.value)) {
            body_.push_back(8);
            string(named->name);
        } else {
            const auto& agg = std::get<DataType::Aggregate>(t.value);
            body_.push_back(9);
            body_.push_back(static_cast<std::uint8_t>(agg.kind));
            // Nested aggregates recurse, outermost first: a list of a named type becomes 9, the
            // kind, 8, the string number.
            data_type(*agg.element);
        }
    }

    void schema(const SchemaDecl& s) {
        string(s.name);
        // Zero stands for no version, so string number 0 is stored as 1.
        put_varint(body_, s.version ? intern(*s.version) + 1 : 0);
        put_varint(body_, s.types.size());
        for (const TypeDecl& t : s.types) {
            string(t.name);
            if (const auto* e = std::get_if<TypeDeclKind::Enumeration>(&t.kind.value)) {
                body_.push_back(0);
                string_list(e->items);
            } else if (const auto* sel = std::get_if<TypeDeclKind::Select>(&t.kind.value)) {
                body_.push_back(1);
                string_list(sel->items);
            } else {
                body_.push_back(2);
                data_type(std::get<TypeDeclKind::Defined>(t.kind.value).type);
            }
        }
        put_varint(body_, s.entities.size());
        for (const EntityDecl& e : s.entities) {
            string(e.name);
            string_list(e.supertypes);
            put_varint(body_, e.attributes.size());
            for (const AttributeDecl& a : e.attributes) {
                string(a.name);
                body_.push_back(a.optional ? 1 : 0);
                data_type(a.data_type);
            }
        }
    }

    std::unordered_map<std::string, std::uint64_t> ids_;
    std::vector<std::string_view> strings_;  // keys of ids_, which stay put
    std::vector<std::uint8_t> body_;
};

}  // namespace

std::vector<std::uint8_t> write_schema_blob(const std::vector<SchemaDecl>& schemas) {
    return Writer().run(schemas);
}

}  // namespace quillmont::express::tools
