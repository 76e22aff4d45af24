/*
 * Holds the state of one program run: name lookup through linked scopes and "$" frames, and the
 * counters that stop a run past its budget. Plain names are searched from the innermost scope
 * outwards, while "$" names sit in one stack shared by the open frames. Code that makes lists,
 * text or nodes charges the matching counter first and passes on the error it gets. Scopes held by
 * function values are registered while the run goes on, and the destructor empties those still
 * alive.
 */
#include "quillmont-openscad/eval/context.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace quillmont::openscad {

// The member order matters here: scope is declared before global, so global can copy it. The frame
// opened at the end is the outermost one, and set_variable relies on at least one being open.
ScadContext::ScadContext(const ScadArena& a, std::size_t libraries, ScadBudget b,
                         const std::atomic<std::uint8_t>* c)
    : arena(a), budget(b), cancel(c), scope(std::make_shared<ScadScope>()), global(scope) {
    library_scopes.reserve(libraries);
    for (std::size_t i = 0; i < libraries; ++i) {
        library_scopes.push_back(std::make_shared<ScadScope>());
    }
    push_frame();
}

ScadContext::~ScadContext() {
    // Values moved out of the run (node arguments) may still hold function values; emptying
    // the captured scopes frees what they keep, cycles included.
    for (const auto& weak : captured_) {
        // The locked handle keeps the scope itself alive while its maps are cleared, even if a
        // value freed there was its last other holder.
        if (const auto s = weak.lock()) {
            s->variables.clear();
            s->modules.clear();
            s->functions.clear();
            s->parent.reset();
        }
    }
}

// Equal ownership is tested only against the newest entry, which catches a run of function values
// made in one scope. Other repeats may be stored; emptying a scope twice does no harm.
void ScadContext::keep_captured(const std::shared_ptr<ScadScope>& s) {
    if (!captured_.empty() && !captured_.back().owner_before(s) &&
        !s.owner_before(captured_.back())) {
        return;
    }
    // Scopes gone since are dropped now and then: an expired handle still holds its block,
    // and a loop that makes a function value each time would keep them all.
    if (captured_.size() >= compact_captured_at_) {
        std::erase_if(captured_, [](const std::weak_ptr<ScadScope>& w) { return w.expired(); });
        // The threshold follows the survivors, so sweeps stay rare as the list grows: 900 left
        // give 1800, while 300 left give 1024 again.
        compact_captured_at_ = std::max<std::size_t>(1024, 2 * captured_.size());
    }
    captured_.push_back(s);
}

void ScadContext::set_variable(std::string_view name, ScadValue value) {
    if (!name.empty() && name[0] == '$') {
        // Only the innermost frame's entries are overwritten; a same-named entry of an outer frame
        // stays and shows again after pop_frame.
        for (std::size_t i = frame_starts_.back(); i < specials_.size(); ++i) {
            if (specials_[i].first == name) {
                specials_[i].second = std::move(value);
                return;
            }
        }
        specials_.emplace_back(std::string(name), std::move(value));
        return;
    }
    if (const auto it = scope->variables.find(name); it != scope->variables.end()) {
        it->second = std::move(value);
        return;
    }
    scope->variables.emplace(std::string(name), std::move(value));
}

void ScadContext::push_loop_scope(std::shared_ptr<ScadScope>& spare) {
    // A use count of one means that no function value kept the last turn's scope, so reuse can't
    // change a variable that someone still sees. The old loop value stays in it until set_variable
    // overwrites it.
    if (spare && spare.use_count() == 1 && spare->parent == scope && spare->variables.size() <= 1 &&
        spare->modules.empty() && spare->functions.empty()) {
        scope = std::move(spare);
        return;
    }
    spare.reset();
    push_scope();
}

// The backward walk over the "$" entries lets the newest frame win. Such a pointer lasts only
// until the entries grow or their frame is popped, so copy the value before setting another "$"
// name.
const ScadValue* ScadContext::find_variable(std::string_view name) const {
    if (!name.empty() && name[0] == '$') {
        for (std::size_t i = specials_.size(); i-- > 0;) {
            if (specials_[i].first == name) return &specials_[i].second;
        }
        return nullptr;
    }
    for (const ScadScope* s = scope.get(); s; s = s->parent.get()) {
        if (const auto it = s->variables.find(name); it != s->variables.end()) return &it->second;
    }
    return nullptr;
}

std::shared_ptr<const ScadModuleDef> ScadContext::find_module(std::string_view name) const {
    for (const ScadScope* s = scope.get(); s; s = s->parent.get()) {
        if (const auto it = s->modules.find(name); it != s->modules.end()) return it->second;
    }
    return nullptr;
}

std::shared_ptr<const ScadFunctionDef> ScadContext::find_function(std::string_view name) const {
    for (const ScadScope* s = scope.get(); s; s = s->parent.get()) {
        if (const auto it = s->functions.find(name); it != s->functions.end()) return it->second;
    }
    return nullptr;
}

tl::expected<void, ScadError> ScadContext::step() {
    // A budget of N lets exactly N steps pass. The cancel flag is read once in 4096 steps, and
    // relaxed order is enough because no other data depends on it.
    if (++steps > budget.steps) {
        return tl::unexpected(ScadError{
            fmt::format("the program runs too long (over {} evaluation steps)", budget.steps)});
    }
    if ((steps & 0xFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed) != 0) {
        return tl::unexpected(ScadError{"cancelled"});
    }
    return {};
}

tl::expected<void, ScadError> ScadContext::take_steps(std::uint64_t n) {
    if (n == 0) return {};
    // For n = 5 this adds 4 and step() adds the fifth, so the whole charge is tested once.
    steps += n - 1;
    return step();
}

tl::expected<void, ScadError> ScadContext::take_list_elements(std::uint64_t n) {
    list_elements += n;
    if (list_elements > budget.list_elements) {
        return tl::unexpected(ScadError{fmt::format(
            "the program makes too many list elements (over {})", budget.list_elements)});
    }
    return {};
}

tl::expected<void, ScadError> ScadContext::check_list_length(std::uint64_t n) const {
    if (n > budget.list_length) {
        return tl::unexpected(ScadError{fmt::format(
            "the program makes a list longer than the budget of {} elements", budget.list_length)});
    }
    return {};
}

tl::expected<void, ScadError> ScadContext::take_list(std::uint64_t n) {
    // The length goes first, so a list refused for it leaves the run's element count unchanged.
    if (auto length = check_list_length(n); !length) return length;
    return take_list_elements(n);
}

tl::expected<void, ScadError> ScadContext::take_text(std::uint64_t n) {
    if (n > budget.string_bytes) {
        return tl::unexpected(ScadError{fmt::format(
            "the program makes a string longer than the budget of {} bytes", budget.string_bytes)});
    }
    // This total only grows, unlike text_alive, so text that is made and dropped over and over is
    // still bounded.
    text_made += n;
    if (text_made > budget.text_work) {
        return tl::unexpected(ScadError{
            fmt::format("the program makes too much text (over {} bytes of strings and messages)",
                        budget.text_work)});
    }
    *text_alive += n;
    if (*text_alive > budget.text_bytes) {
        return tl::unexpected(ScadError{fmt::format(
            "the program holds too much text (over {} bytes of strings and messages at once)",
            budget.text_bytes)});
    }
    return {};
}

namespace {

struct HandBack {
    // Shares ownership of the counter, since a string may outlive the context that charged it.
    std::shared_ptr<std::uint64_t> alive;
    void operator()(const std::string* s) const {
        *alive -= std::min<std::uint64_t>(*alive, s->size());
        delete s;
    }
};

}  // namespace

tl::expected<ScadValue, ScadError> ScadContext::take_string(std::string_view text) {
    // Charged before the copy is made, so text over a limit is not allocated.
    if (auto t = take_text(text.size()); !t) return tl::unexpected(std::move(t.error()));
    return ScadValue::string(
        std::shared_ptr<const std::string>(new std::string(text), HandBack{text_alive}));
}

tl::expected<void, ScadError> ScadContext::take_node() {
    if (++nodes > budget.nodes) {
        return tl::unexpected(ScadError{
            fmt::format("the program makes too many geometry nodes (over {})", budget.nodes)});
    }
    return {};
}

void ScadContext::warn(std::string text) {
    // The set takes a copy, which leaves text intact for the move into the ordered list.
    if (warned_.insert(text).second) warnings.push_back(std::move(text));
}

tl::expected<void, ScadError> ScadContext::check_stack() const {
    if (stack_base == nullptr || budget.stack_bytes == 0) return {};
    const char probe = 0;
    // The distance from stack_base to a local approximates the stack in use, for a stack that
    // grows downwards. The base must come from an outer call on the same thread; a probe above it
    // would wrap to a huge count and be refused.
    const auto used = static_cast<std::uint64_t>(stack_base - &probe);
    if (used > budget.stack_bytes) {
        return tl::unexpected(ScadError{"recursion too deep (the evaluation stack is spent)"});
    }
    return {};
}

}  // namespace quillmont::openscad
