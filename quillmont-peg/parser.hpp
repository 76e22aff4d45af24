#pragma once
// Runs a grammar over a text: a parse tree of the nodes that normal and atomic rules yield (a
// rule marked pass_single that yielded one node stands as that node), or
// the furthest-failure report (where the text stopped matching, which rules were expected and
// which were unexpected there).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-peg/grammar.hpp"

namespace quillmont::peg {

// Offsets fit 32 bits: longer texts are refused.
struct Node {
    RuleId rule = 0;
    std::uint32_t start = 0;  // byte offsets into the text, end exclusive
    std::uint32_t end = 0;
    std::uint32_t first_child = 0;  // index into the tree's child list
    std::uint32_t child_count = 0;
};

class Tree;

// A node of a tree, with its children in input order.
class NodeRef {
public:
    NodeRef(const Tree* tree, std::uint32_t id) : tree_(tree), id_(id) {}

    RuleId rule() const;
    std::size_t start() const;
    std::size_t end() const;
    std::string_view text() const;
    std::size_t child_count() const;
    NodeRef child(std::size_t i) const;

    class Iterator {
    public:
        Iterator(const Tree* tree, const std::uint32_t* at) : tree_(tree), at_(at) {}
        NodeRef operator*() const { return NodeRef(tree_, *at_); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return at_ != o.at_; }

    private:
        const Tree* tree_;
        const std::uint32_t* at_;
    };
    struct Children {
        Iterator b, e;
        Iterator begin() const { return b; }
        Iterator end() const { return e; }
    };
    Children children() const;

private:
    const Tree* tree_;
    std::uint32_t id_;
};

// The nodes of a successful parse. It refers to the text it was parsed from, which must
// outlive it.
class Tree {
public:
    std::string_view text() const { return text_; }
    std::size_t top_count() const { return top_.size(); }
    NodeRef top(std::size_t i) const { return NodeRef(this, top_[i]); }
    NodeRef::Children tops() const {
        return {NodeRef::Iterator(this, top_.data()),
                NodeRef::Iterator(this, top_.data() + top_.size())};
    }

private:
    friend class NodeRef;
    friend class Machine;
    std::string_view text_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> kids_;
    std::vector<std::uint32_t> top_;
};

// Why a parse failed. `expected` and `unexpected` hold rule ids, ascending, each once.
struct Failure {
    std::size_t position = 0;  // byte offset of the furthest failure
    std::size_t line = 1;      // 1-based
    std::size_t column = 1;    // 1-based, in characters
    std::string line_text;     // the line holding `position`, prepared for display
    std::vector<RuleId> expected;
    std::vector<RuleId> unexpected;
    // Set when a limit stopped the parse (nesting too deep); it then replaces the message.
    std::string limit;
};

struct ParseOptions {
    // Rule calls nest at most this deep; deeper nesting ends the whole parse with a Failure
    // whose `limit` says so (a clean stop where the stack would otherwise run out).
    std::uint32_t max_depth = 256;
    // Memoised rule bodies, cached skips and scans, and first-byte tests. They change no
    // result; turning them off exists to check exactly that.
    bool shortcuts = true;
    // A body that took fewer steps than this is recomputed when asked again, not stored.
    std::uint32_t memo_min_steps = 256;
    // Expression steps a parse may take before it stops with a Failure whose `limit` says so;
    // 0 for no bound. Ordered choices that share a long prefix can take time exponential in
    // the nesting to locate an error (stored bodies that saw the furthest failure are rerun
    // to note it again), so a grammar read from untrusted input sets one.
    std::uint64_t max_steps = 0;
};

// Runs rule `start` from offset 0. The match need not reach the end of the text.
tl::expected<Tree, Failure> parse(const Grammar& grammar, RuleId start, std::string_view text,
                                  const ParseOptions& options = {});

// "expected a, b, or c" and the like, naming rules by their names; the limit text when set.
std::string failure_message(const Grammar& grammar, const Failure& failure);

// The six-line note: arrow with line and column, the line, a marker under the column, and
// the message.
std::string render_failure(const Failure& failure, std::string_view message);

// Fills line, column and line_text of `failure` from its position in `text`.
void locate_failure(std::string_view text, Failure& failure);

}  // namespace quillmont::peg
