/*
 * Reads and writes the binary form of EXPRESS schemas and answers model queries straight from
 * those bytes. The layout is magic, version byte, string table, then schemas with their type and
 * entity records, where each name is a number into the table. A Reader walks it forward:
 * read_schema_blob decodes everything at once, while ExpressModel::read walks it once to check it
 * and keeps record offsets. Entities and subtype links are then decoded on first request and
 * published through atomic pointers, so const calls may run on several threads. Writer produces
 * the same layout, and its field order must match the Reader's.
 */
#include "quillmont-express/blob.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "quillmont/fault.hpp"

namespace quillmont::express {

namespace {

// Aggregates in the built-in blobs nest two deep; a deeper chain is refused before it could
// exhaust the stack while being read or freed.
constexpr unsigned kMaxTypeDepth = 256;

// A forward pass over the bytes from some position. Strings are numbers into a table of the
// offsets of their lengths, which string_table fills and use_strings hands in. Each step
// returns false after recording the first fault; nothing is read past the end.
class Reader {
public:
    // A Reader is cheap to make, so code that needs one record again starts a new one at the saved
    // offset instead of moving an existing one back.
    explicit Reader(std::span<const std::uint8_t> bytes, std::size_t pos = 0,
                    std::span<const std::uint32_t> strings = {})
        : b_(bytes), pos_(pos), strings_(strings) {}

    std::size_t pos() const { return pos_; }
    // Cannot wrap around as long as pos_ stays at or below the size, which the bounds checks
    // before each advance ensure.
    std::size_t left() const { return b_.size() - pos_; }
    // Moves the message out, so it is meant to be called once, after a step has returned false.
    ExpressError error() { return ExpressError{ExpressError::Blob{std::move(fault_)}}; }

    // Returns false so that a step can record its fault and stop in one statement. The first fault
    // survives because callers return at once instead of trying another step.
    bool fail(std::string message) {
        fault_ = std::move(message);
        return false;
    }

    bool header() {
        // The size must be checked before the comparison, which reads four bytes of the blob
        // without looking at its end.
        if (b_.size() < 4) return fail("truncated");
        if (!std::equal(kBlobMagic.begin(), kBlobMagic.end(), b_.begin())) {
            return fail("not an EXPRESS schema blob");
        }
        if (b_.size() == 4) return fail("truncated");
        if (b_[4] != kBlobVersion) {
            return fail(
                fmt::format("schema blob version {}, this build reads {}", b_[4], kBlobVersion));
        }
        // Offsets into the blob are kept in 32 bits.
        if (b_.size() > std::numeric_limits<std::uint32_t>::max()) return fail("larger than 4 GiB");
        pos_ = 5;
        return true;
    }

    bool read_blob_byte(std::uint8_t& out) {
        if (pos_ >= b_.size()) return fail("truncated");
        out = b_[pos_++];
        return true;
    }

    // LEB128, at most ten bytes; of the tenth only the lowest bit counts (bit 63).
    bool read_blob_varint(std::uint64_t& out) {
        // Seven bits per byte, lowest group first, with the top bit set while more follow. The
        // bytes 0xAC 0x02 give 0x2C + (2 << 7) = 44 + 256 = 300.
        std::uint64_t v = 0;
        for (unsigned i = 0; i < 10; ++i) {
            std::uint8_t c = 0;
            if (!read_blob_byte(c)) return false;
            // Nine bytes carry 63 bits, so the tenth has room for one more. It must also be the
            // last, and a continuation bit here is a fault.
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

    // The text of a string whose length starts at the reading position.
    bool text(std::string_view& out) {
        std::uint64_t length = 0;
        if (!read_blob_varint(length)) return false;
        // Compared while still 64 bits wide and against what is left, not as pos_ + length, so a
        // huge length can neither be cut short by the cast nor wrap the sum.
        if (length > left()) return fail("truncated");
        out = std::string_view(reinterpret_cast<const char*>(b_.data() + pos_),
                               static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        return true;
    }

    bool string_table(std::vector<std::uint32_t>& out) {
        std::uint64_t count = 0;
        if (!read_blob_varint(count)) return false;
        // Each entry takes at least its length byte, so a valid count never exceeds the bytes
        // left. The cap keeps a false count from reserving a huge table before the loop finds the
        // end.
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, left())));
        for (std::uint64_t i = 0; i < count; ++i) {
            // The offset of the length, not of the text, so that string_text can run text() there
            // again and get both.
            const auto at = static_cast<std::uint32_t>(pos_);
            std::string_view s;
            if (!text(s)) return false;
            const std::string fault = utf8_fault(s);
            if (!fault.empty()) return fail("string table: " + fault);
            out.push_back(at);
        }
        return true;
    }

    // To be called after string_table has finished filling the vector: the span points into its
    // storage, which must neither grow nor go away while this Reader resolves strings.
    void use_strings(std::span<const std::uint32_t> strings) { strings_ = strings; }

    // Does not check ref, which has to come from string_ref or another test against the table
    // size. The view points into the blob, and this Reader's own position does not move.
    std::string_view string_text(std::uint32_t ref) const {
        Reader at(b_, strings_[ref]);
        std::string_view s;
        (void)at.text(s);  // read once when the table was made
        return s;
    }

    bool string_ref(std::uint32_t& out) {
        std::uint64_t ref = 0;
        if (!read_blob_varint(ref)) return false;
        // This check lets string_text index without one. It also makes the cast exact, since the
        // table has fewer entries than the blob has bytes.
        if (ref >= strings_.size())
            return fail(fmt::format("string {} of {}", ref, strings_.size()));
        out = static_cast<std::uint32_t>(ref);
        return true;
    }

    bool read_blob_string(std::string& out) {
        std::uint32_t ref = 0;
        if (!string_ref(ref)) return false;
        out = string_text(ref);
        return true;
    }

    bool read_blob_string_list(std::vector<std::string>& out) {
        std::uint64_t count = 0;
        if (!read_blob_varint(count)) return false;
        // A reference takes at least one byte, so the bytes left bound the count here as they do
        // in the string table.
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, left())));
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!read_blob_string(out.emplace_back())) return false;
        }
        return true;
    }

    bool read_blob_data_type(DataType& out, unsigned depth = 0) {
        // The outermost type has depth 0 and each aggregate reads its element one deeper, so a
        // simple type inside 255 aggregates still reads and one inside 256 is refused.
        if (depth >= kMaxTypeDepth) {
            return fail(fmt::format("data type nested deeper than {} levels", kMaxTypeDepth));
        }
        std::uint8_t tag = 0;
        if (!read_blob_byte(tag)) return false;
        // Tags 0 to 7 are the SimpleType values themselves, 8 is a name and 9 an aggregate. A list
        // of a simple type is thus three bytes: 9, the aggregate kind, the simple tag.
        if (tag <= 7) {
            out.value = DataType::Simple{static_cast<SimpleType>(tag)};
            return true;
        }
        if (tag == 8) {
            DataType::Named named;
            // The name is taken as written; whether the schema declares it is not looked up here.
            if (!read_blob_string(named.name)) return false;
            out.value = std::move(named);
            return true;
        }
        if (tag != 9) return fail(fmt::format("data type tag {}", tag));
        std::uint8_t kind = 0;
        if (!read_blob_byte(kind)) return false;
        if (kind > 3) return fail(fmt::format("aggregate kind tag {}", kind));
        DataType element;
        if (!read_blob_data_type(element, depth + 1)) return false;
        out.value = DataType::Aggregate{static_cast<AggregateKind>(kind), std::move(element)};
        return true;
    }

    // The name comes first, then a kind byte that decides how the rest is read: 0 for an item list
    // of an enumeration, 1 for that of a select, 2 for a single data type.
    bool type_record(TypeDecl& t) {
        std::uint8_t kind = 0;
        if (!read_blob_string(t.name) || !read_blob_byte(kind)) return false;
        switch (kind) {
            case 0: {
                TypeDeclKind::Enumeration e;
                if (!read_blob_string_list(e.items)) return false;
                t.kind.value = std::move(e);
                return true;
            }
            case 1: {
                TypeDeclKind::Select s;
                if (!read_blob_string_list(s.items)) return false;
                t.kind.value = std::move(s);
                return true;
            }
            case 2: {
                TypeDeclKind::Defined d;
                if (!read_blob_data_type(d.type)) return false;
                t.kind.value = std::move(d);
                return true;
            }
            default:
                return fail(fmt::format("type kind tag {}", kind));
        }
    }

    bool attribute_record(AttributeDecl& a) {
        std::uint8_t optional = 0;
        if (!read_blob_string(a.name) || !read_blob_byte(optional)) return false;
        // Any value but 0 and 1 is a fault rather than true, so a reader that has lost its place
        // is more likely to be noticed here.
        if (optional > 1) return fail(fmt::format("optional flag {}", optional));
        a.optional = optional == 1;
        return read_blob_data_type(a.data_type);
    }

    // ExpressModel reads parts of this record by itself: the name at its start and the supertype
    // list right after it. A change to the order of these fields has to be made there and in
    // Writer too.
    bool entity_record(EntityDecl& e) {
        std::uint64_t count = 0;
        if (!read_blob_string(e.name) || !read_blob_string_list(e.supertypes) ||
            !read_blob_varint(count))
            return false;
        // Nothing is reserved from count. The vector grows as records are read, so a false count
        // runs into the end of the bytes instead of a large allocation.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!attribute_record(e.attributes.emplace_back())) return false;
        }
        return true;
    }

    // The schema's name and version.
    bool schema_head(SchemaDecl& s) {
        std::uint64_t version = 0;
        if (!read_blob_string(s.name) || !read_blob_varint(version)) return false;
        // Zero means no version and any other value is the string number plus one, so 1 stands for
        // string 0. That is also why the limit below is version > size and not >=.
        if (version == 0) return true;
        if (version > strings_.size())
            return fail(fmt::format("string {} of {}", version - 1, strings_.size()));
        s.version.emplace(string_text(static_cast<std::uint32_t>(version - 1)));
        return true;
    }

private:
    std::span<const std::uint8_t> b_;
    // Never past the end of b_ for a Reader started inside it; left() depends on that.
    std::size_t pos_ = 0;
    // Not owned. It is empty until use_strings or the constructor sets it, and then every
    // reference fails in string_ref.
    std::span<const std::uint32_t> strings_;
    std::string fault_;
};

}  // namespace

tl::expected<std::vector<SchemaDecl>, ExpressError> read_schema_blob(
    std::span<const std::uint8_t> blob) {
    Reader r(blob);
    std::vector<std::uint32_t> strings;
    std::vector<SchemaDecl> schemas;
    std::uint64_t count = 0;
    if (!r.header() || !r.string_table(strings)) return tl::unexpected(r.error());
    // The header, the table and the records have to be read in this order, since the first string
    // reference after this point already needs the table.
    r.use_strings(strings);
    if (!r.read_blob_varint(count)) return tl::unexpected(r.error());
    for (std::uint64_t i = 0; i < count; ++i) {
        SchemaDecl& s = schemas.emplace_back();
        std::uint64_t n = 0;
        if (!r.schema_head(s) || !r.read_blob_varint(n)) return tl::unexpected(r.error());
        for (std::uint64_t k = 0; k < n; ++k) {
            if (!r.type_record(s.types.emplace_back())) return tl::unexpected(r.error());
        }
        if (!r.read_blob_varint(n)) return tl::unexpected(r.error());
        for (std::uint64_t k = 0; k < n; ++k) {
            if (!r.entity_record(s.entities.emplace_back())) return tl::unexpected(r.error());
        }
    }
    // The layout has no total length, so bytes after the last schema are the sign that the counts
    // and the data do not agree.
    if (r.left() != 0) {
        return tl::unexpected(
            ExpressError{ExpressError::Blob{fmt::format("{} trailing bytes", r.left())}});
    }
    return schemas;
}

tl::expected<ExpressModel, ExpressError> ExpressModel::read(std::span<const std::uint8_t> blob,
                                                            std::vector<std::uint8_t> owned) {
    ExpressModel m;
    // Moving a vector keeps its heap buffer, so a span taken over owned before the call still
    // points at the same bytes. When owned is empty, the caller has to keep the blob alive.
    m.owned_ = std::move(owned);
    m.blob_ = blob;
    Reader r(blob);
    std::uint64_t count = 0;
    if (!r.header() || !r.string_table(m.strings_)) return tl::unexpected(r.error());
    r.use_strings(m.strings_);
    if (!r.read_blob_varint(count)) return tl::unexpected(r.error());
    for (std::uint64_t i = 0; i < count; ++i) {
        // Every record is read in full once, so that decoding one later cannot fail; what
        // is kept is where it starts.
        Schema& s = m.schemas_.emplace_back();
        SchemaDecl head;
        std::uint64_t n = 0;
        // The schema's name is the first field of its head, so a second Reader at this offset
        // picks up its string number, which schema_head turns into text and does not hand back.
        const std::size_t head_at = r.pos();
        if (!r.schema_head(head) || !r.read_blob_varint(n)) return tl::unexpected(r.error());
        (void)Reader(blob, head_at, m.strings_).string_ref(s.name);
        for (std::uint64_t k = 0; k < n; ++k) {
            // Type records are decoded for the check and to get past them; the model keeps no
            // offset for them.
            TypeDecl t;
            if (!r.type_record(t)) return tl::unexpected(r.error());
        }
        if (!r.read_blob_varint(n)) return tl::unexpected(r.error());
        s.entities.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, r.left())));
        for (std::uint64_t k = 0; k < n; ++k) {
            const auto at = static_cast<std::uint32_t>(r.pos());
            EntityDecl e;
            if (!r.entity_record(e)) return tl::unexpected(r.error());
            // The row starts with name 0 as a placeholder. The next statement fills it in by
            // reading the record's first field once more, which cannot fail after entity_record
            // has succeeded.
            Entity& row = s.entities.emplace_back(Entity{0, at});
            (void)Reader(blob, at, m.strings_).string_ref(row.name);
        }
        // By name; of names equal in ASCII case only the last declared stays.
        s.by_name.resize(s.entities.size());
        for (std::uint32_t k = 0; k < s.by_name.size(); ++k) s.by_name[k] = k;
        const auto name_of = [&](std::uint32_t k) { return m.string(s.entities[k].name); };
        // Stability matters: names equal but for case stay in declaration order, so the last of
        // such a run is the one declared last.
        std::stable_sort(s.by_name.begin(), s.by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
            return ascii_iless(name_of(a), name_of(b));
        });
        std::size_t kept = 0;
        for (std::size_t k = 0; k < s.by_name.size(); ++k) {
            // Skips an entry whose successor has the same name. With Wall, door, WALL as 0, 1, 2
            // the sorted order is 1, 0, 2; entry 0 is dropped and by_name becomes 1, 2. The
            // entities rows stay as they are, so entity numbers do not shift.
            if (k + 1 < s.by_name.size() &&
                ascii_iequals(name_of(s.by_name[k]), name_of(s.by_name[k + 1])))
                continue;
            s.by_name[kept++] = s.by_name[k];
        }
        s.by_name.resize(kept);
        s.by_name.shrink_to_fit();
        // make_unique value-initialises the array, so each slot starts as null, which entity()
        // takes to mean not decoded yet.
        s.decoded = std::make_unique<std::atomic<const EntityDecl*>[]>(s.entities.size());
        // An atomic can be neither copied nor moved; held through a pointer it does not keep the
        // Schema row from being moved.
        s.subtype_links = std::make_unique<std::atomic<const SubtypeLinks*>>(nullptr);
    }
    if (r.left() != 0) {
        return tl::unexpected(
            ExpressError{ExpressError::Blob{fmt::format("{} trailing bytes", r.left())}});
    }
    return m;
}

std::string_view ExpressModel::string(std::uint32_t number) const {
    return Reader(blob_, 0, strings_).string_text(number);
}

// Decodes the record on the first request and returns the published object from then on, so
// repeated calls give the same reference. A schema or entity number out of range throws.
const EntityDecl& ExpressModel::entity(std::size_t schema, std::uint32_t number) const {
    if (schema >= schemas_.size() || number >= schemas_[schema].entities.size())
        throw InternalFault("schema model: no such entity");
    const Schema& s = schemas_[schema];
    std::atomic<const EntityDecl*>& slot = s.decoded[number];
    // The acquire pairs with the release of the exchange below, so a thread that sees the pointer
    // also sees the finished declaration behind it.
    if (const EntityDecl* e = slot.load(std::memory_order_acquire)) return *e;
    auto fresh = std::make_unique<EntityDecl>();
    Reader r(blob_, s.entities[number].record, strings_);
    if (!r.entity_record(*fresh))
        throw InternalFault("schema model: an entity record no longer reads");
    // Threads that decode the same entity at once race: the first to publish wins, the
    // others drop their copy.
    const EntityDecl* published = nullptr;
    // Succeeds only while the slot is still null. On failure published receives the winner's
    // pointer, which is what the last line returns.
    if (slot.compare_exchange_strong(published, fresh.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
        // The slot holds the object from here on, so the unique_ptr must let go of it or the
        // published pointer would dangle.
        return *fresh.release();
    }
    return *published;
}

// Builds the table from supertype name to subtype on first use and publishes it as entity() does.
// It reads just the start of each record, so no entity is decoded for it.
const ExpressModel::SubtypeLinks& ExpressModel::subtype_links(const Schema& s) const {
    if (const SubtypeLinks* links = s.subtype_links->load(std::memory_order_acquire)) return *links;
    auto fresh = std::make_unique<SubtypeLinks>();
    for (std::uint32_t k = 0; k < s.entities.size(); ++k) {
        Reader r(blob_, s.entities[k].record, strings_);
        std::uint32_t own = 0, super = 0;
        std::uint64_t count = 0;
        (void)r.string_ref(own);  // every record was read once when the model was made
        (void)r.read_blob_varint(count);
        // One link per name in the supertype list: the string number of the supertype and the row
        // k of the entity that names it. An entity with two supertypes gives two links.
        for (std::uint64_t j = 0; j < count; ++j) {
            (void)r.string_ref(super);
            fresh->push_back({super, k});
        }
    }
    // Stable, so that the links of one name keep declaration order.
    std::stable_sort(fresh->begin(), fresh->end(), [&](const SubtypeLink& a, const SubtypeLink& b) {
        // Equal string numbers mean equal text, so the test on the numbers spares reading the
        // strings and cannot change the order.
        return a.super != b.super && ascii_iless(string(a.super), string(b.super));
    });
    fresh->shrink_to_fit();
    const SubtypeLinks* published = nullptr;
    if (s.subtype_links->compare_exchange_strong(published, fresh.get(), std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
        return *fresh.release();
    }
    return *published;
}

// Gives the direct subtypes, without regard to ASCII case; deeper ones need further calls. A
// schema number out of range or a name without subtypes gives an empty list.
std::vector<std::string> ExpressModel::subtypes(std::size_t schema, std::string_view name) const {
    std::vector<std::string> out;
    if (schema >= schemas_.size()) return out;
    const Schema& s = schemas_[schema];
    const SubtypeLinks& links = subtype_links(s);
    // The two searches bound the run of links whose supertype equals name. For supertypes a, b, B,
    // c and the name b, lo is 1 and hi is 3. They must compare as the sort in subtype_links does.
    const auto lo = std::partition_point(links.begin(), links.end(), [&](const SubtypeLink& l) {
        return ascii_iless(string(l.super), name);
    });
    const auto hi = std::partition_point(
        lo, links.end(), [&](const SubtypeLink& l) { return !ascii_iless(name, string(l.super)); });
    for (auto it = lo; it != hi; ++it) out.emplace_back(string(s.entities[it->sub].name));
    return out;
}

tl::expected<ExpressModel, ExpressError> schema_from_blob(std::span<const std::uint8_t> blob) {
    return ExpressModel::read(blob);
}

namespace {

// Writes the low seven bits first: 300 is 0x12C, so the first byte is 0xAC, the shift leaves 2,
// and 0x02 ends it. Zero is a single 0 byte.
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
        // The body is built first although it goes last, because the string table that precedes it
        // is known only when all records have been written. The members are not reset, so a Writer
        // serves for one run.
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
    std::uint64_t intern(const std::string& s) {
        // A string seen before keeps its number, and a new one gets the current table size. Names
        // that differ in case are different strings here.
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
            // The enum value is the tag, so SimpleType has to stay within 0 to 7 to be told apart
            // from the tags 8 and 9 on reading.
            body_.push_back(static_cast<std::uint8_t>(simple->type));
        } else if (const auto* named = std::get_if<DataType::Named>(&t.value)) {
            body_.push_back(8);
            string(named->name);
        } else {
            const auto& agg = std::get<DataType::Aggregate>(t.value);
            body_.push_back(9);
            body_.push_back(static_cast<std::uint8_t>(agg.kind));
            data_type(*agg.element);
        }
    }

    void schema(const SchemaDecl& s) {
        string(s.name);
        // Shifted by one so that 0 can mean no version; schema_head takes the one off again.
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

tl::expected<ExpressModel, ExpressError> index_express_model(
    const std::vector<SchemaDecl>& schemas) {
    std::vector<std::uint8_t> blob = write_schema_blob(schemas);
    // The span has to be taken before the vector is moved. The buffer goes along with the move, so
    // the model ends up owning the bytes its span refers to.
    const std::span<const std::uint8_t> bytes(blob);
    return ExpressModel::read(bytes, std::move(blob));
}

}  // namespace quillmont::express
