/*
 * Walks the tokens of the records in order and treats each open brace followed by a plain word as
 * the start of a blob, whose reader is chosen by that word. A blob's number is its index in the
 * table, so blobs that can't be read still take an entry; a `ref` takes none. Sweeps are only
 * parsed during the walk and hold a placeholder; their surfaces are built once it has ended, when
 * the table of laws is complete. Law curves and sweeps draw on one shared budget, in that order.
 */
#include "quillmont-acis/sweep/blob_scan.hpp"

#include "quillmont-acis/geometry/spline_blob.hpp"
#include "quillmont-acis/sweep/sum.hpp"
#include "quillmont-acis/sweep/sweep.hpp"

#include <fmt/format.h>

namespace quillmont::acis {

namespace {

// Gives null past the end as well as for other kinds of token, so callers can probe ahead without
// checking the size.
const SatToken::Word* word_at(const std::vector<SatToken>& tokens, std::size_t k) {
    return k < tokens.size() ? std::get_if<SatToken::Word>(&tokens[k].kind) : nullptr;
}

// A blob written with its approximation: `full` or `summary` right after the form word, or
// after the number that newer files write there.
bool approximated(const std::vector<SatToken>& tokens, std::size_t form) {
    auto marks = [&](std::size_t k) {
        const auto* w = word_at(tokens, k);
        return w && (w->value == "full" || w->value == "summary");
    };
    if (marks(form + 1)) return true;
    // Covers a number between the form word and the mark, as in `sweepsur 2 full`.
    const auto* number = word_at(tokens, form + 1);
    return number && parse_sat_number(number->value) && marks(form + 2);
}

// Errors inside surface and curve records end the read; inside any other record (a pcurve, an
// attribute) they only leave the blob unread.
bool errors_are_fatal(const SatRecord& record) {
    return record.name.ends_with("-surface") || record.name.ends_with("-curve");
}

// Holds the state of one scan: `scan` runs once, and `take` then moves the tables out.
class BlobScan {
public:
    explicit BlobScan(std::uint64_t budget) : budget_(budget) {}

    tl::expected<void, std::string> scan(const std::vector<SatRecord>& records) {
        for (std::size_t ri = 0; ri < records.size(); ++ri) {
            const SatRecord& record = records[ri];
            const auto& tokens = record.tokens;
            // There is no step here because `blob` says where to go on. That place is often still
            // inside the blob, which is how nested blobs get numbers of their own.
            for (std::size_t i = 0; i < tokens.size();) {
                const auto* form = std::holds_alternative<SatToken::Open>(tokens[i].kind)
                                       ? word_at(tokens, i + 1)
                                       : nullptr;
                if (!form) {
                    ++i;
                    continue;
                }
                auto next = blob(record, ri, i + 1, form->value);
                if (!next) return tl::unexpected(std::move(next.error()));
                i = *next;
            }
        }
        for (const PendingSweep& sweep : sweeps_) {
            auto surface = build_sweep_surface(sweep, records, laws_, budget_);
            if (surface) {
                // Overwrites the placeholder in its own slot, so the numbers already handed out
                // stay valid. If the build fails the slot stays unread and is counted in the
                // census.
                tables_.blobs[static_cast<std::size_t>(sweep.blob)] = SatBlob{std::move(*surface)};
            } else {
                ++tables_.census["sweepsur"];
            }
        }
        return {};
    }

    SatBlobTables take() { return std::move(tables_); }

private:
    // Reads the blob whose form word is at `f`; gives where the scan of the record goes on.
    tl::expected<std::size_t, std::string> blob(const SatRecord& record, std::size_t ri,
                                                std::size_t f, std::string_view w) {
        const auto& tokens = record.tokens;
        SatRecordReader r(record);
        r.set_cursor(f);
        // A `ref` names a blob by number and adds none itself. A missing number ends the read in
        // any kind of record, unlike the errors filtered by `errors_are_fatal`.
        if (w == "ref") {
            const auto* word = word_at(tokens, f + 1);
            const auto n = word ? parse_sat_count(word->value) : std::nullopt;
            if (!n) {
                return tl::unexpected(fmt::format("line {}: `{}` has a `ref` that names no number",
                                                  record.line, record.name));
            }
            // `try_emplace` keeps the first entry, so a `ref` does not displace a blob the record
            // has already named.
            tables_.record_blob.try_emplace(record.number, *n);
            tables_.ref_line.try_emplace(record.number, record.line);
            return f + 2;
        }
        // A form written with its approximation skips the special readers; a `sweepsur` with
        // `full` goes to the general surface reader below.
        const bool special = !approximated(tokens, f);
        if (special && w == "sweepsur") {
            // The number is claimed before the sweep is read, so that blobs met later are numbered
            // after it whether or not the read succeeds.
            const std::uint64_t number = append(record, SatBlob{SatBlob::Unread{}});
            if (auto sweep = read_sweep_blob(r, ri, number)) {
                // Copied out first, because the next line moves the sweep away.
                const std::size_t resume = sweep->path_position;
                sweeps_.push_back(std::move(*sweep));
                return resume;
            }
            ++tables_.census["sweepsur"];
            return f + 1;
        }
        if (special && (w == "sumsur" || w == "rotsur")) {
            auto surface = read_sum_surface_blob(r, w == "sumsur");
            if (!surface && errors_are_fatal(record)) return tl::unexpected(surface.error());
            if (surface && *surface) {
                append(record, SatBlob{std::move(**surface)});
            } else {
                unread(record, w);
            }
            // Goes on right after the form word, wherever the reader stopped, so a profile curve
            // nested in this blob is scanned again as a blob with its own number.
            return f + 1;
        }
        if (special && w == "lawintcur") {
            // This is the index the curve is about to take, and the reader files the law under it.
            // Nothing may be appended between here and the `append` below, or the law would belong
            // to another blob.
            const auto number = static_cast<std::uint64_t>(tables_.blobs.size());
            auto curve = read_law_curve_blob(r, number, laws_, budget_);
            if (!curve) return tl::unexpected(std::move(curve.error()));
            if (std::holds_alternative<SatBlob::Unread>(curve->kind)) {
                unread(record, w);
            } else {
                append(record, std::move(*curve));
            }
            // The reader may return before moving past the form word; the maximum makes sure the
            // scan advances.
            return std::max(r.cursor(), f + 1);
        }
        if (w.size() >= 3 && (w.ends_with("sur") || w.ends_with("cur"))) {
            const bool surface = w.ends_with("sur");
            // Brings both readers to one shape with three outcomes: an error, an empty result for
            // a form that isn't built, or a blob. The first two end as unread, except that an
            // error in a surface or curve record stops the scan.
            tl::expected<std::optional<SatBlob>, std::string> read;
            if (surface) {
                auto s = read_sat_surface_blob(r);
                if (!s)
                    read = tl::unexpected(std::move(s.error()));
                else if (*s)
                    read = std::optional<SatBlob>{SatBlob{std::move(**s)}};
                else
                    read = std::optional<SatBlob>{};
            } else {
                auto c = read_sat_curve_blob(r);
                if (!c)
                    read = tl::unexpected(std::move(c.error()));
                else if (*c)
                    read = std::optional<SatBlob>{SatBlob{std::move(**c)}};
                else
                    read = std::optional<SatBlob>{};
            }
            if (!read && errors_are_fatal(record)) return tl::unexpected(std::move(read.error()));
            if (read && *read) {
                append(record, std::move(**read));
            } else {
                unread(record, w);
            }
            return std::max(r.cursor(), f + 1);
        }
        // Other forms take a number too, which keeps the count in step, but they don't enter the
        // census.
        append(record, SatBlob{SatBlob::Foreign{}});
        return f + 1;
    }

    // An outer blob is appended before the scan reaches those inside it, so the first entry, which
    // `try_emplace` keeps, is the outer one.
    std::uint64_t append(const SatRecord& record, SatBlob blob) {
        const auto number = static_cast<std::uint64_t>(tables_.blobs.size());
        tables_.blobs.push_back(std::move(blob));
        tables_.record_blob.try_emplace(record.number, number);
        return number;
    }

    void unread(const SatRecord& record, std::string_view form) {
        append(record, SatBlob{SatBlob::Unread{}});
        // Looked up by view first, so a string is only built for a form not counted before.
        auto at = tables_.census.find(form);
        if (at == tables_.census.end()) at = tables_.census.emplace(std::string(form), 0).first;
        ++at->second;
    }

    SatBlobTables tables_;
    LawCurveTable laws_;
    std::vector<PendingSweep> sweeps_;
    LawSampleBudget budget_;
};

}  // namespace

tl::expected<SatBlobTables, std::string> read_sat_spline_blob(const std::vector<SatRecord>& records,
                                                              std::uint64_t law_budget) {
    BlobScan scan(law_budget);
    if (auto done = scan.scan(records); !done) return tl::unexpected(std::move(done.error()));
    return scan.take();
}

}  // namespace quillmont::acis
