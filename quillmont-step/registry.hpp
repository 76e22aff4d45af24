#pragma once
// The EXPRESS schemas to which exchange files may be bound, by name in any ASCII case. Each
// schema sits in a shared cell that loads its model once, on first use, however many threads
// and registry copies ask: a built-in blob, a model given at registration, or an EXPRESS file.
// Built-in cells are shared by every registry of the process, so each built-in schema is
// indexed at most once per process (and its entities decoded as they are first used).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-express/model.hpp"

namespace quillmont::step {

struct SchemaSource {
    struct Builtin {
        std::span<const std::uint8_t> blob;  // constant data of the library
    };
    struct Ready {};  // the model was given at registration
    struct File {
        std::filesystem::path path;  // an EXPRESS file, read at the first load
    };
    std::variant<Builtin, Ready, File> value;
};

// A load-once schema cell. The first load runs once while concurrent callers wait; a load
// that fails stays failed for the cell's lifetime, and keeps its reason.
class LazySchema {
public:
    static std::shared_ptr<LazySchema> builtin(std::span<const std::uint8_t> blob);
    static std::shared_ptr<LazySchema> ready(express::SharedModel model);
    static std::shared_ptr<LazySchema> file(std::filesystem::path path);

    const SchemaSource& source() const { return source_; }

    // The model, loading it first if need be; null when the load failed.
    express::SharedModel load() const;

    // Why the load failed (the error's display text); none while no load has finished, and
    // after a successful one. Never starts a load.
    std::optional<std::string> load_error() const;

    explicit LazySchema(SchemaSource source) : source_(std::move(source)) {}

private:
    SchemaSource source_;
    mutable std::once_flag once_;
    mutable std::atomic<bool> done_{false};  // set after model_ or error_ is final
    mutable express::SharedModel model_;
    mutable std::optional<std::string> error_;
};

class SchemaRegistry {
public:
    struct Entry {
        std::string registered_name;  // as given, case kept
        std::shared_ptr<LazySchema> schema;
    };

    // One cell per built-in schema, in table order; nothing is decoded.
    static SchemaRegistry with_builtins();

    // Adds the schema under `name`; an entry whose name equals it in ASCII case is replaced.
    void insert(std::string_view name, std::shared_ptr<LazySchema> schema);

    // The model registered under `name` (any ASCII case), loaded on first use; null when
    // there is none or its load failed.
    express::SharedModel get(std::string_view name) const;

    // The entry registered under `name` (any ASCII case), or null.
    const Entry* find(std::string_view name) const;

    // Every entry, in no particular order.
    std::vector<const Entry*> entries() const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Registers a model under `name` in a cell that needs no load.
    void register_model(std::string_view name, express::ExpressModel model);
    // Registers a model under the name of its first schema and returns that name.
    std::string register_model_named(express::ExpressModel model);
    // Parses EXPRESS text and registers it under its first schema's name, which it returns.
    // A text that does not parse gives the Parse error with the rendered note (line, column
    // and the line) and registers nothing.
    tl::expected<std::string, express::ExpressError> register_express(std::string_view text);

    // The schemas whose load failed so far: registered name and reason, sorted by name. A
    // caller's schema file that cannot be read or parsed shows up here once binding has
    // asked for it.
    std::vector<std::pair<std::string, std::string>> load_failures() const;

private:
    express::NameMap<Entry> entries_;
};

// The bare schema name of one FILE_SCHEMA entry: the text before any "{", without white space
// and full stops at either end.
std::string trim_schema_name(std::string_view text);

// The name without trailing release tags (_RC<digits>, _ADD<digits>, _TC<digits>): IFC4_ADD2_TC1
// gives IFC4, IFC4X3_RC4 gives IFC4X3.
std::string schema_name_base(std::string_view text);

// True when candidate `a` is tried before `b`: names that are no release candidate first, and
// within each kind the greater name in byte order first.
bool compare_schema_candidates(std::string_view a, std::string_view b);

}  // namespace quillmont::step
