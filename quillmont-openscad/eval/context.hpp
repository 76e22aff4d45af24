#pragma once
// The evaluation state of one program run. Plain names live in scopes, each linked to the
// scope it was opened in, so that a definition or a function literal keeps exactly the scopes
// it was written in; names beginning with "$" live in frames, seen by everything that runs
// while the frame is open.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-openscad/eval/node.hpp"
#include "quillmont-openscad/parser/syntax_tree.hpp"
#include "quillmont-openscad/value/value.hpp"

namespace quillmont::openscad {

struct ScadScope;

// Definitions hold their scope weakly: the scope holds them, and only a live scope reaches
// them (a lookup or a library import, whose scope the context keeps).
struct ScadModuleDef {
    std::optional<std::size_t> library;
    std::weak_ptr<ScadScope> scope;
    ScadRun parameters;
    ScadStatementId body = kScadNone;
};

struct ScadFunctionDef {
    std::optional<std::size_t> library;
    std::weak_ptr<ScadScope> scope;
    ScadRun parameters;
    ScadExprId body = kScadNone;
};

// A function literal's value keeps the scope it was made in.
struct ScadFunction {
    std::optional<std::size_t> library;
    std::shared_ptr<ScadScope> scope;
    ScadRun parameters;
    ScadExprId body = kScadNone;
};

struct ScadTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using ScadNameMap = std::unordered_map<std::string, T, ScadTextHash, std::equal_to<>>;

struct ScadScope {
    std::shared_ptr<ScadScope> parent;  // none for the global scope and a library's scope
    ScadNameMap<ScadValue> variables;
    ScadNameMap<std::shared_ptr<const ScadModuleDef>> modules;
    ScadNameMap<std::shared_ptr<const ScadFunctionDef>> functions;
};

// What children() of a running user module call selects from.
struct ScadChildren {
    std::span<const ScadStatementId> statements;
    std::shared_ptr<ScadScope> scope;     // the call site's scope
    const ScadChildren* outer = nullptr;  // the record in force at the call site
};

struct ScadError {
    std::string message;
};

// What a run may spend; a program past one of them ends with an error naming it. Together
// they keep a hostile program to seconds and well under 2 GB.
struct ScadBudget {
    std::uint64_t steps = 80'000'000;          // expressions, loop iterations, instantiations
    std::uint64_t list_elements = 30'000'000;  // elements put into lists over the run
    std::uint64_t list_length = 10'000'000;    // elements of one list
    std::uint64_t string_bytes = 16u << 20;    // bytes of one string or message
    std::uint64_t text_bytes = 128u << 20;     // bytes of strings alive at once and of messages
    std::uint64_t text_work = 4ull << 30;      // bytes of strings and messages made over the run
    std::uint64_t nodes = 200'000;             // geometry nodes of the instantiation tree
    std::uint64_t call_depth = 100'000;        // active module instantiations and function calls
    std::uint64_t tail_calls = 1'000'000;      // calls in tail position that one call runs in turn
    // Module instantiations nested in one another, children() included: children handed down
    // a recursion are passed on through every level, so their cost grows with its square.
    std::uint64_t instantiation_depth = 10'000;
    std::uint64_t stack_bytes = 0;  // 0: the stack is not watched
};

class ScadContext {
public:
    ScadContext(const ScadArena& arena, std::size_t libraries, ScadBudget budget,
                const std::atomic<std::uint8_t>* cancel);
    ~ScadContext();
    ScadContext(const ScadContext&) = delete;
    ScadContext& operator=(const ScadContext&) = delete;

    const ScadArena& arena;
    ScadBudget budget;
    const std::atomic<std::uint8_t>* cancel;

    std::optional<std::size_t> library;  // whose code is running
    std::shared_ptr<ScadScope> scope;    // the innermost scope
    std::shared_ptr<ScadScope> global;
    std::vector<std::shared_ptr<ScadScope>> library_scopes;
    const ScadChildren* children = nullptr;
    std::vector<std::string> messages;
    std::vector<std::string> warnings;  // what the run cut short or left out, each once
    std::uint64_t depth = 0;
    std::uint64_t instantiations = 0;  // module instantiations running now
    std::uint64_t steps = 0;
    std::uint64_t list_elements = 0;
    std::uint64_t text_made = 0;
    // Bytes of the strings alive and the messages kept; a string hands its bytes back when
    // its last handle goes, which may be after the run.
    std::shared_ptr<std::uint64_t> text_alive = std::make_shared<std::uint64_t>(0);
    std::uint64_t nodes = 0;
    std::uint64_t statement_runs = 0;  // the last run number given to a statement's nodes
    std::mt19937 random{5489u};
    const char* stack_base = nullptr;

    // Special variables: one run of (name, value) entries per frame.
    void push_frame() { frame_starts_.push_back(specials_.size()); }
    void pop_frame() {
        specials_.resize(frame_starts_.back());
        frame_starts_.pop_back();
    }
    void set_variable(std::string_view name, ScadValue value);
    const ScadValue* find_variable(std::string_view name) const;
    std::shared_ptr<const ScadModuleDef> find_module(std::string_view name) const;
    std::shared_ptr<const ScadFunctionDef> find_function(std::string_view name) const;

    // A scope opened in the innermost one becomes the innermost.
    void push_scope() { scope = std::make_shared<ScadScope>(ScadScope{scope, {}, {}, {}}); }
    // The scope of one turn of a loop: `spare`, the last turn's, when nothing else holds it
    // and it holds no more than the loop's variable; else a new one.
    void push_loop_scope(std::shared_ptr<ScadScope>& spare);
    // Scopes that function values hold, whose links are cut when the run ends: a value stored
    // in the scope it keeps would otherwise keep itself alive.
    void keep_captured(const std::shared_ptr<ScadScope>& s);

    // One step of the budget, with the host's cancel looked at now and then.
    tl::expected<void, ScadError> step();
    tl::expected<void, ScadError> take_steps(std::uint64_t n);
    tl::expected<void, ScadError> take_list_elements(std::uint64_t n);
    // A list of n elements about to be made: within one list's length and the run's elements.
    tl::expected<void, ScadError> take_list(std::uint64_t n);
    tl::expected<void, ScadError> check_list_length(std::uint64_t n) const;
    // A message of n bytes made and kept: within one string's length and the run's text.
    tl::expected<void, ScadError> take_text(std::uint64_t n);
    // A string value of the text, charged as take_text while it is alive: it hands its bytes
    // back when its last handle goes.
    tl::expected<ScadValue, ScadError> take_string(std::string_view text);
    tl::expected<void, ScadError> take_node();
    void warn(std::string text);
    tl::expected<void, ScadError> check_stack() const;

private:
    std::vector<std::pair<std::string, ScadValue>> specials_;
    std::vector<std::size_t> frame_starts_;
    std::vector<std::weak_ptr<ScadScope>> captured_;
    std::size_t compact_captured_at_ = 1024;
    std::unordered_set<std::string> warned_;
};

// Restores the innermost scope when it leaves.
class ScadScopeGuard {
public:
    explicit ScadScopeGuard(ScadContext& c) : c_(c), saved_(c.scope) {}
    ScadScopeGuard(ScadContext& c, std::shared_ptr<ScadScope> replace) : c_(c), saved_(c.scope) {
        c.scope = std::move(replace);
    }
    ~ScadScopeGuard() { c_.scope = std::move(saved_); }
    ScadScopeGuard(const ScadScopeGuard&) = delete;
    ScadScopeGuard& operator=(const ScadScopeGuard&) = delete;

private:
    ScadContext& c_;
    std::shared_ptr<ScadScope> saved_;
};

class ScadFrameGuard {
public:
    explicit ScadFrameGuard(ScadContext& c) : c_(c) { c.push_frame(); }
    ~ScadFrameGuard() { c_.pop_frame(); }
    ScadFrameGuard(const ScadFrameGuard&) = delete;
    ScadFrameGuard& operator=(const ScadFrameGuard&) = delete;

private:
    ScadContext& c_;
};

}  // namespace quillmont::openscad
