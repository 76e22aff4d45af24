/*
 * Turns schema names into EXPRESS models and holds the rules for reading names that exchange files
 * give. A registry maps a name to a shared LazySchema cell; get() finds the entry and calls
 * load(), which decodes a blob or reads and parses a file at the first request, while a cell made
 * by ready() already holds its model. A failed load is kept as text in the cell, where
 * load_failures() collects it without starting any load. The free functions at the end trim a
 * name, strip its release tags and order candidate names.
 */
#include "quillmont-step/registry.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "quillmont-express/blob.hpp"
#include "quillmont-express/builtins.hpp"
#include "quillmont-express/names.hpp"
#include "quillmont-express/parser.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::step {

using express::ExpressError;
using express::ExpressModel;
using express::SharedModel;

std::shared_ptr<LazySchema> LazySchema::builtin(std::span<const std::uint8_t> blob) {
    return std::make_shared<LazySchema>(SchemaSource{SchemaSource::Builtin{blob}});
}

std::shared_ptr<LazySchema> LazySchema::ready(SharedModel model) {
    auto cell = std::make_shared<LazySchema>(SchemaSource{SchemaSource::Ready{}});
    // Filled at construction: the once-flag is spent so that no load ever runs.
    std::call_once(cell->once_, [&] { cell->model_ = std::move(model); });
    // load_error() reads error_ only after it sees done_ set, so this release store comes after
    // the model is in place.
    cell->done_.store(true, std::memory_order_release);
    return cell;
}

std::shared_ptr<LazySchema> LazySchema::file(std::filesystem::path path) {
    return std::make_shared<LazySchema>(SchemaSource{SchemaSource::File{std::move(path)}});
}

namespace {

// Opening failures and invalid UTF-8 come back as Io errors, so the parser never sees text that
// has not passed the UTF-8 check.
tl::expected<std::string, ExpressError> read_text_file(const std::filesystem::path& path) {
    // Cleared first so that a value left by an earlier call is not reported as the reason this
    // open failed. If the open fails and errno is still 0, ENOENT stands in, because an error code
    // of 0 would read as success.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int e = errno != 0 ? errno : ENOENT;
        return tl::unexpected(
            ExpressError{ExpressError::Io{std::error_code(e, std::generic_category()), ""}});
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return tl::unexpected(
            ExpressError{ExpressError::Io{std::make_error_code(std::errc::io_error), ""}});
    }
    if (!express::utf8_fault(text).empty()) {
        return tl::unexpected(
            ExpressError{ExpressError::Io{std::make_error_code(std::errc::illegal_byte_sequence),
                                          "stream did not contain valid UTF-8"}});
    }
    return text;
}

// Handles the two kinds of source that need work. A ready cell has spent its once-flag and does
// not get here through load(), so reaching the end means a cell was built around Ready without
// ready().
tl::expected<ExpressModel, ExpressError> load_source(const SchemaSource& source) {
    if (const auto* b = std::get_if<SchemaSource::Builtin>(&source.value)) {
        return express::schema_from_blob(b->blob);
    }
    if (const auto* f = std::get_if<SchemaSource::File>(&source.value)) {
        auto text = read_text_file(f->path);
        if (!text) return tl::unexpected(std::move(text.error()));
        return express::schema_from_express(*text);
    }
    throw InternalFault("a ready schema cell has no load");
}

}  // namespace

// The outcome of the first finished run is final: later calls skip the lambda and return the same
// model_, or null after a failure. Should load_source throw instead of returning an error,
// call_once leaves the flag unspent, so the exception reaches the caller and the next call tries
// again.
SharedModel LazySchema::load() const {
    std::call_once(once_, [this] {
        auto model = load_source(source_);
        if (model) {
            model_ = std::make_shared<const ExpressModel>(std::move(*model));
        } else {
            // Only the display text is kept; the structured error ends with this call.
            error_ = express::to_string(model.error());
        }
        // Stored last, so that a thread that sees true in load_error() also sees the finished
        // error_. load() itself does not need the flag, since call_once already orders its read of
        // model_.
        done_.store(true, std::memory_order_release);
    });
    return model_;
}

std::optional<std::string> LazySchema::load_error() const {
    // error_ may be in the middle of being written by another thread until done_ is set, so it
    // must not be touched before this check.
    if (!done_.load(std::memory_order_acquire)) return std::nullopt;
    return error_;
}

SchemaRegistry SchemaRegistry::with_builtins() {
    // One cell per built-in schema for the whole process, made on first use: every registry
    // shares them, so a built-in is decoded once however many files are opened.
    static const std::vector<std::shared_ptr<LazySchema>> cells = [] {
        std::vector<std::shared_ptr<LazySchema>> v;
        for (const express::BuiltinSchema& row : express::BUILTIN_SCHEMAS)
            v.push_back(LazySchema::builtin(row.blob));
        return v;
    }();
    // Each call builds a new map around the same cells. Replacing an entry in one registry
    // therefore leaves the others as they were, while a built-in loaded through one is loaded for
    // all. Index i pairs a cell with its name because the cells were made in table order.
    SchemaRegistry r;
    for (std::size_t i = 0; i < cells.size(); ++i)
        r.insert(express::BUILTIN_SCHEMAS[i].name, cells[i]);
    return r;
}

void SchemaRegistry::insert(std::string_view name, std::shared_ptr<LazySchema> schema) {
    // get() and load_failures() use the cell pointer without a check, so a null one is refused
    // before it can enter the map.
    if (!schema) throw InternalFault("schema registry: no cell to insert");
    const auto it = entries_.find(name);
    if (it != entries_.end()) {
        // The key stays and only the entry changes, so registering "Ifc4" over "IFC4" keeps one
        // entry, now shown as "Ifc4".
        it->second = Entry{std::string(name), std::move(schema)};
        return;
    }
    entries_.emplace(express::ascii_lowered(name), Entry{std::string(name), std::move(schema)});
}

const SchemaRegistry::Entry* SchemaRegistry::find(std::string_view name) const {
    const auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

SharedModel SchemaRegistry::get(std::string_view name) const {
    const Entry* e = find(name);
    return e ? e->schema->load() : nullptr;
}

// The pointers refer to entries inside this registry's map, not to copies, so they must not
// outlive it.
std::vector<const SchemaRegistry::Entry*> SchemaRegistry::entries() const {
    std::vector<const Entry*> out;
    out.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) out.push_back(&entry);
    return out;
}

void SchemaRegistry::register_model(std::string_view name, ExpressModel model) {
    insert(name, LazySchema::ready(std::make_shared<const ExpressModel>(std::move(model))));
}

std::string SchemaRegistry::register_model_named(ExpressModel model) {
    if (model.schema_count() == 0)
        throw InternalFault("a model without schemas has no name to register");
    // Copied into a string of its own before the model is moved away on the next line; the name is
    // still needed for the return value.
    std::string name(model.schema_name(0));
    register_model(name, std::move(model));
    return name;
}

// The text is parsed here and not at first use, so a mistake reaches the caller at once and never
// appears in load_failures().
tl::expected<std::string, ExpressError> SchemaRegistry::register_express(std::string_view text) {
    auto model = express::schema_from_express(text);
    if (!model) return tl::unexpected(std::move(model.error()));
    return register_model_named(std::move(*model));
}

std::vector<std::pair<std::string, std::string>> SchemaRegistry::load_failures() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, entry] : entries_) {
        // Only cells that have been asked for: no load is started here.
        if (auto why = entry.schema->load_error())
            out.emplace_back(entry.registered_name, std::move(*why));
    }
    // Pairs compare by name first and then by reason, which gives a stable listing whatever order
    // the map yields.
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// Reports through `size` how many bytes to drop, since a white space character may take more than
// one byte. A full stop takes one.
bool is_space_or_stop_at_front(std::string_view s, std::size_t& size) {
    if (!s.empty() && s.front() == '.') return size = 1, true;
    size = express::leading_space_size(s);
    return size > 0;
}

bool is_space_or_stop_at_back(std::string_view s, std::size_t& size) {
    if (!s.empty() && s.back() == '.') return size = 1, true;
    size = express::trailing_space_size(s);
    return size > 0;
}

bool ascii_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// rc, add or tc followed by one or more digits, letters in any ASCII case.
bool is_release_tag(std::string_view s) {
    // The size test demands at least one character after the tag, so "RC" alone is no release tag
    // while "RC1" is.
    for (const std::string_view tag : {"rc", "add", "tc"}) {
        if (s.size() > tag.size() && express::ascii_iequals(s.substr(0, tag.size()), tag) &&
            ascii_digits(s.substr(tag.size()))) {
            return true;
        }
    }
    return false;
}

// Looks only at the part after the last underscore, or at the whole name if there is none:
// "IFC4X3_RC4" is a candidate, "IFC4_RC1_TC1" is not.
bool is_release_candidate(std::string_view name) {
    const std::size_t u = name.rfind('_');
    const std::string_view s = u == std::string_view::npos ? name : name.substr(u + 1);
    return s.size() >= 3 && express::ascii_iequals(s.substr(0, 2), "rc") &&
           ascii_digits(s.substr(2));
}

}  // namespace

std::string trim_schema_name(std::string_view text) {
    // With no "{" find gives npos, and substr then takes the whole text. For " IFC4. { 1 0 }" the
    // cut leaves " IFC4. ", and the loops below strip spaces and stops in any mix down to "IFC4".
    std::string_view s = text.substr(0, text.find('{'));
    std::size_t n = 0;
    while (is_space_or_stop_at_front(s, n)) s.remove_prefix(n);
    while (is_space_or_stop_at_back(s, n)) s.remove_suffix(n);
    return std::string(s);
}

std::string schema_name_base(std::string_view text) {
    std::string_view s = express::trim_unicode_space(text);
    // One tag goes per round, from the right: IFC4_ADD2_TC1 becomes IFC4_ADD2, then IFC4, where no
    // underscore is left. A tail that is no tag ends the loop, so a tag before it stays.
    for (;;) {
        const std::size_t u = s.rfind('_');
        if (u == std::string_view::npos) break;
        const std::string_view tail = s.substr(u + 1);
        if (tail.size() <= 2 || !is_release_tag(tail)) break;
        s = s.substr(0, u);
    }
    return std::string(s);
}

// Equal names give false both ways, as a sort comparator must. IFC4X3 comes before IFC4, and both
// come before IFC4X3_RC4, although that name is the greatest in byte order.
bool compare_schema_candidates(std::string_view a, std::string_view b) {
    const bool rc_a = is_release_candidate(a);
    const bool rc_b = is_release_candidate(b);
    if (rc_a != rc_b) return !rc_a;
    return a > b;
}

}  // namespace quillmont::step
