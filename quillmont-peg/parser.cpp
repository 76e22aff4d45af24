#include "quillmont-peg/parser.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "quillmont-peg/utf8.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::peg {

RuleId NodeRef::rule() const {
    return tree_->nodes_[id_].rule;
}
std::size_t NodeRef::start() const {
    return tree_->nodes_[id_].start;
}
std::size_t NodeRef::end() const {
    return tree_->nodes_[id_].end;
}
std::string_view NodeRef::text() const {
    const Node& n = tree_->nodes_[id_];
    return tree_->text_.substr(n.start, n.end - n.start);
}
std::size_t NodeRef::child_count() const {
    return tree_->nodes_[id_].child_count;
}
NodeRef NodeRef::child(std::size_t i) const {
    return NodeRef(tree_, tree_->kids_[tree_->nodes_[id_].first_child + i]);
}
NodeRef::Children NodeRef::children() const {
    const Node& n = tree_->nodes_[id_];
    const std::uint32_t* at = tree_->kids_.data() + n.first_child;
    return {Iterator(tree_, at), Iterator(tree_, at + n.child_count)};
}

namespace {

enum class Look : std::uint8_t { None, Positive, Negative };

// A rule body computed at one position.
struct Memo {
    bool ok = false;
    std::size_t end = 0;
    std::uint32_t nodes_at = 0;  // the nodes the body yielded, in Machine::memo_nodes_
    std::uint32_t node_count = 0;
    // Highest position at which the body noted a rule for the error report, or -1. A stored
    // body may stand in for a rerun only when the furthest position already lies beyond it,
    // because every note of the rerun would then change nothing.
    std::int64_t note_hi = -1;
};

bool yields_node(RuleKind k) {
    return k == RuleKind::Normal || k == RuleKind::Atomic;
}
bool runs_atomic(RuleKind k) {
    return k == RuleKind::Atomic || k == RuleKind::SilentAtomic;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Shortens a list. Out of line, as are the other helpers below that the recursion calls: the
// frames of rule, body and expression repeat once per level of nesting.
template <class T>
[[gnu::noinline]] void cut_back(std::vector<T>& v, std::size_t n) {
    v.resize(n);
}
// Most failures made nothing to drop: the test stays inline.
template <class T>
inline void cut(std::vector<T>& v, std::size_t n) {
    if (v.size() > n) cut_back(v, n);
}

std::int64_t higher(std::int64_t a, std::int64_t b) {
    return a < b ? b : a;
}

}  // namespace

class Machine {
public:
    Machine(const Grammar& g, std::string_view text, const ParseOptions& options)
        : g_(g),
          text_(text),
          max_depth_(options.max_depth),
          shortcuts_(options.shortcuts),
          memo_min_steps_(options.memo_min_steps),
          max_steps_(options.max_steps == 0 ? std::numeric_limits<std::uint64_t>::max()
                                            : options.max_steps),
          memo_count_(g.rule_count(), 0),
          memo_at_(text.size() / 64 + 1, 0),
          scans_(g.scan_slot_count()) {
        tree_.text_ = text;
        // Schema texts yield about one node per ten bytes; more grow the lists as usual.
        tree_.nodes_.reserve(text.size() / 16);
        tree_.kids_.reserve(text.size() / 16);
        if (g.whitespace_rule()) ws_first_ = g.first(g.rule(*g.whitespace_rule()).body);
        if (g.comment_rule()) comment_first_ = g.first(g.rule(*g.comment_rule()).body);
    }

    tl::expected<Tree, Failure> run(RuleId start) {
        if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
            return fail_with_limit(0, "text longer than 4 GiB");
        }
        const bool ok = call(start);
        if (aborted_) return fail_with_limit(abort_pos_, limit_text_);
        if (ok) {
            tree_.top_ = std::move(pending_);
            return std::move(tree_);
        }
        Failure f;
        f.position = attempt_pos_;
        f.expected = std::move(pos_att_);
        f.unexpected = std::move(neg_att_);
        for (std::vector<RuleId>* v : {&f.expected, &f.unexpected}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        locate_failure(text_, f);
        return tl::unexpected(std::move(f));
    }

private:
    tl::unexpected<Failure> fail_with_limit(std::size_t pos, std::string text) {
        Failure f;
        f.position = pos;
        f.limit = std::move(text);
        locate_failure(text_, f);
        return tl::unexpected(std::move(f));
    }

    unsigned char byte() const { return static_cast<unsigned char>(text_[pos_]); }

    // In atomic mode nothing is noted and no node is made, so an expression that cannot
    // start with the next byte may be failed without running it.
    bool cannot_match(std::uint32_t e) const {
        return shortcuts_ && !g_.nullable(e) && (pos_ >= text_.size() || !g_.first(e).has(byte()));
    }
    // The same in any mode for expressions that note nothing: an operator rule that cannot
    // start here fails without running its body.
    bool skippable(std::uint32_t e) const { return (atomic_ || g_.plain(e)) && cannot_match(e); }

    [[gnu::noinline]] void abort_parse(std::string text) {
        if (aborted_) return;
        aborted_ = true;
        abort_pos_ = pos_;
        limit_text_ = std::move(text);
    }

    std::size_t attempts_at(std::size_t p) const {
        return p == attempt_pos_ ? pos_att_.size() + neg_att_.size() : 0;
    }

    // Notes rule r, which started at p, for the error report. When the rules inside it left
    // exactly one note at p, that note is the more precise one and stays.
    [[gnu::noinline]] void note(RuleId r, std::size_t p, std::size_t pos_mark, std::size_t neg_mark,
                                std::size_t before) {
        note_hi_ = higher(note_hi_, static_cast<std::int64_t>(p));
        const std::size_t now = attempts_at(p);
        if (now > before && now - before == 1) return;
        if (p == attempt_pos_) {
            if (pos_att_.size() > pos_mark) cut(pos_att_, pos_mark);
            if (neg_att_.size() > neg_mark) cut(neg_att_, neg_mark);
        }
        if (p > attempt_pos_) {
            pos_att_.clear();
            neg_att_.clear();
            attempt_pos_ = p;
        }
        if (p == attempt_pos_) (look_ != Look::Negative ? pos_att_ : neg_att_).push_back(r);
    }

    bool call(RuleId r) {
        if (aborted_) return false;
        const Rule& rule = g_.rule(r);
        if (atomic_ && cannot_match(rule.body)) return false;
        if (depth_ >= max_depth_) {
            too_deep();
            return false;
        }
        ++depth_;
        const std::size_t p = pos_;
        const bool caller_atomic = atomic_;
        const Look look = look_;
        const bool noted = yields_node(rule.kind) && !caller_atomic;
        std::size_t pos_mark = 0, neg_mark = 0, before = 0;
        if (noted) {
            if (p == attempt_pos_) pos_mark = pos_att_.size(), neg_mark = neg_att_.size();
            before = attempts_at(p);
        }
        const std::size_t mark = pending_.size();
        const std::size_t node_mark = tree_.nodes_.size();
        const std::size_t kid_mark = tree_.kids_.size();
        if (runs_atomic(rule.kind)) atomic_ = true;
        const bool ok = !skippable(rule.body) && body(r, rule.body, p);
        atomic_ = caller_atomic;
        --depth_;
        if (aborted_) return false;
        if (ok) {
            if (noted && look == Look::Negative) note(r, p, pos_mark, neg_mark, before);
            if (noted && look == Look::None && !(rule.pass_single && pending_.size() == mark + 1)) {
                make_node(r, p, mark);
            }
        } else {
            if (noted && look != Look::Negative) note(r, p, pos_mark, neg_mark, before);
            cut(pending_, mark);
            pos_ = p;
            // Nodes made inside a failed rule are unreachable, unless a stored body holds them.
            if (node_mark >= memo_node_floor_) {
                cut(tree_.nodes_, node_mark);
                cut(tree_.kids_, kid_mark);
            }
        }
        return ok;
    }

    [[gnu::noinline]] bool too_many_steps() {
        if (!aborted_) {
            abort_parse(fmt::format("parse stopped after {} steps", max_steps_));
            abort_pos_ = std::max(abort_pos_, attempt_pos_);  // the furthest failure seen
        }
        return false;
    }

    [[gnu::noinline]] void too_deep() {
        abort_parse(fmt::format("nesting deeper than {} levels", max_depth_));
    }

    [[gnu::noinline]] void make_node(RuleId r, std::size_t start, std::size_t mark) {
        if (tree_.nodes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1 ||
            tree_.kids_.size() >= std::numeric_limits<std::uint32_t>::max() - pending_.size()) {
            abort_parse("more than 2^32 nodes");
            return;
        }
        Node n;
        n.rule = r;
        n.start = static_cast<std::uint32_t>(start);
        n.end = static_cast<std::uint32_t>(pos_);
        n.first_child = static_cast<std::uint32_t>(tree_.kids_.size());
        n.child_count = static_cast<std::uint32_t>(pending_.size() - mark);
        tree_.kids_.insert(tree_.kids_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(mark),
                           pending_.end());
        cut(pending_, mark);
        pending_.push_back(static_cast<std::uint32_t>(tree_.nodes_.size()));
        tree_.nodes_.push_back(n);
    }

    static std::uint64_t memo_key(RuleId r, std::size_t p, unsigned variant) {
        return (static_cast<std::uint64_t>(p) << 32) | (static_cast<std::uint64_t>(r) << 2) |
               variant;
    }

    // A rule's body, through the memo table: per rule, position and the state that decides
    // what the body does (atomic mode; otherwise the lookahead state).
    bool body(RuleId r, std::uint32_t expr, std::size_t p) {
        const std::uint64_t key = memo_key(r, p, atomic_ ? 0u : 1u + static_cast<unsigned>(look_));
        if (memo_count_[r] > 0 && ((memo_at_[p >> 6] >> (p & 63)) & 1)) {
            const int hit = replay(key);
            if (hit >= 0) return hit == 1;
        }
        const std::uint64_t steps_before = steps_;
        const std::int64_t outer_hi = note_hi_;
        note_hi_ = -1;
        const std::size_t mark = pending_.size();
        const bool ok = eval(expr);
        const std::int64_t body_hi = note_hi_;
        note_hi_ = higher(outer_hi, body_hi);
        if (shortcuts_ && !aborted_ && steps_ - steps_before >= memo_min_steps_) {
            store(r, key, ok, body_hi, mark);
        }
        return ok;
    }

    // A stored body standing in for a rerun: -1 when there is none that may, else its result.
    [[gnu::noinline]] int replay(std::uint64_t key) {
        const auto it = memo_.find(key);
        if (it == memo_.end()) return -1;
        const Memo& m = it->second;
        if (m.note_hi >= 0 && m.note_hi >= static_cast<std::int64_t>(attempt_pos_)) return -1;
        note_hi_ = higher(note_hi_, m.note_hi);
        if (!m.ok) return 0;
        pos_ = m.end;
        pending_.insert(pending_.end(), memo_nodes_.begin() + m.nodes_at,
                        memo_nodes_.begin() + m.nodes_at + m.node_count);
        return 1;
    }

    [[gnu::noinline]] void store(RuleId r, std::uint64_t key, bool ok, std::int64_t note_hi,
                                 std::size_t mark) {
        Memo m;
        m.ok = ok;
        m.note_hi = note_hi;
        if (ok) {
            m.end = pos_;
            m.nodes_at = static_cast<std::uint32_t>(memo_nodes_.size());
            m.node_count = static_cast<std::uint32_t>(pending_.size() - mark);
            memo_nodes_.insert(memo_nodes_.end(),
                               pending_.begin() + static_cast<std::ptrdiff_t>(mark),
                               pending_.end());
            memo_node_floor_ = tree_.nodes_.size();
        }
        if (memo_.insert_or_assign(key, m).second) ++memo_count_[r];
        const std::size_t p = static_cast<std::size_t>(key >> 32);
        memo_at_[p >> 6] |= std::uint64_t{1} << (p & 63);
    }

    // WHITESPACE* (COMMENT WHITESPACE*)*, in atomic mode; a pure function of the position.
    // Asked again where the last skip started, it repeats the answer without a call.
    void skip() {
        if (shortcuts_ && pos_ == skip_from_) {
            pos_ = skip_to_;
            return;
        }
        skip_run();
    }

    [[gnu::noinline]] void skip_run() {
        const std::optional<RuleId> ws = g_.whitespace_rule();
        if (!ws) return;
        const std::size_t from = pos_;
        const std::optional<RuleId> comment = g_.comment_rule();
        for (;;) {
            while ((!shortcuts_ || (pos_ < text_.size() && ws_first_.has(byte()))) && call(*ws)) {
            }
            if (!comment) break;
            if (shortcuts_ && (pos_ >= text_.size() || !comment_first_.has(byte()))) break;
            if (!call(*comment)) break;
        }
        skip_from_ = from;
        skip_to_ = pos_;
    }

    // (!"literal" ANY)* in atomic mode: the run up to the literal's next occurrence, or to the
    // end. The last answer is kept: it holds for every start between its query and its find,
    // so scans that fail to the end of the text from many starts cost one search.
    [[gnu::noinline]] void scan(std::uint32_t slot, const Expr& repetition) {
        const std::string_view literal =
            g_.literal(g_.expr(g_.expr(g_.child(g_.expr(repetition.b), 0)).b));
        Scan& s = scans_[slot];
        if (!(s.valid && s.from <= pos_ && pos_ <= s.found)) {
            const std::size_t f = text_.find(literal, pos_);
            s.valid = true;
            s.from = pos_;
            s.found = f == std::string_view::npos ? text_.size() : f;
            steps_ += (s.found - pos_) / 16;  // the search is work a rerun would repeat
        }
        pos_ = s.found;
    }

    bool repeat(const Expr& x, std::uint32_t e) {
        if (atomic_ && shortcuts_) {
            const std::uint32_t slot = g_.scan_slot(e);
            if (slot != Grammar::kNoScan) {
                scan(slot, x);
                return true;
            }
        }
        if (!eval(x.b)) return x.op == Op::Star;
        if (x.op == Op::Plus && !atomic_) {
            // a+ is a, a skip point, then a*: this skip stays even when a* matches nothing.
            skip();
            const std::size_t mark = pending_.size();
            if (!eval(x.b)) {
                cut(pending_, mark);
                return true;
            }
        }
        while (!aborted_) {
            const std::size_t p = pos_;
            const std::size_t mark = pending_.size();
            if (!atomic_) skip();
            if (!eval(x.b)) {
                pos_ = p;
                cut(pending_, mark);
                break;
            }
            if (pos_ == p) break;
        }
        return true;
    }

    // Literals, ranges, ANY and the ends of the input.
    [[gnu::noinline]] bool terminal(const Expr& x) {
        switch (x.op) {
            case Op::Literal: {
                const std::string_view lit = g_.literal(x);
                // Most literals are a byte or two: the first byte settles nearly every test.
                if (lit.size() > text_.size() - pos_) return false;
                if (!lit.empty() && text_[pos_] != lit[0]) return false;
                if (lit.size() > 1 && text_.compare(pos_ + 1, lit.size() - 1, lit.substr(1)) != 0)
                    return false;
                pos_ += lit.size();
                return true;
            }
            case Op::LiteralCI: {
                const std::string_view lit = g_.literal(x);
                if (text_.size() - pos_ < lit.size()) return false;
                for (std::size_t i = 0; i < lit.size(); ++i) {
                    if (ascii_lower(text_[pos_ + i]) != ascii_lower(lit[i])) return false;
                }
                pos_ += lit.size();
                return true;
            }
            case Op::Range: {
                if (pos_ >= text_.size()) return false;
                const detail::Char c = detail::decode(text_, pos_);
                if (c.code == detail::kInvalid || c.code < x.a || c.code > x.b) return false;
                pos_ += c.size;
                return true;
            }
            case Op::Any:
                if (pos_ >= text_.size()) return false;
                pos_ += detail::decode(text_, pos_).size;
                return true;
            case Op::Soi:
                return pos_ == 0;
            case Op::Eoi:
                return pos_ == text_.size();
            default:
                return false;
        }
    }

    // One expression. Each kind runs in a function of its own, so that a level of nesting
    // costs only the frames of the kinds it passes through.
    bool eval(std::uint32_t e) {
        if (++steps_ > max_steps_) return too_many_steps();
        const Expr& x = g_.expr(e);
        switch (x.op) {
            case Op::Seq:
                return sequence(x);
            case Op::Choice:
                return choice(x);
            case Op::Optional:
                if (!skippable(x.b)) eval(x.b);
                return true;
            case Op::Star:
            case Op::Plus:
                return repeat(x, e);
            case Op::Not:
                return lookahead(x);
            case Op::Call:
                return call(x.a);
            default:
                return terminal(x);
        }
    }

    [[gnu::noinline]] bool sequence(const Expr& x) {
        const std::size_t p = pos_;
        const std::size_t mark = pending_.size();
        for (std::uint32_t k = 0; k < x.b; ++k) {
            if (k > 0 && !atomic_) skip();
            const std::uint32_t c = g_.child(x, k);
            if (skippable(c) || !eval(c)) {
                pos_ = p;
                cut(pending_, mark);
                return false;
            }
        }
        return true;
    }

    [[gnu::noinline]] bool choice(const Expr& x) {
        for (std::uint32_t k = 0; k < x.b; ++k) {
            const std::uint32_t c = g_.child(x, k);
            if (skippable(c)) continue;
            if (eval(c)) return true;
            if (aborted_) return false;
        }
        return false;
    }

    [[gnu::noinline]] bool lookahead(const Expr& x) {
        const Look saved = look_;
        look_ = look_ == Look::Negative ? Look::Positive : Look::Negative;
        const std::size_t p = pos_;
        const std::size_t mark = pending_.size();
        const bool ok = eval(x.b);
        pos_ = p;
        cut(pending_, mark);
        look_ = saved;
        return !ok;
    }

    struct Scan {
        bool valid = false;
        std::size_t from = 0;
        std::size_t found = 0;
    };

    const Grammar& g_;
    std::string_view text_;
    std::uint32_t max_depth_;
    bool shortcuts_;
    std::uint64_t memo_min_steps_;
    std::uint64_t max_steps_;

    std::size_t pos_ = 0;
    bool atomic_ = false;
    Look look_ = Look::None;
    std::uint32_t depth_ = 0;
    std::uint64_t steps_ = 0;

    Tree tree_;
    std::vector<std::uint32_t> pending_;  // nodes made at the current level, in input order

    std::size_t attempt_pos_ = 0;
    std::vector<RuleId> pos_att_;
    std::vector<RuleId> neg_att_;
    std::int64_t note_hi_ = -1;

    std::unordered_map<std::uint64_t, Memo> memo_;
    std::vector<std::uint32_t> memo_count_;  // stored bodies per rule
    std::vector<std::uint64_t> memo_at_;     // one bit per position: some body stored there
    std::vector<std::uint32_t> memo_nodes_;
    std::size_t memo_node_floor_ = 0;  // nodes below this may be held by stored bodies
    std::vector<Scan> scans_;

    ByteSet ws_first_;
    ByteSet comment_first_;
    std::size_t skip_from_ = std::numeric_limits<std::size_t>::max();
    std::size_t skip_to_ = 0;

    bool aborted_ = false;
    std::size_t abort_pos_ = 0;
    std::string limit_text_;
};

tl::expected<Tree, Failure> parse(const Grammar& grammar, RuleId start, std::string_view text,
                                  const ParseOptions& options) {
    if (start >= grammar.rule_count()) throw InternalFault("peg parse: unknown start rule");
    Machine m(grammar, text, options);
    return m.run(start);
}

}  // namespace quillmont::peg
