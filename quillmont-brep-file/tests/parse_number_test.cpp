// The one-pass decimal scan against the library's conversion: the same verdict and the same
// bits for every text, on the corpus's numbers and on random and awkward decimals.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/parse_number.hpp"
#include "quillmont-brep-file/scanner.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"

namespace quillmont::brep_file {
namespace {

// The type is outside the standard; `__extension__` lets GCC and Clang take it without a complaint
// under -pedantic.
__extension__ typedef unsigned __int128 WideDigits;

// Only `a` is lowered, so `b` has to be given in lower case: "INF" matches "inf", but nothing with
// a capital would match "INF".
bool same_word_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes from 0x80 up would be where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// What a real reads as by the library alone: from_chars over the whole text, an overflow to
// infinity and an underflow to zero.
std::optional<double> library_real(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    // from_chars takes a leading minus but no plus, so the sign is stepped over here and
    // remembered. A sign with nothing after it is refused below.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[i++] == '-';
    const std::string_view body = text.substr(i);
    if (body.empty()) return std::nullopt;
    const double inf = std::numeric_limits<double>::infinity();
    if (same_word_ignoring_case(body, "inf") || same_word_ignoring_case(body, "infinity"))
        return negative ? -inf : inf;
    if (same_word_ignoring_case(body, "nan")) {
        // The NaN keeps its sign because the comparison is made on bits, where nan and -nan
        // differ.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }
    // The body has to start with a digit or a point before from_chars sees it. Otherwise "+-1"
    // would pass as -1 once its plus is gone, and "nan(1)" would pass as a NaN, since from_chars
    // knows that form.
    if (!(body[0] >= '0' && body[0] <= '9') && body[0] != '.') return std::nullopt;
    // For a negative number the range starts one byte back, on the minus, so that from_chars
    // applies the sign itself and "-0" gives -0.0. A plus stays outside the range.
    const char* first = negative ? body.data() - 1 : body.data();
    const char* last = text.data() + text.size();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // The whole text has to be used: "1e5.5" stops after "1e5" and is refused. This can come
    // before the range check because from_chars also moves the pointer past a number that is out
    // of range.
    if (ptr != last) return std::nullopt;
    // from_chars leaves the value untouched here and does not tell overflow from underflow, so
    // strtod decides: "-1e400" becomes minus infinity and "-1e-400" becomes -0.0. The copy into a
    // string gives strtod the terminating null that a view lacks.
    if (ec == std::errc::result_out_of_range) {
        // glibc's strtod rounds the same text to the infinity or the zero.
        return std::strtod(std::string(text).c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Comparing bits is stricter than ==, which would call 0.0 and -0.0 equal and would call a NaN
// different from itself.
std::uint64_t value_bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Counts the disagreements and shows the first few.
struct Agreement {
    std::size_t checked = 0;
    std::size_t differ = 0;
    void check(std::string_view text) {
        ++checked;
        const auto ours = parse_real(text);
        const auto theirs = library_real(text);
        // Two refusals agree. Once both verdicts are known to match, a value in `ours` means there
        // is one in `theirs`, so both may be dereferenced.
        const bool same = ours.has_value() == theirs.has_value() &&
                          (!ours || value_bits(*ours) == value_bits(*theirs));
        if (same) return;
        // The count goes on after the tenth report, so the check at the end of each test shows the
        // full number. The reports give the bits as integers, because neighbouring doubles can
        // look alike in a short decimal form.
        if (++differ <= 10) {
            ADD_FAILURE() << "`" << text
                          << "`: " << (ours ? std::to_string(value_bits(*ours)) : "refused")
                          << " against "
                          << (theirs ? std::to_string(value_bits(*theirs)) : "refused");
        }
    }
};

// The first digit may be zero, and a count of zero gives an empty string.
std::string random_digits(std::mt19937_64& rng, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
    return s;
}

TEST(DecimalScan, AwkwardTexts) {
    Agreement a;
    // The texts sit on edges of the format. 9007199254740993 is 2^53 + 1, half way between two
    // doubles, and goes to the even one, 9007199254740992. 18446744073709551615 is the largest
    // 64-bit integer and the next text is one past it. 1.797693134862315807e308 still rounds to
    // the largest double, while ...808e308 goes to infinity. 2.4703282292062327e-324 is just under
    // half the smallest subnormal and gives zero; ...328e-324 is just over and gives that
    // subnormal.
    for (const char* text : {"0",
                             "-0",
                             "+0",
                             "0.",
                             ".0",
                             "-.0",
                             "1.",
                             ".5",
                             "00000000000000000000000001",
                             "0.000000000000000000000000000000000000000001e42",
                             "1e0000000000000000000000000000022",
                             "9007199254740993",
                             "9007199254740992",
                             "9007199254740995",
                             "18014398509481985",
                             "9999999999999999999",
                             "10000000000000000000",
                             "18446744073709551615",
                             "18446744073709551616",
                             "99999999999999999999",
                             "1.7976931348623157e308",
                             "1.7976931348623158e308",
                             "1.7976931348623159e308",
                             "1.797693134862315807e308",
                             "1.797693134862315808e308",
                             "4.9406564584124654e-324",
                             "2.4703282292062327e-324",
                             "2.4703282292062328e-324",
                             "2.2250738585072011e-308",
                             "2.2250738585072012e-308",
                             "2.2250738585072014e-308",
                             "1e-400",
                             "-1e-400",
                             "1e400",
                             "-1e400",
                             "1e-324",
                             "1e23",
                             "8.589973e9",
                             "1.00000005960464477550",
                             "7.3177701707893310e+15",
                             "1e22",
                             "1e-22",
                             "123456789012345678e-30",
                             "0.1",
                             "0.2",
                             "0.3",
                             "3.0e-1",
                             "1e",
                             "1e+",
                             "1e-",
                             "e5",
                             ".",
                             "+.",
                             "-",
                             "+",
                             "..1",
                             "1..",
                             "1.2.3",
                             "1e5.5",
                             "1e+-5",
                             "+-1",
                             "-+1",
                             "1x",
                             "0x1p3",
                             "1E5",
                             "1,5",
                             "inf",
                             "-INF",
                             "Infinity",
                             "infinit",
                             "nan",
                             "NaN",
                             "-nan",
                             "nan(1)",
                             "1d5",
                             " 1",
                             "1 ",
                             "\xC3\xA9"}) {
        a.check(text);
    }
    // Hostile lengths: long runs of zeros and digits on either side of the point.
    for (const std::size_t n : {19u, 20u, 64u, 1000u, 100000u}) {
        a.check(std::string(n, '0'));
        // The value is 10^-(n+1), so the last digit counts for n = 19, 20 and 64, while from n =
        // 1000 on the number underflows to zero.
        a.check("0." + std::string(n, '0') + "1");
        a.check("1" + std::string(n, '0'));
        // The exponent cancels the zeros, so the value is exactly 1 for every n. A scan that
        // limits the digits it keeps still has to count the dropped ones: with n = 100000,
        // forgetting them would give zero.
        a.check("1" + std::string(n, '0') + "e-" + std::to_string(n));
        // The nines stand for almost 10^n, so the value stays near 1e-300 however long the text
        // is.
        a.check(std::string(n, '9') + "e-" + std::to_string(n + 300));
        a.check("." + std::string(n, '3'));
        // Even the shortest of these exponents, nineteen nines, is past the largest signed 64-bit
        // integer, so adding up its digits without a limit would overflow.
        a.check("1e" + std::string(n, '9'));
        a.check("1e-" + std::string(n, '9'));
        // Zero digits win over any exponent: the value is zero, not infinity.
        a.check("0e" + std::string(n, '9'));
    }
    EXPECT_EQ(a.differ, 0u);
}

TEST(DecimalScan, RandomDecimals) {
    // The fixed seed makes a build produce the same texts on each run, so a disagreement can be
    // reproduced.
    std::mt19937_64 rng(20261217);
    Agreement a;
    char buffer[64];
    for (int i = 0; i < 600000; ++i) {
        // Every kind of double (subnormals, the largest, their neighbours), in the forms a
        // writer gives it.
        std::uint64_t b = rng();
        // About a quarter of the values go through this mask. Most of them keep only sign and
        // fraction, which makes them subnormals or zero. The others keep their exponent too,
        // except for its lowest bit, so the exponent field can never be all ones and the value is
        // finite.
        if (i % 4 == 0) b &= 0x800FFFFFFFFFFFFFull | (rng() % 4 == 0 ? 0x7FE0000000000000ull : 0);
        double d;
        std::memcpy(&d, &b, sizeof d);
        // Infinities and NaNs would be printed as words, which the awkward texts already cover.
        if (!std::isfinite(d)) continue;
        // Seventeen significant digits are enough to give back any double; the other precisions, 1
        // to 20, give texts that are rounded or longer than needed. In the %e form below the
        // precision counts only the digits after the point, so 17 writes 18 digits.
        const int precision = i % 3 == 0 ? 17 : static_cast<int>(rng() % 20) + 1;
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
        a.check(buffer);
        std::snprintf(buffer, sizeof buffer, "%.*e", precision, d);
        a.check(buffer);
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double. It adds no terminating null, so the text is passed on as a view up to `end`.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
        a.check(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
    }
    for (int i = 0; i < 600000; ++i) {
        // Digits with leading zeros, a point anywhere, long mantissas, any exponent.
        std::string s;
        if (rng() % 3 == 0) s.push_back(rng() % 2 ? '-' : '+');
        s += std::string(rng() % 4 == 0 ? rng() % 25 : 0, '0');
        std::string m = random_digits(rng, 1 + rng() % 24);
        // The point may fall before, between or after the digits, and one choice leaves it out.
        // For "123" the choices are 0 to 4: 0 gives ".123", 3 gives "123." and 4 leaves "123".
        const std::size_t point = rng() % (m.size() + 2);
        if (point <= m.size()) m.insert(point, ".");
        s += m;
        if (rng() % 3 != 0) {
            s.push_back(rng() % 2 ? 'e' : 'E');
            const int sign = static_cast<int>(rng() % 3);
            if (sign == 1) s.push_back('-');
            if (sign == 2) s.push_back('+');
            s += std::string(rng() % 8 == 0 ? rng() % 6 : 0, '0');
            // Half of the exponents stay below 30, where ordinary values lie; the rest go up to
            // 699, well past both ends of what a double can hold.
            s += std::to_string(rng() % (rng() % 2 ? 30 : 700));
        }
        a.check(s);
    }
    for (int i = 0; i < 300000; ++i) {
        // Half way between two doubles and its neighbours in the last digit: an odd 54-bit
        // integer, times 2^s or over 2^s (written with its 5^s and a point).
        std::uint64_t h = (std::uint64_t{1} << 53) | (rng() & ((std::uint64_t{1} << 53) - 1)) | 1;
        // An odd 54-bit integer is one bit too long for a double's 53, so it lies exactly between
        // its even neighbours. Multiplying or dividing by a power of two keeps it there.
        const int s = static_cast<int>(rng() % 4);
        std::string text;
        if (rng() % 2) {
            // `h` is below 2^54 and the shift is at most 3, so the result fits in 64 bits.
            text = std::to_string(h << s);
        } else {
            // Dividing by 2^s is the same as multiplying by 5^s and moving the point s places
            // left. With h = 9007199254740993 and s = 1, the product 45035996273704965 is written
            // "4503599627370496.5", which is exactly h / 2.
            WideDigits v = h;
            for (int k = 0; k < s; ++k) v *= 5;
            std::string t;
            // The digits are taken off from the right by hand because std::to_string has no form
            // for 128-bit integers.
            while (v != 0) {
                t.insert(t.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
                v /= 10;
            }
            text = t.substr(0, t.size() - s) + "." + t.substr(t.size() - s);
        }
        a.check(text);
        std::string up = text, down = text;
        const std::size_t last = text.size() - 1;
        // One step in the last digit moves the text off the tie, so a scan that drops a late digit
        // would round it wrongly. A final 9 cannot go up, and a final 0 below cannot go down,
        // without a carry into the digit before.
        if (up[last] != '9') {
            ++up[last];
            a.check(up);
        }
        if (down[last] != '0') {
            --down[last];
            a.check(down);
        }
        // The exponent, from -20 to 19, moves the same digits away from the tie, so powers of ten
        // come into the rounding as well.
        a.check(text + "e" + std::to_string(static_cast<int>(rng() % 40) - 20));
    }
    for (int i = 0; i < 300000; ++i) {
        // Any short string of the bytes numbers are made of.
        static constexpr char kBytes[] = "0123456789.eE+-x ";
        std::string s;
        const std::size_t n = 1 + rng() % 8;
        // The `- 1` keeps the array's terminating null out of the choice. Many of these strings
        // are no numbers, so this loop tests mainly that both sides refuse the same ones.
        for (std::size_t k = 0; k < n; ++k) s.push_back(kBytes[rng() % (sizeof kBytes - 1)]);
        a.check(s);
    }
    EXPECT_EQ(a.differ, 0u) << a.checked << " texts checked";
}

TEST(DecimalScan, CorpusNumbers) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
    Agreement a;
    for (const std::string& file : files) {
        const std::string bytes = testing::read_file_bytes(testing::brep_corpus_dir() / file);
        // Every token is checked, words as well as numbers, so the two readings also have to
        // refuse the same ones. The bytes are tokenized as they come, without the text check.
        for (TokenCursor c = tokenize_brep_text(bytes); !c.at_end(); c.advance()) {
            a.check(c.next.text);
        }
    }
    EXPECT_EQ(a.differ, 0u) << a.checked << " tokens checked";
}

TEST(DecimalScan, InADocumentAsAlone) {
    // Reals taken from a document, where the scan may look at the bytes after a token, give
    // the bits of the same texts alone; a stretch that ends inside a number reads only its own
    // digits.
    std::mt19937_64 rng(1217);
    static constexpr const char* kGaps[] = {" ", "\n", "  ", "\r\n", "\t", "\n\n   "};
    std::string document;
    std::vector<std::string> texts;
    char buffer[64];
    for (int i = 0; i < 40000; ++i) {
        std::string s;
        if (i % 10 == 1) {
            s.push_back(static_cast<char>('0' + rng() % 10));  // a lone digit
        } else if (i % 2 == 0) {
            std::uint64_t b = rng();
            double d;
            std::memcpy(&d, &b, sizeof d);
            // Skipping here leaves no double gap, since the gap is only added after a text.
            if (!std::isfinite(d)) continue;
            std::snprintf(buffer, sizeof buffer, "%.*g", static_cast<int>(rng() % 18) + 1, d);
            s = buffer;
        } else {
            if (rng() % 3 == 0) s.push_back('-');
            std::string m = random_digits(rng, 1 + rng() % 22);
            m.insert(rng() % (m.size() + 1), ".");
            s += m;
            if (rng() % 3 == 0) s += "e-" + std::to_string(rng() % 30);
        }
        texts.push_back(s);
        document += s;
        // No gap follows the last text, so the document ends right on a number and the scan meets
        // the end of the buffer there. The last index, 39999, is odd and so never takes the branch
        // that can skip.
        if (i + 1 < 40000) document += kGaps[rng() % std::size(kGaps)];
    }
    TokenCursor c = tokenize_brep_text(document);
    for (const std::string& text : texts) {
        ASSERT_EQ(c.next.text, text);
        double value = 0.0;
        // A successful take moves the cursor to the next token, which is why the loop has no
        // advance of its own. The check before it makes sure that the tokens are split as they
        // were written.
        ASSERT_TRUE(take_real(c, value)) << text;
        ASSERT_EQ(value_bits(value), value_bits(*library_real(text))) << text;
    }
    EXPECT_TRUE(c.at_end());

    // The same document through the reader of fixed-count arrays, in runs of one to seven.
    TokenCursor runs = tokenize_brep_text(document);
    std::vector<double> values(texts.size());
    for (std::size_t at = 0; at < texts.size();) {
        // From `at` = 0 the lengths are 1, 2 and 4, which brings `at` to 7, and then they repeat.
        // The minimum cuts the last run to what is left.
        const std::size_t n = std::min<std::size_t>(texts.size() - at, 1 + at % 7);
        ASSERT_EQ(take_reals(runs, values.data() + at, n), n) << texts[at];
        at += n;
    }
    EXPECT_TRUE(runs.at_end());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        ASSERT_EQ(value_bits(values[k]), value_bits(*library_real(texts[k]))) << texts[k];
    }
    // A run stops on the first token that is not a real, or at the end, and says how far it
    // came.
    double taken[4];
    TokenCursor stopped = tokenize_brep_text("1.5 2 x 3");
    EXPECT_EQ(take_reals(stopped, taken, 4), 2u);
    // The refused token is not used up: the cursor stays on "x", so a caller can name it or read
    // it another way.
    EXPECT_EQ(stopped.next.text, "x");
    TokenCursor short_of = tokenize_brep_text("1 0.25");
    EXPECT_EQ(take_reals(short_of, taken, 4), 2u);
    EXPECT_TRUE(short_of.at_end());
    EXPECT_EQ(taken[1], 0.25);

    const std::string text = "0.123456 1.5e3 0.1234567890123456";
    const TokenCursor whole = tokenize_brep_text(text);
    // Each range cuts a number short while more of it follows in memory: "0.123" is followed by a
    // 4, "1" by ".5e3" and "0.12345678901" by a 2. A scan that looked past the end of its stretch
    // would take those bytes in.
    for (const auto& [from, to, value] :
         {std::tuple{0, 5, 0.123}, {9, 10, 1.0}, {15, 28, 0.12345678901}}) {
        TokenCursor part = whole.between(text.data() + from, text.data() + to);
        double v = 0.0;
        ASSERT_TRUE(take_real(part, v)) << from;
        EXPECT_EQ(v, value) << from;
        EXPECT_TRUE(part.at_end()) << from;
    }
}

TEST(DecimalScan, RunsAgreeWithSingleTakes) {
    // Arrays of numbers read as runs give what reading their tokens one by one gives: the same
    // values, the same count, and the cursor on the same token, whatever stands in the run
    // (texts that are not numbers, forms only the full scan reads, long whitespace, a stretch
    // that ends inside a token).
    const std::string_view kOdd[] = {"1.5x", "1e5.5", "12345678901234567890", "1e10000",
                                     "1e-99999", "0x1", "-", "+", "nan", "-INF", "1.", ".5",
                                     "-.0", "+7", "1e", "1e+", "e5", "1,5", "\v1", "1\v",
                                     "0.12345678901234567890123", "0000000000000000000000001.5",
                                     "-999999999999999999", "9999999999999999999", "+-1",
                                     "1E+0004", "1e00005", std::string_view("1\0", 2),
                                     std::string_view("\0", 1)};
    std::mt19937_64 rng(1218);
    static constexpr const char* kGaps[] = {" ", "\n", "\r\n", "\t", "\f", " \n   \n\n    "};
    char buffer[64];
    for (int round = 0; round < 40; ++round) {
        std::string document;
        for (int i = 0; i < 3000; ++i) {
            std::string s;
            // Of sixteen kinds one is an odd text, five are integers from -1000 to 98999, two are
            // single digits and eight are written from doubles.
            const auto kind = rng() % 16;
            if (kind == 0) {
                s = kOdd[rng() % std::size(kOdd)];
            } else if (kind < 6) {
                // The cast comes before the subtraction, which would wrap round in unsigned
                // arithmetic.
                s = std::to_string(static_cast<std::int64_t>(rng() % 100000) - 1000);
            } else if (kind < 8) {
                s = std::to_string(rng() % 10);
            } else {
                std::uint64_t b = rng();
                double d;
                std::memcpy(&d, &b, sizeof d);
                // Random bits mostly give extreme exponents, so at least half of the values are
                // replaced by sevenths below 286, with long fractions of an everyday size.
                if (!std::isfinite(d) || rng() % 2) d = static_cast<double>(rng() % 2000) / 7.0;
                std::snprintf(buffer, sizeof buffer, "%.*g", static_cast<int>(rng() % 17) + 1, d);
                s = buffer;
            }
            document += s;
            // The long gap, the last in the list, is used about once in twenty times, so most runs
            // go on over short gaps.
            document += kGaps[rng() % 20 == 0 ? 5 : rng() % 5];
        }
        // The last rounds read a stretch that ends inside the document, mid-token.
        const std::size_t stop = round % 4 == 3 ? document.size() - rng() % 200 : document.size();
        const TokenCursor whole = tokenize_brep_text(document);
        // Both cursors start at the same byte and end at the same `stop`, so any later difference
        // comes from the way they read.
        const auto stretch = [&] {
            return whole.between(document.data(), document.data() + stop);
        };
        // Even rounds read reals and odd rounds short integers. The stretches cut short, at rounds
        // 3, 7, 11 and so on, are therefore read as integers.
        const bool reals = round % 2 == 0;
        TokenCursor runs = stretch();
        TokenCursor singles = stretch();
        std::vector<double> got(64), want(64);
        std::vector<std::int64_t> got_ints(64), want_ints(64);
        while (!singles.at_end()) {
            const std::size_t n = 1 + rng() % 64;
            std::size_t taken = 0;
            std::size_t expected = 0;
            // The single takes stop at `n` or at the first refusal. The count is tested before the
            // take, so no token past the run is used up and `want` is not overrun.
            if (reals) {
                taken = take_reals(runs, got.data(), n);
                while (expected < n && take_real(singles, want[expected])) ++expected;
            } else {
                taken = take_short_ints(runs, got_ints.data(), n);
                while (expected < n && take_short_int(singles, want_ints[expected])) ++expected;
            }
            ASSERT_EQ(taken, expected) << "round " << round;
            for (std::size_t k = 0; k < taken; ++k) {
                if (reals) {
                    ASSERT_EQ(value_bits(got[k]), value_bits(want[k])) << want[k];
                } else {
                    ASSERT_EQ(got_ints[k], want_ints[k]);
                }
            }
            ASSERT_EQ(runs.at_end(), singles.at_end());
            ASSERT_EQ(runs.next.text, singles.next.text);
            // Equal text is not enough, since a token such as "5" occurs many times; equal
            // addresses show that both cursors are at the same place.
            ASSERT_EQ(runs.next.text.data(), singles.next.text.data());
            // A short run stopped on a token that neither way reads, so both cursors step over it,
            // or the loop would never end. After a full run the next token has not been tried yet
            // and must not be skipped.
            if (taken != n && !singles.at_end()) {
                runs.advance();
                singles.advance();
            }
        }
        EXPECT_TRUE(runs.at_end());
    }
}

TEST(DecimalScan, ExactProductsAndRanges) {
    // The conversion alone, where a decimal's digits are given as a whole number.
    const double inf = std::numeric_limits<double>::infinity();
    // Each case is w times 10^q. 1e309 is past the largest double and gives infinity.
    // 9999999999999999999e-343 is about 1e-324, less than half the smallest subnormal, and gives
    // zero. 49406564584124654e-340 is that subnormal itself.
    const struct {
        std::uint64_t w;
        std::int64_t q;
        double value;
    } cases[] = {
        {0, 400, 0.0},
        {1, 309, inf},
        {1, -343, 0.0},
        {9999999999999999999u, -343, 0.0},
        {49406564584124654u, -340, 4.9406564584124654e-324},
        {17976931348623157u, 292, 1.7976931348623157e308},
        {18446744073709551615u, 0, 18446744073709551615.0},
        {9007199254740993u, 0, 9007199254740992.0},  // a tie, to the even neighbour
        {9007199254740995u, 0, 9007199254740996.0},
    };
    for (const auto& c : cases) {
        // None of the cases expects -1, so a result that was never written would show up.
        double value = -1.0;
        ASSERT_TRUE(decimal_to_double(c.w, c.q, value)) << c.w << "e" << c.q;
        EXPECT_EQ(value_bits(value), value_bits(c.value)) << c.w << "e" << c.q;
    }
}

TEST(DecimalScan, LongDecimalsNearTheShortExponents) {
    // Decimals of more digits than 2^53 holds, at every power of ten around the edge of the
    // ones whose value is always a normal double, against the library.
    std::mt19937_64 rng(1219);
    // The list starts at 2^53 + 1, the first whole number that a double cannot hold, and ends at
    // the largest 64-bit integer.
    std::vector<std::uint64_t> ws = {9007199254740993u,    9007199254740994u,
                                     9007199254740995u,    10000000000000001u,
                                     12345678901234567u,   99999999999999999u,
                                     1234567890123456789u, 9999999999999999999u,
                                     18446744073709551615u};
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t low = 9007199254740993u;
        // The remainder stays below the difference, so the sum is at most 18446744073709551614 and
        // cannot wrap.
        ws.push_back(low + rng() % (18446744073709551615u - low));
    }
    for (const std::uint64_t w : ws) {
        for (std::int64_t q = -25; q <= 25; ++q) {
            const std::string text = std::to_string(w) + "e" + std::to_string(q);
            double value = -1.0;
            // The conversion may decline a number, but only when the exponent lies outside -22 to
            // 22. 10^22 is the largest power of ten that a double holds exactly.
            if (!decimal_to_double(w, q, value)) {
                ASSERT_TRUE(q < -22 || q > 22) << text;
                continue;
            }
            ASSERT_EQ(value_bits(value), value_bits(*library_real(text))) << text;
        }
    }
}

TEST(DecimalScan, DirectReadsOfEveryShape) {
    // Every shape of decimal the reads straight from the text meet: digits before and after
    // the point from none to 21, signs, leading zeros, exponents of every form. Each text,
    // read where it stands in a document, gives the library's bits or is left to the
    // cursor, which then gives the same verdict as the library, its message naming the text.
    // Those of at most 19 digits and a short exponent are never left.
    std::mt19937_64 rng(1220);
    static constexpr const char* kSigns[] = {"", "-", "+"};
    static constexpr const char* kExponents[] = {"",      "e5",   "E-22", "e+0004", "e00005",
                                                 "e-300", "e-",   "e",    "e+1x",   "e400"};
    std::vector<std::string> texts;
    for (std::size_t integer = 0; integer <= 21; ++integer) {
        // A fraction of -1 means no point at all, while 0 writes a point with nothing after it, as
        // in "12.".
        for (int fraction = -1; fraction <= 21; ++fraction) {
            for (const char* sign : kSigns) {
                for (const char* exponent : kExponents) {
                    std::string s = sign;
                    std::string digits = random_digits(rng, integer);
                    if (!digits.empty() && rng() % 4 == 0) digits[0] = '0';
                    s += digits;
                    if (fraction >= 0) {
                        s += '.';
                        s += random_digits(rng, static_cast<std::size_t>(fraction));
                    }
                    s += exponent;
                    // With no sign, digits, point or exponent the text is empty and would not be a
                    // token, so it is left out.
                    if (!s.empty()) texts.push_back(std::move(s));
                }
            }
        }
    }
    for (const char* odd : {"1.5x", "1..5", "-.", ".", "+", "-", "1.5.", "0x1", "1,5", "--1"}) {
        texts.emplace_back(odd);
    }
    // Fill before and after, so that every read has the bytes it may look at around it.
    std::string document(32, ' ');
    std::vector<std::size_t> at;
    for (const std::string& text : texts) {
        // The offset is noted before the text is added, so it is that of the text's first byte.
        at.push_back(document.size());
        document += text;
        document += rng() % 3 == 0 ? "\n  " : " ";
    }
    document += std::string(64, ' ');
    const TokenCursor whole = tokenize_brep_text(document);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string& text = texts[k];
        const auto expected = library_real(text);
        // The stretch starts on the text and runs to the end of the document, not of the text, so
        // the read has to find the end of the number by itself.
        TokenCursor cursor = whole.between(document.data() + at[k], document.data() + document.size());
        DirectText direct;
        ASSERT_TRUE(start_direct(cursor, direct)) << text;
        double value = -1.0;
        const std::size_t taken = direct.take_reals(&value, 1);
        if (taken == 1) {
            ASSERT_TRUE(expected.has_value()) << text;
            ASSERT_EQ(value_bits(value), value_bits(*expected)) << text;
            continue;
        }
        // A read that gives up must not have moved, because the cursor is resumed from this
        // position and has to see the whole text again.
        ASSERT_EQ(direct.at, document.data() + at[k]) << text;
        const auto count_digits = [](std::string_view part) {
            return std::count_if(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // Without an exponent the search gives npos, which the minimum turns into the text's
        // length, so the exponent part is empty. "12.5E-22" splits into "12.5" and "E-22".
        const std::size_t e = std::min(text.find_first_of("eE"), text.size());
        const std::string_view mantissa = std::string_view(text).substr(0, e);
        const std::string_view exponent = std::string_view(text).substr(e);
        // Giving up is allowed only for texts the library refuses too, for more than 19 digits
        // before the exponent, or for more than 4 in it. Leading zeros count, so "1e00005" may be
        // left but "1e+0004" may not.
        EXPECT_FALSE(expected && count_digits(mantissa) <= 19 && count_digits(exponent) <= 4)
            << text << " was left to the cursor";
        resume_cursor(cursor, direct.at);
        double slow = -1.0;
        if (take_real(cursor, slow)) {
            ASSERT_TRUE(expected.has_value()) << text;
            ASSERT_EQ(value_bits(slow), value_bits(*expected)) << text;
        } else {
            ASSERT_FALSE(expected.has_value()) << text;
            // The message is built from the cursor after the refused take, so this also shows that
            // the cursor still stands on the refused text.
            EXPECT_NE(real_error(cursor, "a pole").find("`" + text + "` is not a number"),
                      std::string::npos)
                << text;
        }
    }
}

}  // namespace
}  // namespace quillmont::brep_file
