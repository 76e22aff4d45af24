#pragma once
// The values of an OpenSCAD program: undef, booleans, numbers, strings, lists, ranges and
// functions. Strings, lists and functions are shared by handle and never change once built,
// so copying a value is cheap and a list can never hold itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmont::openscad {

// A function literal as evaluated; its parts belong to the evaluator.
struct ScadFunction;

class ScadValue;
using ScadList = std::vector<ScadValue>;

class ScadValue {
public:
    struct Undef {};
    struct Bool {
        bool value = false;
    };
    struct Number {
        double value = 0.0;
    };
    struct String {
        std::shared_ptr<const std::string> text;
    };
    struct List {
        std::shared_ptr<const ScadList> items;
    };
    struct Range {
        double start = 0.0;
        double step = 1.0;
        double end = 0.0;
    };
    struct Function {
        std::shared_ptr<const ScadFunction> function;
    };
    // The kind tag is the position in this list.
    enum class Kind : std::uint8_t { Undef, Bool, Number, String, List, Range, Function };

    ScadValue() = default;
    static ScadValue boolean(bool b) { return ScadValue(Bool{b}); }
    static ScadValue number(double x) { return ScadValue(Number{x}); }
    static ScadValue range(double start, double step, double end) {
        return ScadValue(Range{start, step, end});
    }
    static ScadValue function(std::shared_ptr<const ScadFunction> f) {
        return ScadValue(Function{std::move(f)});
    }
    static ScadValue string(std::shared_ptr<const std::string> text) {
        return ScadValue(String{std::move(text)});
    }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_undef() const { return kind() == Kind::Undef; }
    bool is_number() const { return kind() == Kind::Number; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_list() const { return kind() == Kind::List; }

    bool as_bool() const { return std::get<Bool>(v_).value; }
    double as_number() const { return std::get<Number>(v_).value; }
    const std::string& as_string() const { return *std::get<String>(v_).text; }
    const std::shared_ptr<const std::string>& string_handle() const {
        return std::get<String>(v_).text;
    }
    const ScadList& as_list() const { return *std::get<List>(v_).items; }
    const std::shared_ptr<const ScadList>& list_handle() const { return std::get<List>(v_).items; }
    const Range& as_range() const { return std::get<Range>(v_); }
    const std::shared_ptr<const ScadFunction>& as_function() const {
        return std::get<Function>(v_).function;
    }
    // The number, or none for another kind.
    std::optional<double> number_or_none() const {
        if (const Number* n = std::get_if<Number>(&v_)) return n->value;
        return std::nullopt;
    }

private:
    template <class T>
    explicit ScadValue(T v) : v_(std::move(v)) {}
    friend ScadValue scad_value_from_string(std::string text);
    friend ScadValue scad_value_from_list(ScadList items);

    std::variant<Undef, Bool, Number, String, List, Range, Function> v_;
};

ScadValue scad_value_from_string(std::string text);
ScadValue scad_value_from_char(char32_t c);
ScadValue scad_value_from_list(ScadList items);

enum class ScadOrder : std::uint8_t { Less, Equal, Greater, Unordered };

bool scad_value_truthy(const ScadValue& v);
ScadOrder compare_scad_values(const ScadValue& a, const ScadValue& b);
// Undef equals undef, lists compare element by element with this same equality, and a
// function value equals itself (the same handle); NaN equals nothing.
bool scad_values_equal(const ScadValue& a, const ScadValue& b);

// An argument of a call after evaluation; name = value arguments carry their name.
struct ScadArgValue {
    std::optional<std::string> name;
    ScadValue value;
};
using ScadArgValues = std::vector<ScadArgValue>;

// Six significant digits, as echo and str write numbers.
std::string format_scad_number(double x);
// The plain form (str) and the quoted form (list elements, echo, assert).
void display_scad_value(const ScadValue& v, std::string& out);
void display_scad_value_quoted(const ScadValue& v, std::string& out);
std::string scad_value_text(const ScadValue& v);
// As the two above, but writing stops once out holds more than limit bytes: false then, with
// out cut somewhere past the limit. Lists that share one element many times cannot make a
// text beyond what the caller allows.
bool display_scad_value_within(const ScadValue& v, std::string& out, std::size_t limit);
bool display_scad_value_quoted_within(const ScadValue& v, std::string& out, std::size_t limit);
// The elements of a value's lists, nested lists counted with their elements, a list shared
// in many places once per place; the count stops once it passes cap.
std::uint64_t scad_element_count(const ScadValue& v, std::uint64_t cap);

// A number as a position: truncated toward zero, NaN 0, saturating at the top.
std::uint64_t scad_position(double x);

// Expansion bound of ranges used as lists.
inline constexpr std::uint64_t kScadRangeSteps = 1000000;

// The numbers of a range; at most limit + 1 of them.
std::vector<double> scad_range_values(const ScadValue::Range& r, std::uint64_t limit);
// The number of values scad_range_values would give, without making them.
std::uint64_t scad_range_count(const ScadValue::Range& r, std::uint64_t limit);
// Whether the range has more than limit steps, so that an expansion bounded by limit cuts it.
bool scad_range_cut(const ScadValue::Range& r, std::uint64_t limit);
// Characters of a string, elements of a list, numbers of a range; nothing for other kinds.
ScadList scad_value_items(const ScadValue& v, std::uint64_t limit);

// The next UTF-8 character of text from pos (advanced); none at the end. Malformed bytes
// cannot occur: program text is checked before it is parsed.
std::optional<char32_t> next_scad_char(std::string_view text, std::size_t& pos);
std::size_t scad_char_count(std::string_view text);

}  // namespace quillmont::openscad
