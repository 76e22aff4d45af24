// The query language: every message with its byte position, the grammar's corner cases, the
// evaluation rules over a small hand-made tree, and hostile filters that must end quickly.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-utils/query/query.hpp"

namespace quillmont::query {
namespace {

// Pins down a filter language from its text to the node indices it selects. Malformed filters must
// fail in parse_query with an exact message and start byte, while valid ones are opened up through
// their variants to check how terms were grouped. The evaluation tests then parse a filter and
// hand it to run_query over small hand-built scenes, comparing the whole index list. The last
// group feeds very long or deeply nested filters and costly patterns, and uses error positions,
// tree shape and results as evidence that the work stayed bounded.
struct ErrorCase {
    std::string filter;
    std::string message;
    // Zero-based byte offset into filter. When the input ends too early it equals the filter's
    // length, as for `a or` with 4; an unterminated string reports its opening quote instead, as
    // for `name == "abc` with 8.
    std::size_t start;
};

TEST(QueryParse, MessagesAndPositions) {
    // The UTF-8 bytes of the dash used in the messages. Written as escapes, the comparison does
    // not depend on the encoding the compiler assumes for this source.
    const std::string dash = "\xE2\x80\x94";
    const std::vector<ErrorCase> cases = {
        {"", "expected a field name", 0},
        {" \t\r\n", "expected a field name", 4},
        {"a ! b", "unknown operator `!` " + dash + " negation is `not`", 2},
        {"a = b", "unknown operator `=` " + dash + " equality is `==`", 2},
        {"a ~ b", "unknown operator `~` " + dash + " a regex match is `~=`", 2},
        // Lexing comes first: the stray ~ wins over the grammar error before it.
        {"a == == b ~", "unknown operator `~` " + dash + " a regex match is `~=`", 10},
        {"name == \"abc", "unterminated string", 8},
        {"name == 'a\\'", "unterminated string", 8},
        {"x == 1.2.3", "not a number", 5},
        {"x == -y", "unexpected character `-` " + dash + " quote it if it belongs to a name", 5},
        {"x == \xC3\xA9t\xC3\xA9", "unexpected character `\xC3\xA9` " + dash + " quote it if it belongs to a name", 5},
        {"a\x0B", "unexpected character `\x0B` " + dash + " quote it if it belongs to a name", 1},
        {"a == 1 b", "unexpected trailing input", 7},
        {"a or", "expected an expression after `or`", 4},
        {"a AND )", "expected an expression after `and`", 6},
        {"NOT", "expected an expression after `not`", 3},
        {"a or (", "expected a field name", 6},
        {"(a", "expected `)`", 2},
        {"(visible and geometry", "expected `)`", 21},
        {"has == x", "`has()` needs a `(`", 4},
        {"has()", "`has()` needs an expression " + dash + " `has(true)` matches any node with one", 5},
        {"Has() and x", "`Has()` needs an expression " + dash + " `Has(true)` matches any node with one", 6},
        {"within(a", "expected `)`", 8},
        {"props.", "expected a property name after `props.`", 6},
        {"props.(", "expected a property name after `props.`", 6},
        {".a", "a property name containing a dot must be quoted whole, as in `\"Pset_WallCommon.LoadBearing\"`", 0},
        {"Pset.x == 1",
         "a property name containing a dot must be quoted whole, as in `\"Pset_WallCommon.LoadBearing\"`", 4},
        {"props == x",
         "`props` alone asks whether a node has any property; to compare one, name it, as in "
         "`props.Material == Steel`",
         6},
        {"props in (a)",
         "`props` alone asks whether a node has any property; to compare one, name it, as in "
         "`props.Material == Steel`",
         6},
        {"name", "this node field is always present and is not a boolean " + dash + " compare it, as in `class == ON_Brep`",
         4},
        {"depth and visible",
         "this node field is always present and is not a boolean " + dash + " compare it, as in `class == ON_Brep`", 6},
        {"depth == \"2\"", "`depth` is a number; compare it with a number", 9},
        {"DEPTH in (1, \"2\")", "`depth` is a number; compare it with a number", 13},
        {"depth ~= 2", "`depth` is a number; compare it with a number", 6},
        {"x in 1", "`in` needs a parenthesised list", 5},
        {"x in (1,)", "expected a value", 8},
        {"x in ()", "expected a value", 6},
        {"x in (1 2)", "expected `)`", 8},
        {"x ~= 5", "`~=` needs a pattern", 5},
        {"x ~= true", "`~=` needs a pattern", 5},
        {"x ==", "expected a value", 4},
        {"x == )", "expected a value", 5},
    };
    // The assertion comes first because error() is only meaningful for a filter that failed. It
    // also leaves the test at the first filter that parses, whereas a wrong message or position is
    // recorded and the loop goes on.
    for (const ErrorCase& c : cases) {
        const auto q = parse_query(c.filter);
        ASSERT_FALSE(q) << c.filter;
        EXPECT_EQ(q.error().message, c.message) << c.filter;
        EXPECT_EQ(q.error().start, c.start) << c.filter;
    }
    // What follows the prefix is the regex library's wording, so only the prefix and the presence
    // of more text are checked. Searching backwards from position 0 can match nowhere but at the
    // start. The position is that of the pattern's opening quote: `name` takes bytes 0 to 3, `~=`
    // 5 and 6, the quote 8.
    const auto bad_pattern = parse_query("name ~= \"(a\"");
    ASSERT_FALSE(bad_pattern);
    EXPECT_EQ(bad_pattern.error().message.rfind("invalid regular expression: ", 0), 0u);
    EXPECT_GT(bad_pattern.error().message.size(), std::string("invalid regular expression: ").size());
    EXPECT_EQ(bad_pattern.error().start, 8u);
    // The export shows the start offset: an unclosed parenthesis at the end of 17 bytes.
    const auto unclosed = parse_query("(visible and cls");
    ASSERT_FALSE(unclosed);
    EXPECT_EQ(render_query_error(unclosed.error()), "expected `)` (at byte 16)");
}

TEST(QueryLex, TokensAsWritten) {
    // Numbers have no exponent form, so `1e5` splits into the number 1 and the word `e5`. The
    // minus sign in `-3.5` belongs to the number rather than being a token of its own.
    const auto tokens = lex_query("1e5 x == -3.5 'it\\'s' \"a\\d\\\\\"");
    ASSERT_TRUE(tokens);
    using K = QueryToken::Kind;
    // Seven tokens: 1, e5, x, ==, -3.5 and the two strings. No end marker is appended to the list.
    // The size is asserted because the lines below index without a bounds check.
    ASSERT_EQ(tokens->size(), 7u);
    EXPECT_EQ((*tokens)[0].kind, K::Number);
    EXPECT_EQ((*tokens)[0].number, 1.0);
    EXPECT_EQ((*tokens)[1].kind, K::Word);
    EXPECT_EQ((*tokens)[1].text, "e5");
    EXPECT_EQ((*tokens)[4].number, -3.5);
    EXPECT_EQ((*tokens)[5].text, "it's");
    // The length counts source bytes, with both quotes and the backslash, while the text holds
    // only the four unescaped characters. Positions in messages refer to the source, so the two
    // must not be mixed up.
    EXPECT_EQ((*tokens)[5].length, 7u);
    // A backslash before d stays for the matcher; a doubled one is one backslash.
    EXPECT_EQ((*tokens)[6].text, "a\\d\\");
    // Without spaces the lexer must take the longest operator at each point: `<<=` has to become
    // `<` and `<=`, and `>>=` likewise `>` and `>=`. Taking single characters first would leave a
    // stray `=`, which is an error.
    const auto ops = lex_query("<<=>>=!=~=(),.");
    ASSERT_TRUE(ops);
    std::vector<K> kinds;
    for (const auto& t : *ops) kinds.push_back(t.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::Lt, K::Le, K::Gt, K::Ge, K::Ne, K::Match, K::LParen, K::RParen, K::Comma,
                                     K::Dot}));
}

TEST(QueryParse, ShapesOfValidFilters) {
    // Near neighbours of rejected filters: `has == x` fails but `"has" == x` passes, and a dotted
    // property name passes once it is quoted whole. Here only acceptance is checked; shapes follow
    // below.
    for (const char* ok : {"visible", "props", "NOT Visible AND Class == ON_Brep", "depth >= 2", "depth in (1, 2)",
                           "\"has\" == x", "props.\"Pset_WallCommon.LoadBearing\"", "not not x",
                           "has(has(x)) or within(true)", "x == -3.5", "\"name\" == a", "x ~= '\\d+'"}) {
        EXPECT_TRUE(parse_query(ok)) << ok;
    }
    // Keywords in any case; the value keeps its case; a quoted word is a property.
    const auto q = parse_query("NOT Visible AND Class == ON_Brep");
    ASSERT_TRUE(q);
    // std::get throws when the variant holds another alternative, so a wrong grouping fails the
    // test right here. `not` must bind tighter than `and`: the top is an And whose left side is
    // the Not, and not a Not round the whole filter.
    const auto& top = std::get<QueryExpr::And>(q->root->kind);
    const auto& left = std::get<QueryExpr::Not>(top.left->kind);
    EXPECT_EQ(std::get<NodeField>(std::get<QueryExpr::Test>(left.operand->kind).field.kind), NodeField::Visible);
    const auto& cmp = std::get<QueryExpr::Test>(top.right->kind);
    EXPECT_EQ(std::get<NodeField>(cmp.field.kind), NodeField::Class);
    EXPECT_EQ(std::get<QueryValue::Text>(std::get<QueryTest::Compare>(cmp.test.kind).value.kind).value, "ON_Brep");

    const auto has = parse_query("\"has\" == x");
    ASSERT_TRUE(has);
    EXPECT_EQ(std::get<QueryField::Property>(std::get<QueryExpr::Test>(has->root->kind).field.kind).name, "has");
    const auto x = parse_query("x == -3.5");
    ASSERT_TRUE(x);
    EXPECT_EQ(std::get<QueryValue::Number>(
                  std::get<QueryTest::Compare>(std::get<QueryExpr::Test>(x->root->kind).test.kind).value.kind)
                  .value,
              -3.5);
    // a or b or c groups to the left.
    const auto chain = parse_query("a or b or c");
    ASSERT_TRUE(chain);
    const auto& outer = std::get<QueryExpr::Or>(chain->root->kind);
    // The outer Or holds `(a or b)` on its left and `c` on its right. The walk down a long chain
    // further below depends on this left grouping.
    EXPECT_TRUE(std::holds_alternative<QueryExpr::Or>(outer.left->kind));
    // Relations get their tables inner first.
    const auto nested = parse_query("has(child_of(a)) and within(b)");
    ASSERT_TRUE(nested);
    ASSERT_EQ(nested->relations.size(), 3u);
    EXPECT_EQ(nested->relations[0]->relation, RelationKind::ChildOf);
    EXPECT_EQ(nested->relations[1]->relation, RelationKind::Has);
    EXPECT_EQ(nested->relations[2]->relation, RelationKind::Within);
}

// 0 root "Assembly" (attrs material=steel, count=5 integer, list [1,2,3], empty list, size " 12 ")
//   1 "Bolt" visible, geometry, attr MATERIAL=Steel
//     3 "Bolt M8" invisible
//   2 "BOLT" instances 1
// 4 parent outside the table
// 5 "ΟΔΟΣ" text "abc"; 6 "İstanbul"
Scene tree() {
    Scene scene;
    const auto node = [&](std::string name) {
        SceneNode n;
        // Taken before the node is appended, so index equals the node's position in the table, and
        // the id follows from it: the fourth node gets 3 and `#3`.
        n.index = scene.nodes.size();
        n.name = std::move(name);
        n.kind = "part";
        n.id = "#" + std::to_string(n.index);
        scene.nodes.push_back(std::move(n));
    };
    // Three names contain "bolt" in different cases. `name == bolt` needs the whole name and finds
    // 1 and 2; `name ~= bolt` matches anywhere and also finds 3, until `^` and `$` anchor it.
    for (const char* name : {"Assembly", "Bolt", "BOLT", "Bolt M8", "stray", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
                             "\xC4\xB0stanbul"}) {
        node(name);
    }
    using AV = AttributeValue;
    auto& n = scene.nodes;
    // Parent and child links are set separately and must agree, because nothing here derives one
    // from the other.
    n[0].children = {1, 2};
    n[1].parent = 0;
    n[1].children = {3};
    n[2].parent = 0;
    n[3].parent = 1;
    // The table has 7 nodes, so 99 names none of them. The link still counts for depth, which is
    // why `depth == 1` lists node 4, but `child_of(true)` leaves it out because there is no parent
    // node to test.
    n[4].parent = 99;
    n[2].instance_of = 1;
    n[1].has_geometry = 1;
    // The other nodes keep their default, which `visible` has to report as true.
    n[3].visible = 0;
    // A list matches when one of its elements does: `props.list == 2` and `props.list in (7, 3)`
    // both find this node. The empty list has no element to satisfy `==` or `!=`, yet the bare
    // `props.empty` holds because the property exists. The spaces in " 12 " check that text is
    // trimmed before it is compared as a number.
    n[0].attributes = {
        {"material", AV{AV::Text{"steel"}}},
        {"count", AV{AV::Integer{5}}},
        {"list", AV{AV::List{{AV{AV::Integer{1}}, AV{AV::Integer{2}}, AV{AV::Integer{3}}}}}},
        {"empty", AV{AV::List{}}},
        {"size", AV{AV::Text{" 12 "}}},
    };
    // The upper-case key beside node 0's lower-case one shows that property names match regardless
    // of case. The padded " TRUE " must still equal the boolean true, though ordering it with `<`
    // selects nothing.
    n[1].attributes = {{"MATERIAL", AV{AV::Text{"Steel"}}}, {"flag", AV{AV::Text{" TRUE "}}}};
    // Text that is not a number fails both `> 1` and `< 1`. NaN is unequal to every number, so `!=
    // 1` holds for it while `==`, `<` and `>=` all fail.
    n[5].attributes = {{"x", AV{AV::Text{"abc"}}}, {"nan", AV{AV::Real{std::nan("")}}}};
    scene.roots = {0, 5, 6};
    return scene;
}

TEST(QueryEval, Cases) {
    const Scene scene = tree();
    // A comparison needs the property to exist: `props.Material != Steel` selects nothing, since
    // the two nodes that have it are equal to Steel ignoring case, whereas `not props.Material ==
    // Steel` turns the result round and brings in the five nodes without it. Quoting also changes
    // the comparison: the integer 5 equals the number 5.0 and the text "5", but not the text
    // "5.0".
    const std::vector<std::pair<std::string, std::vector<std::uint64_t>>> cases = {
        {"true", {0, 1, 2, 3, 4, 5, 6}},
        {"visible", {0, 1, 2, 4, 5, 6}},
        {"geometry", {1}},
        {"instanced", {2}},
        {"props", {0, 1, 5}},
        {"props.Material != Steel", {}},
        {"not props.Material == Steel", {2, 3, 4, 5, 6}},
        {"props.MATERIAL == steel", {0, 1}},
        {"props.count == 5", {0}},
        {"props.count == 5.0", {0}},
        {"props.count == \"5\"", {0}},
        {"props.count == \"5.0\"", {}},
        {"props.size > 10", {0}},
        {"props.size > \"10\"", {0}},
        {"props.x > 1 or props.x < 1", {}},
        {"props.flag == true", {1}},
        {"props.flag < true", {}},
        {"props.nan != 1", {5}},
        {"props.nan == 1 or props.nan < 1 or props.nan >= 1", {}},
        {"name == bolt", {1, 2}},
        {"name ~= bolt", {1, 2, 3}},
        {"name ~= '^bolt$'", {1, 2}},
        {"visible == \"TRUE\"", {0, 1, 2, 4, 5, 6}},
        {"visible == 1", {}},
        {"props.list == 2", {0}},
        {"props.list in (7, 3)", {0}},
        {"props.empty", {0}},
        {"props.empty == 1 or props.empty != 1", {}},
        {"has(true)", {0, 1}},
        {"child_of(true)", {1, 2, 3}},
        {"within(false)", {}},
        {"within(name == assembly)", {1, 2, 3}},
        {"has_child(name ~= m8)", {1}},
        {"has(has(true))", {0}},
        {"instance_of(geometry)", {2}},
        {"instanced_by(true)", {1}},
        {"depth == 0", {0, 5, 6}},
        {"depth == 1", {1, 2, 4}},
        {"depth == 2 and children == 0", {3}},
        {"index in (6, 0)", {0, 6}},
        {"id == \"#3\"", {3}},
        // Full case mappings: a final capital sigma lowers to ς, İ to i and a combining dot.
        {"name == \"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\"", {5}},
        {"name == \"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83\"", {}},
        {"name == \"i\xCC\x87stanbul\"", {6}},
        {"name == istanbul", {}},
    };
    for (const auto& [filter, expected] : cases) {
        const auto q = parse_query(filter);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a filter that parsed.
        ASSERT_TRUE(q) << filter << ": " << q.error().message;
        // Vector equality covers order as well as content, so indices must come out ascending and
        // without repeats.
        EXPECT_EQ(run_query(*q, scene), expected) << filter;
    }
    const auto any = parse_query("name == x");
    ASSERT_TRUE(any);
    EXPECT_TRUE(run_query(*any, Scene{}).empty());
}

TEST(QueryEval, ParentCycleEnds) {
    // 0 and 1 point at each other; 2 hangs below the cycle; 3 -> 4 -> root 5 is a plain chain.
    Scene scene;
    // Only parent links are set, and the child lists stay empty. `has(true)` must nevertheless
    // find 0, 1, 4 and 5, so the relation has to come from the parent links. All six nodes also
    // share the same default index, so the results have to be table positions.
    scene.nodes.resize(6);
    scene.nodes[0].parent = 1;
    scene.nodes[1].parent = 0;
    scene.nodes[2].parent = 0;
    scene.nodes[3].parent = 4;
    scene.nodes[4].parent = 5;
    // Nodes on the cycle do have a parent, so `within(true)` includes them and leaves out only the
    // root 5.
    const std::vector<std::pair<std::string, std::vector<std::uint64_t>>> cases = {
        {"within(true)", {0, 1, 2, 3, 4}},
        {"has(true)", {0, 1, 4, 5}},
        {"depth == 7", {0, 1, 2}},  // n + 1 links, then the walk stops
        {"depth == 2", {3}},
        {"depth == 1", {4}},
        {"depth == 0", {5}},
    };
    for (const auto& [filter, expected] : cases) {
        const auto q = parse_query(filter);
        ASSERT_TRUE(q);
        EXPECT_EQ(run_query(*q, scene), expected) << filter;
    }
}

// What these guard against is exponential work; the positions where the parser stops and the
// shape of what it built show that none was done.
TEST(QueryHostile, DeepNestingStopsAtTheLimit) {
    const auto q = parse_query(std::string(1 << 20, '('));
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().message, "the filter nests deeper than 200 levels");
    // Bytes 0 to 199 open the 200 allowed levels, and the next parenthesis, at byte 200, is
    // refused. The rest of the megabyte is not parsed into.
    EXPECT_EQ(q.error().start, 200u);
    std::string nots;
    for (int i = 0; i < 100000; ++i) nots += "not ";
    const auto not_chain = parse_query(nots + "x");
    ASSERT_FALSE(not_chain);
    EXPECT_EQ(not_chain.error().message, "the filter nests deeper than 200 levels");
    // Each `not ` takes 4 bytes, so the 201st one starts at 200 · 4 = 800. `not` therefore counts
    // towards the same limit as parentheses, although it has no closing part.
    EXPECT_EQ(not_chain.error().start, 800u);
    // This one is balanced and would be valid but for its depth. The unchanged position shows that
    // the limit is hit on the way in, before a closing parenthesis is reached.
    const auto wrapped = parse_query(std::string(100000, '(') + "x" + std::string(100000, ')'));
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().start, 200u);
}

TEST(QueryHostile, LongChainsRunAndFreeFlat) {
    // A chain of 100000 terms is no nesting at all: it parses, runs and is freed without recursion.
    std::string chain = "x";
    for (int i = 0; i < 100000; ++i) chain += " or x";
    const auto long_chain = parse_query(chain);
    ASSERT_TRUE(long_chain);
    // One `or` per term after the first, down the left spine: each term parsed once.
    std::size_t ors = 0;
    // The walk is a loop, so the test itself needs no deep stack. It ends at the leftmost `x`,
    // which is a Test and is not counted: 100001 terms give 100000 Or nodes. A right side that
    // were itself an Or would mean another grouping.
    for (const QueryExpr* e = long_chain->root.get(); e != nullptr;) {
        const auto* o = std::get_if<QueryExpr::Or>(&e->kind);
        if (o == nullptr) break;
        ++ors;
        EXPECT_TRUE(std::holds_alternative<QueryExpr::Test>(o->right->kind));
        e = o->left.get();
    }
    EXPECT_EQ(ors, 100000u);
    // A bare `x` asks whether the property exists, and only node 5 of the tree has it.
    EXPECT_EQ(run_query(*long_chain, tree()), (std::vector<std::uint64_t>{5}));
}

TEST(QueryHostile, BacktrackingBombsAnswer) {
    // Matchers that backtrack take exponential time on these; RE2 is linear in the text.
    const auto bomb = parse_query("name ~= '(a+)+$' or name ~= '(a|a)*b' or name ~= '(x+x+)+y'");
    ASSERT_TRUE(bomb);
    // Each `~=` in the filter contributes one compiled pattern.
    EXPECT_EQ(bomb->patterns.size(), 3u);
    Scene scene;
    SceneNode n;
    // Of the three patterns only `(a+)+$` can match a run of a's; the others need a `b` or a `y`
    // that is not there. That one match is enough for all 8 copies to be selected.
    n.name = std::string(20000, 'a');
    for (int i = 0; i < 8; ++i) scene.nodes.push_back(n);
    EXPECT_EQ(run_query(*bomb, scene).size(), 8u);
    // A pattern whose program would be huge is refused when compiled, not run.
    EXPECT_FALSE(parse_query("name ~= '((a{100}){100}){100}'"));
}

}  // namespace
}  // namespace quillmont::query
