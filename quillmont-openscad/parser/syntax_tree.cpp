/*
 * Fills, rolls back and measures the arena that holds a syntax tree. Each add appends to the end
 * of one array or of the character pool and returns where the entry went, so children and lists
 * are added before the node that records their ids and runs. A builder that may fail takes a mark
 * first, and rolling back to it drops what was appended since.
 */
#include "quillmont-openscad/parser/syntax_tree.hpp"

#include "quillmont/fault.hpp"

namespace quillmont::openscad {

namespace {

// Indices are 32 bits; a source is at most 4 GiB, so an arena would have to hold many of
// them to run out. The source set bounds what it expands long before that.
std::uint32_t index_of(std::size_t size) {
    // kScadNone stands for "no node", so it must not come out as an index; 4294967294 is the
    // largest value accepted.
    if (size >= kScadNone) throw InternalFault("OpenSCAD syntax tree larger than 2^32 nodes");
    return static_cast<std::uint32_t>(size);
}

// The run is taken before the insert, so first is the old end: three items added to an array of
// five give {5, 3}. The items must not lie in the same array, since growing it could move them.
template <class T>
ScadRun append(std::vector<T>& to, std::span<const T> items) {
    const ScadRun run{index_of(to.size()), index_of(items.size())};
    to.insert(to.end(), items.begin(), items.end());
    return run;
}

template <class T>
std::uint32_t push(std::vector<T>& to, const T& item) {
    const std::uint32_t id = index_of(to.size());
    to.push_back(item);
    return id;
}

}  // namespace

ScadExprId ScadArena::add(const ScadExpr& e) {
    return push(exprs_, e);
}
ScadStatementId ScadArena::add(const ScadStatement& s) {
    return push(statements_, s);
}
ScadElementId ScadArena::add(const ScadListElement& e) {
    return push(elements_, e);
}

ScadText ScadArena::add_text(std::string_view text) {
    const ScadText t{index_of(chars_.size()), index_of(text.size())};
    chars_.append(text);
    return t;
}

ScadRun ScadArena::add_elements(std::span<const ScadElementId> ids) {
    return append(element_ids_, ids);
}
ScadRun ScadArena::add_statements(std::span<const ScadStatementId> ids) {
    return append(statement_ids_, ids);
}
ScadRun ScadArena::add_arguments(std::span<const ScadArgument> items) {
    return append(arguments_, items);
}
ScadRun ScadArena::add_bindings(std::span<const ScadBinding> items) {
    return append(bindings_, items);
}
ScadRun ScadArena::add_parameters(std::span<const ScadParameter> items) {
    return append(parameters_, items);
}
ScadRun ScadArena::add_modifiers(std::span<const ScadModifier> items) {
    return append(modifiers_, items);
}

ScadArena::Mark ScadArena::mark() const {
    return {{exprs_.size(), statements_.size(), elements_.size(), element_ids_.size(),
             statement_ids_.size(), arguments_.size(), bindings_.size(), parameters_.size(),
             modifiers_.size(), chars_.size()}};
}

// Reads the sizes in the order mark() wrote them. Nested marks are undone newest first, or a
// resize would grow an array with default entries. Ids and runs taken after the mark are void
// afterwards.
void ScadArena::rollback(const Mark& m) {
    exprs_.resize(m.sizes[0]);
    statements_.resize(m.sizes[1]);
    elements_.resize(m.sizes[2]);
    element_ids_.resize(m.sizes[3]);
    statement_ids_.resize(m.sizes[4]);
    arguments_.resize(m.sizes[5]);
    bindings_.resize(m.sizes[6]);
    parameters_.resize(m.sizes[7]);
    modifiers_.resize(m.sizes[8]);
    chars_.resize(m.sizes[9]);
}

// Counts capacity, not size, so a rollback does not lower the figure.
std::size_t ScadArena::bytes() const {
    return exprs_.capacity() * sizeof(ScadExpr) + statements_.capacity() * sizeof(ScadStatement) +
           elements_.capacity() * sizeof(ScadListElement) +
           element_ids_.capacity() * sizeof(ScadElementId) +
           statement_ids_.capacity() * sizeof(ScadStatementId) +
           arguments_.capacity() * sizeof(ScadArgument) +
           bindings_.capacity() * sizeof(ScadBinding) +
           parameters_.capacity() * sizeof(ScadParameter) +
           modifiers_.capacity() * sizeof(ScadModifier) + chars_.capacity();
}

}  // namespace quillmont::openscad
