/*
 * Implements the built-in functions of the OpenSCAD language on script values.
 * call_scad_builtin_function collects the positional arguments, compares the name in a chain of
 * tests and either computes a simple result on the spot or hands over to a helper. Wrong argument
 * types give undef rather than an error; the error path is kept for strings and lists beyond the
 * caller's limits. Random numbers stand apart in scad_rands, because they need a generator whose
 * state lasts from call to call.
 */
#include "quillmont-openscad/builtin/functions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "quillmont-platform/saturate_cast.hpp"
#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::openscad {

namespace functions_detail {

// Pi / 180: the trigonometric functions multiply their argument by it, and the inverse ones divide
// their result by it.
constexpr double kDegree = 0.017453292519943295;

// Kept in step by hand with the chain in call_scad_builtin_function: a new function needs an entry
// here and a branch there. "rands" is the one name without a branch, as its numbers come from
// scad_rands.
constexpr std::array<std::string_view, 38> kNames = {
    "abs",     "sign",        "sin",     "cos",    "tan",       "asin",    "acos",
    "atan",    "atan2",       "floor",   "ceil",   "round",     "ln",      "log",
    "exp",     "sqrt",        "pow",     "min",    "max",       "norm",    "cross",
    "len",     "concat",      "reverse", "str",    "chr",       "ord",     "search",
    "lookup",  "is_undef",    "is_bool", "is_num", "is_string", "is_list", "is_function",
    "version", "version_num", "rands"};

// Named arguments are passed over and the rest close up: for (1, x = 2, 3) the result points at 1
// and 3. The pointers lead into args, so they are good only as long as args lives.
std::vector<const ScadValue*> positional(const ScadArgValues& args) {
    std::vector<const ScadValue*> out;
    for (const ScadArgValue& a : args) {
        if (!a.name) out.push_back(&a.value);
    }
    return out;
}

const ScadValue& scad_arg_or_undef(const std::vector<const ScadValue*>& p, std::size_t i) {
    // Static, so that the reference returned for a missing argument stays valid after the call.
    static const ScadValue undef;
    return i < p.size() ? *p[i] : undef;
}

// A single list argument is replaced by its elements; with two or more arguments, lists are
// skipped like other non-numbers. No number at all gives undef.
ScadValue scad_builtin_min_max(const std::vector<const ScadValue*>& p, bool smallest) {
    std::vector<const ScadValue*> candidates;
    if (p.size() == 1 && p[0]->is_list()) {
        for (const ScadValue& e : p[0]->as_list()) candidates.push_back(&e);
    } else {
        candidates = p;
    }
    const ScadValue* best = nullptr;
    for (const ScadValue* c : candidates) {
        if (!c->is_number()) continue;
        if (!best) {
            best = c;
            continue;
        }
        const ScadOrder o = compare_scad_values(*best, *c);
        // Only a strict win replaces the candidate, so the first of equal values stays. For the
        // smallest of 3, 1, 2, the 3 gives way to 1, and 2 changes nothing.
        if ((smallest && o == ScadOrder::Greater) || (!smallest && o == ScadOrder::Less)) best = c;
    }
    return best ? *best : ScadValue{};
}

// Two 3D vectors give a vector and two 2D ones a number; a mix of both gives undef.
ScadValue scad_builtin_cross(const ScadValue& a, const ScadValue& b) {
    if (!a.is_list() || !b.is_list()) return {};
    struct V {
        std::optional<double> c[3];
        bool has2 = false;
    };
    auto read = [](const ScadList& l) {
        V v;
        for (std::size_t i = 0; i < 3 && i < l.size(); ++i) v.c[i] = l[i].number_or_none();
        // A third entry that is not a number counts as missing, so such a list is treated as 2D.
        // Entries after the third are not read.
        v.has2 = l.size() > 2 && v.c[2];
        return v;
    };
    const V x = read(a.as_list()), y = read(b.as_list());
    if (!x.c[0] || !x.c[1]) return {};
    // The first vector settles the dimension and the second has to match it. The checks must come
    // before the optionals are dereferenced.
    if (x.has2) {
        if (!y.c[0] || !y.c[1] || !y.has2) return {};
        const double a0 = *x.c[0], a1 = *x.c[1], a2 = *x.c[2];
        const double b0 = *y.c[0], b1 = *y.c[1], b2 = *y.c[2];
        return scad_value_from_list({ScadValue::number(a1 * b2 - a2 * b1),
                                     ScadValue::number(a2 * b0 - a0 * b2),
                                     ScadValue::number(a0 * b1 - a1 * b0)});
    }
    if (!y.c[0] || !y.c[1] || y.has2) return {};
    // The z component alone: [1, 0] with [0, 1] gives 1 * 1 - 0 * 0 = 1.
    return ScadValue::number(*x.c[0] * *y.c[1] - *x.c[1] * *y.c[0]);
}

// Interpolates linearly between the table's pairs, which may come in any order, and holds the end
// values outside their range.
ScadValue scad_builtin_lookup(const ScadValue& key, const ScadValue& table) {
    if (!key.is_number() || !table.is_list()) return {};
    std::vector<std::pair<double, double>> pairs;
    for (const ScadValue& e : table.as_list()) {
        // Rows that are too short or not numeric are dropped one by one; the rest of the table
        // still counts.
        if (!e.is_list() || e.as_list().size() < 2) continue;
        const auto k = e.as_list()[0].number_or_none();
        const auto v = e.as_list()[1].number_or_none();
        if (k && v) pairs.emplace_back(*k, *v);
    }
    // Has to precede front() and back(), which are undefined on an empty vector.
    if (pairs.empty()) return {};
    // Comparing bit patterns gives a total order even with NaN keys, where a plain < would break
    // the ordering the sort requires. Being stable, the sort keeps equal keys in table order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& p, const auto& q) {
        // Negative values sort by their magnitude backwards: flip all but the sign bit.
        auto key_of = [](double x) {
            std::int64_t i;
            std::memcpy(&i, &x, sizeof i);
            // Taken as signed integers, the bits of -1 lie below those of -2. Flipping the lower
            // 63 bits swaps them, so -2 sorts first, and both stay below the positive values.
            return i < 0 ? i ^ std::numeric_limits<std::int64_t>::max() : i;
        };
        return key_of(p.first) < key_of(q.first);
    });
    const double k = key.as_number();
    // Returns the end values first, so the loop only has to deal with keys strictly inside the
    // table.
    if (k <= pairs.front().first) return ScadValue::number(pairs.front().second);
    if (k >= pairs.back().first) return ScadValue::number(pairs.back().second);
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
        const auto [k1, y1] = pairs[i];
        const auto [k2, y2] = pairs[i + 1];
        if (k1 <= k && k <= k2) {
            // Equal neighbouring keys would divide zero by zero. Otherwise, with pairs (0, 10) and
            // (10, 30), key 5 gives t = 0.5 and 20 * 0.5 + 10 = 20.
            const double t = k1 == k2 ? 0.0 : (k - k1) / (k2 - k1);
            return ScadValue::number((y2 - y1) * t + y1);
        }
    }
    // A NaN key ends here, since every comparison with it is false.
    return {};
}

// The first position whose element, or a non-empty list element's first entry, equals the
// needle, as a list of that one position; the empty list when none does.
ScadValue scad_search_first_match(const ScadList& haystack, const ScadValue& needle) {
    for (std::size_t i = 0; i < haystack.size(); ++i) {
        const ScadValue& e = haystack[i];
        const ScadValue& rep = (e.is_list() && !e.as_list().empty()) ? e.as_list()[0] : e;
        if (scad_values_equal(rep, needle)) {
            return scad_value_from_list({ScadValue::number(static_cast<double>(i))});
        }
    }
    return scad_value_from_list({});
}

// Looks up a single needle and returns a list with its first position, or an empty list.
ScadValue scad_search_value(const ScadValue& haystack, const ScadValue& needle) {
    if (haystack.is_string()) {
        if (!needle.is_string()) return scad_value_from_list({});
        const std::string& n = needle.as_string();
        std::size_t npos = 0;
        const auto c = next_scad_char(n, npos);
        // In a string only a needle of exactly one character can match: it must decode and use up
        // all the bytes. "ab" finds nothing.
        if (!c || npos != n.size()) return scad_value_from_list({});
        const std::string& h = haystack.as_string();
        std::size_t pos = 0;
        double k = 0;
        while (const auto d = next_scad_char(h, pos)) {
            if (*d == *c) return scad_value_from_list({ScadValue::number(k)});
            ++k;
        }
        return scad_value_from_list({});
    }
    if (haystack.is_list()) return scad_search_first_match(haystack.as_list(), needle);
    return scad_value_from_list({});
}

// A string or list needle gives one result list per character or element, in needle order; any
// other needle gives a single result list. Searching "ba" in "abc" gives [[1], [0]].
ScadValue scad_builtin_search(const ScadValue& needle, const ScadValue& haystack) {
    if (needle.is_string()) {
        ScadList out;
        const std::string& n = needle.as_string();
        std::size_t pos = 0;
        while (const auto c = next_scad_char(n, pos)) {
            // The character is turned back into a one-character string, so that it can also match
            // string entries in a list.
            out.push_back(scad_search_value(haystack, scad_value_from_char(*c)));
        }
        return scad_value_from_list(std::move(out));
    }
    if (needle.is_list() && haystack.is_list() && needle.as_list().size() > 16) {
        // The first position of each number and string, filed in one pass: each needle is
        // then found at once, where a scan apiece makes many needles in a long list quadratic.
        const ScadList& h = haystack.as_list();
        // Both maps live only during this call, and the string keys are views into the haystack's
        // own strings. Results have to be the same as those of scad_search_first_match, which
        // shorter needle lists go through.
        std::unordered_map<double, std::size_t> numbers;
        std::unordered_map<std::string_view, std::size_t> strings;
        for (std::size_t i = 0; i < h.size(); ++i) {
            const ScadValue& rep =
                (h[i].is_list() && !h[i].as_list().empty()) ? h[i].as_list()[0] : h[i];
            if (rep.is_number() && !std::isnan(rep.as_number())) {
                // try_emplace keeps the position filed first when a value repeats. Both zeros go
                // under one key, as they compare equal.
                numbers.try_emplace(rep.as_number() == 0 ? 0.0 : rep.as_number(), i);
            } else if (rep.is_string()) {
                strings.try_emplace(rep.as_string(), i);
            }
        }
        const auto found = [](const auto& map, const auto& key) {
            const auto it = map.find(key);
            if (it == map.end()) return scad_value_from_list({});
            return scad_value_from_list({ScadValue::number(static_cast<double>(it->second))});
        };
        ScadList out;
        out.reserve(needle.as_list().size());
        for (const ScadValue& e : needle.as_list()) {
            // NaN was not filed above, so it gets an empty result without a lookup.
            if (e.is_number()) {
                out.push_back(std::isnan(e.as_number())
                                  ? scad_value_from_list({})
                                  : found(numbers, e.as_number() == 0 ? 0.0 : e.as_number()));
            } else if (e.is_string()) {
                out.push_back(found(strings, std::string_view(e.as_string())));
            } else {
                // Booleans, lists and other kinds are not in the maps, so these needles still scan
                // the whole haystack.
                out.push_back(scad_search_first_match(h, e));
            }
        }
        return scad_value_from_list(std::move(out));
    }
    if (needle.is_list()) {
        ScadList out;
        // Also the way for a list of needles in a string, where an element longer than one
        // character finds nothing.
        for (const ScadValue& e : needle.as_list()) out.push_back(scad_search_value(haystack, e));
        return scad_value_from_list(std::move(out));
    }
    return scad_search_value(haystack, needle);
}

// Appends the character for one code number, or nothing when there is none. Fractions are cut off:
// 65.9 gives "A".
void chr_candidate(std::string& out, double x) {
    std::int64_t i = 0;
    if (std::isnan(x)) {
        i = 0;
    } else if (x >= 9.2233720368547758e18) {
        i = std::numeric_limits<std::int64_t>::max();
    } else if (x <= -9.2233720368547758e18) {
        i = std::numeric_limits<std::int64_t>::min();
    } else {
        i = static_cast<std::int64_t>(x);
    }
    // Surrogates have no valid UTF-8 form, and nothing lies above 0x10FFFF.
    if (i < 0 || i > 0x10FFFF || (i >= 0xD800 && i <= 0xDFFF)) return;
    append_utf8(out, static_cast<char32_t>(i));
}

// Lists are opened one level deep: numbers directly inside count, while a list within a list is
// skipped like any other value.
ScadValue scad_builtin_chr(const std::vector<const ScadValue*>& p) {
    std::string out;
    for (const ScadValue* v : p) {
        if (v->is_number()) {
            chr_candidate(out, v->as_number());
        } else if (v->is_list()) {
            for (const ScadValue& e : v->as_list()) {
                if (e.is_number()) chr_candidate(out, e.as_number());
            }
        } else if (v->kind() == ScadValue::Kind::Range) {
            for (const double x : scad_range_values(v->as_range(), kScadRangeSteps)) {
                chr_candidate(out, x);
            }
        }
    }
    return scad_value_from_string(std::move(out));
}

double scad_rand_unit(std::mt19937& g) {
    // Two separate statements fix which draw is the low half. Inside one expression the order
    // would be up to the compiler, and a seed would not give the same numbers everywhere.
    const double low = static_cast<double>(g());
    const double high = static_cast<double>(g());
    const double u = (high * 4294967296.0 + low) * 0x1p-64;
    // A double has 53 bits, so the top few of the 2^64 sums round up to exactly 1. The cap keeps
    // the result below 1.
    return u >= 1.0 ? 0.9999999999999999 : u;
}

using ScadBuiltinResult = tl::expected<ScadValue, ScadResultTooLarge>;

// Entries that are not numbers are skipped: [3, "a", 4] gives sqrt(9 + 16) = 5.
ScadValue scad_builtin_norm(const ScadValue& a0) {
    if (!a0.is_list()) return {};
    // -0 is the neutral start for a sum, so a list without numbers gives -0.
    double sum = -0.0;
    for (const ScadValue& e : a0.as_list()) {
        if (e.is_number()) sum += e.as_number() * e.as_number();
    }
    return ScadValue::number(std::sqrt(sum));
}

// Strings are measured in characters, not bytes; anything but a string or list gives undef.
ScadValue scad_builtin_len(const ScadValue& a0) {
    if (a0.is_string())
        return ScadValue::number(static_cast<double>(scad_char_count(a0.as_string())));
    if (a0.is_list()) return ScadValue::number(static_cast<double>(a0.as_list().size()));
    return {};
}

// Lists spliced, ranges spelled out, anything else an element; sized before it is made.
ScadBuiltinResult scad_builtin_concat(const std::vector<const ScadValue*>& p,
                                      const ScadResultLimits& limits) {
    // A list, a range of three values and a string add up to the list's length + 3 + 1. The string
    // counts once, whatever its length.
    std::uint64_t size = 0;
    for (const ScadValue* v : p) {
        if (v->is_list()) {
            size += v->as_list().size();
        } else if (v->kind() == ScadValue::Kind::Range) {
            size += scad_range_count(v->as_range(), kScadRangeSteps);
        } else {
            ++size;
        }
    }
    // Checked before the reserve, so an oversized result costs no memory. The flag is false for
    // list lengths and true for string bytes.
    if (size > limits.list_length) return tl::unexpected(ScadResultTooLarge{false, size});
    ScadList out;
    out.reserve(size);
    for (const ScadValue* v : p) {
        if (v->is_list()) {
            out.insert(out.end(), v->as_list().begin(), v->as_list().end());
        } else if (v->kind() == ScadValue::Kind::Range) {
            for (const double r : scad_range_values(v->as_range(), kScadRangeSteps)) {
                out.push_back(ScadValue::number(r));
            }
        } else {
            out.push_back(*v);
        }
    }
    return scad_value_from_list(std::move(out));
}

// A list's elements or a string's characters in reverse.
ScadValue scad_builtin_reverse(const ScadValue& a0) {
    if (a0.is_list()) {
        ScadList out(a0.as_list().rbegin(), a0.as_list().rend());
        return scad_value_from_list(std::move(out));
    }
    if (a0.is_string()) {
        // Decoded first and encoded again, because turning the bytes around would tear multi-byte
        // characters apart.
        std::vector<char32_t> chars;
        std::size_t pos = 0;
        while (const auto c = next_scad_char(a0.as_string(), pos)) chars.push_back(*c);
        std::string out;
        for (auto it = chars.rbegin(); it != chars.rend(); ++it) append_utf8(out, *it);
        return scad_value_from_string(std::move(out));
    }
    return {};
}

ScadBuiltinResult scad_builtin_str(const std::vector<const ScadValue*>& p,
                                   const ScadResultLimits& limits) {
    std::string out;
    for (const ScadValue* v : p) {
        // The text of all arguments gathers in out, so the limit applies to the whole and not to
        // each piece. On failure the error carries the length out had at that moment.
        if (!display_scad_value_within(*v, out, limits.string_bytes)) {
            return tl::unexpected(ScadResultTooLarge{true, out.size()});
        }
    }
    return scad_value_from_string(std::move(out));
}

ScadValue scad_builtin_ord(const std::vector<const ScadValue*>& p, const ScadValue& a0) {
    // Exactly one argument is required; a second one gives undef even if the first is fine.
    if (p.size() != 1 || !a0.is_string()) return {};
    std::size_t pos = 0;
    const auto c = next_scad_char(a0.as_string(), pos);
    // Only the first character counts: "Az" gives 65. An empty string has none and gives undef.
    return c ? ScadValue::number(static_cast<double>(*c)) : ScadValue{};
}

}  // namespace functions_detail

bool is_scad_builtin_function(std::string_view name) {
    const auto& n = functions_detail::kNames;
    return std::find(n.begin(), n.end(), name) != n.end();
}

// Reduces the number modulo the prime 2^31 - 1, so that fractions and huge values also spread over
// the seeds, while small whole numbers keep their value. For 1, frexp gives 0.5 and e = 1; one
// pass leaves h = 2^27 and e = -27, r becomes 4, and the rotation brings h back to 1.
std::uint32_t scad_seed_from_number(double x) {
    constexpr std::uint64_t P = 2147483647;
    if (std::isinf(x)) return x > 0 ? 314159u : static_cast<std::uint32_t>(-314159);
    if (std::isnan(x) || x == 0.0) return 0;
    int e = 0;
    const double m = std::frexp(x, &e);
    double a = std::fabs(m);
    std::uint64_t h = 0;
    // Each pass takes 28 bits off the mantissa; a double has 53, so two passes are enough.
    while (a != 0.0) {
        // Rotating 31 bits left by 28 multiplies by 2^28 modulo P, because 2^31 leaves remainder
        // 1.
        h = ((h << 28) & P) | (h >> 3);
        a *= 268435456.0;
        e -= 28;
        const double y = std::floor(a);
        a -= y;
        h += static_cast<std::uint64_t>(y);
        // One subtraction is enough: h is at most P before the addition and the added part is
        // below 2^28.
        if (h >= P) h -= P;
    }
    // Brings e into 0 to 30. The % operator would give a negative result for a negative e, and so
    // a negative shift: -27 becomes 30 - 26 = 4.
    const int r = e >= 0 ? e % 31 : 30 - ((-1 - e) % 31);
    h = ((h << r) & P) | (h >> (31 - r));
    const auto s = static_cast<std::uint32_t>(h);
    // Negative numbers wrap around in unsigned arithmetic: -1 gives 4294967295.
    return m > 0 ? s : static_cast<std::uint32_t>(0u - s);
}

// The sign of the count is ignored, so -3 asks for 3 numbers; an infinite or NaN count asks for
// one. scad_rands uses the same rule, so a caller can learn the length before drawing.
std::uint64_t scad_rands_count(double count) {
    const double c = std::fabs(count);
    return std::isfinite(c) ? saturate_cast<std::uint64_t>(c) : 1;
}

std::vector<double> scad_rands(std::mt19937& generator, double min, double max, double count,
                               std::optional<double> seed) {
    // Reseeds the caller's own generator, so later calls without a seed carry on from this one's
    // sequence.
    if (seed) generator.seed(scad_seed_from_number(*seed));
    // Half of the largest double: with both bounds replaced, hi - lo is still finite.
    constexpr double kHalfMax = 8.988465674311579e307;
    if (!std::isfinite(min)) min = -kHalfMax;
    if (!std::isfinite(max)) max = kHalfMax;
    // The bounds may come in either order.
    const double lo = std::min(min, max), hi = std::max(min, max);
    const std::uint64_t n = scad_rands_count(count);
    std::vector<double> out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // With equal bounds nothing is drawn, so the generator's state stays as it was.
        out.push_back(lo < hi ? functions_detail::scad_rand_unit(generator) * (hi - lo) + lo : lo);
    }
    return out;
}

// Named arguments are not looked at, and surplus positional ones are ignored by most branches.
tl::expected<ScadValue, ScadResultTooLarge> call_scad_builtin_function(
    std::string_view name, const ScadArgValues& args, const ScadResultLimits& limits) {
    using namespace functions_detail;
    const auto p = positional(args);
    const ScadValue& a0 = scad_arg_or_undef(p, 0);
    // Empty unless the first argument is a number; that is how the unary functions come to return
    // undef for anything else.
    const std::optional<double> x = a0.number_or_none();
    auto num = [](double v) { return ScadValue::number(v); };
    // Takes a plain function pointer, so the lambdas passed to it must not capture.
    auto unary = [&](double (*f)(double)) { return x ? num(f(*x)) : ScadValue{}; };
    auto two = [&](auto f) -> ScadValue {
        if (p.size() < 2 || !p[0]->is_number() || !p[1]->is_number()) return {};
        return num(f(p[0]->as_number(), p[1]->as_number()));
    };
    if (name == "abs") return unary([](double v) { return std::fabs(v); });
    // NaN fails both comparisons and gives 0.
    if (name == "sign") return unary([](double v) { return v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0); });
    if (name == "sin") return unary([](double v) { return std::sin(v * kDegree); });
    if (name == "cos") return unary([](double v) { return std::cos(v * kDegree); });
    if (name == "tan") return unary([](double v) { return std::tan(v * kDegree); });
    if (name == "asin") return unary([](double v) { return std::asin(v) / kDegree; });
    if (name == "acos") return unary([](double v) { return std::acos(v) / kDegree; });
    if (name == "atan") return unary([](double v) { return std::atan(v) / kDegree; });
    if (name == "atan2") return two([](double y, double v) { return std::atan2(y, v) / kDegree; });
    if (name == "floor") return unary([](double v) { return std::floor(v); });
    if (name == "ceil") return unary([](double v) { return std::ceil(v); });
    if (name == "round") return unary([](double v) { return std::round(v); });
    if (name == "ln") return unary([](double v) { return std::log(v); });
    if (name == "log") return unary([](double v) { return std::log10(v); });
    if (name == "exp") return unary([](double v) { return std::exp(v); });
    if (name == "sqrt") return unary([](double v) { return std::sqrt(v); });
    if (name == "pow") return two([](double a, double b) { return std::pow(a, b); });
    if (name == "min") return scad_builtin_min_max(p, true);
    if (name == "max") return scad_builtin_min_max(p, false);
    if (name == "norm") return scad_builtin_norm(a0);
    if (name == "cross") return scad_builtin_cross(a0, scad_arg_or_undef(p, 1));
    if (name == "len") return scad_builtin_len(a0);
    if (name == "concat") return scad_builtin_concat(p, limits);
    if (name == "reverse") return scad_builtin_reverse(a0);
    if (name == "str") return scad_builtin_str(p, limits);
    if (name == "chr") {
        ScadValue text = scad_builtin_chr(p);
        // The text is measured once it is complete, unlike concat, which works out its size
        // beforehand.
        if (text.as_string().size() > limits.string_bytes) {
            return tl::unexpected(ScadResultTooLarge{true, text.as_string().size()});
        }
        return text;
    }
    if (name == "ord") return scad_builtin_ord(p, a0);
    if (name == "search") return scad_builtin_search(a0, scad_arg_or_undef(p, 1));
    if (name == "lookup") return scad_builtin_lookup(a0, scad_arg_or_undef(p, 1));
    // Also true when no argument is given, because a0 then stands for undef.
    if (name == "is_undef") return ScadValue::boolean(a0.is_undef());
    if (name == "is_bool") return ScadValue::boolean(a0.kind() == ScadValue::Kind::Bool);
    // NaN is stored as a number but is not reported as one.
    if (name == "is_num") return ScadValue::boolean(x && !std::isnan(*x));
    if (name == "is_string") return ScadValue::boolean(a0.is_string());
    if (name == "is_list") return ScadValue::boolean(a0.is_list());
    if (name == "is_function") return ScadValue::boolean(a0.kind() == ScadValue::Kind::Function);
    if (name == "version") return scad_value_from_list({num(2021), num(1), num(0)});
    // The same version packed into one number, 2021 * 10000 + 1 * 100 + 0; change it together with
    // the list above.
    if (name == "version_num") return num(20210100);
    // An unknown name gives undef, not an error, and so does "rands".
    return {};
}

}  // namespace quillmont::openscad
