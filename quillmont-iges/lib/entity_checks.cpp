/*
 * Describes in sentences what is inconsistent in a file's entities and why a surface yields no
 * geometry. check_iges_entities passes each entity through directory and parameter checks that
 * share one capped list of findings. iges_surface_refusal handles a single surface instead: it
 * repeats the reading steps in order and returns the first reason that applies. Neither changes
 * the file.
 */
#include "quillmont-iges/lib/entity_checks.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quillmont-iges/entity/entity_types.hpp"
#include "quillmont-iges/geometry/curves.hpp"
#include "quillmont-iges/geometry/parameters.hpp"
#include "quillmont-iges/geometry/surfaces.hpp"

namespace quillmont::iges {

namespace {

using namespace entity_type;

// The curves a boundary is sampled from.
bool is_boundary_curve(std::uint32_t type) {
    return type == kCircularArc || type == kComposite || type == kConic || type == kCopious ||
           type == kLine || type == kNurbsCurve;
}

// The first number of the record that is not finite or lies past the largest pole value.
std::optional<std::size_t> out_of_range_parameter(const IgesEntity& e) {
    // Scans the whole record, counts and knots included, so a hit explains a failure only after a
    // read has already failed; both callers ask in that order. The negated comparison also catches
    // NaN. The index starts at 0 and the messages add 1.
    const auto p = e.params();
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i].is_number() && !(std::abs(p[i].number()) <= kMaxIgesPoleValue)) return i;
    return std::nullopt;
}

std::string entity_name(const IgesEntity& e) {
    return fmt::format("entity {} ({})", e.sequence, iges_entity_type_name(e.type));
}

// Keeps the first kMaxEntityFindings sentences and merely counts the rest, so a badly damaged file
// cannot grow the list without bound.
class Findings {
public:
    void add(std::string text) {
        if (out_.size() < kMaxEntityFindings) {
            out_.push_back(std::move(text));
        } else {
            ++more_;
        }
    }
    // Ends the collecting: the list is moved out. With the closing sentence the result can be one
    // longer than kMaxEntityFindings.
    std::vector<std::string> take() {
        if (more_ > 0)
            out_.push_back(fmt::format("{} more findings of this kind were not listed", more_));
        return std::move(out_);
    }

private:
    std::vector<std::string> out_;
    std::size_t more_ = 0;
};

// A count at `at` of items of `per` values each that must fit in the record after `after`
// values; the sentence when it does not.
void check_count(Findings& findings, const IgesEntity& e, std::size_t at, std::uint64_t per,
                 std::size_t after, const char* what) {
    const auto p = e.params();
    const std::optional<std::int64_t> n = integer_at(p, at);
    // A count that is absent, not a whole number, zero or negative is passed over without a
    // finding.
    if (!n || *n <= 0) return;
    // Dividing the room left avoids multiplying a count taken from the file, which could overflow.
    // With 13 values, 4 of them before the items and 3 per item, room is 3, so a count of 4 is
    // reported. `per` must not be 0.
    const std::uint64_t room = p.size() > after ? (p.size() - after) / per : 0;
    if (static_cast<std::uint64_t>(*n) <= room) return;
    findings.add(fmt::format("{} counts {} {} but its record holds only {} values", entity_name(e),
                             *n, what, p.size()));
}

// The parameter pointer at `at`, when it names the entity itself.
void check_self(Findings& findings, const IgesEntity& e, std::size_t at, const char* role) {
    // pointer_at drops the sign, so a negative pointer to the entity itself is found too. An
    // absent or zero pointer is an empty optional, which never equals a sequence number.
    if (pointer_at(e.params(), at) == e.sequence)
        findings.add(fmt::format("{} names itself as its {}", entity_name(e), role));
}

// Checks the links held in the directory entry, not those among the parameters.
void check_directory(Findings& findings, const IgesFile& file, const IgesEntity& e) {
    // A parameter pointer past the parameter section leaves the entity without parameters.
    if (!e.parameters && e.parameter_pointer != 0)
        findings.add(fmt::format("{}: its parameter data pointer names no parameter record",
                                 entity_name(e)));
    if (e.transform) {
        const IgesEntity* m = file.find(*e.transform);
        // The self test must come before the type test: a transformation matrix that names itself
        // has the right type and would otherwise pass unnoticed.
        if (*e.transform == e.sequence) {
            findings.add(
                fmt::format("{} names itself as its transformation matrix; it is not "
                            "moved",
                            entity_name(e)));
        } else if (m == nullptr) {
            findings.add(
                fmt::format("{} names entry {} as its transformation matrix, which is "
                            "not in the directory; it is not moved",
                            entity_name(e), *e.transform));
        } else if (m->type != kTransformationMatrix) {
            findings.add(fmt::format("{} names {} as its transformation matrix; it is not moved",
                                     entity_name(e), entity_name(*m)));
        }
    }
    // A negative colour is read as a pointer, so -17 on entity 17 names itself. INT64_MIN is left
    // out because its negation does not fit the signed type.
    if (e.colour < 0 && e.colour != INT64_MIN &&
        static_cast<std::uint64_t>(-e.colour) == e.sequence)
        findings.add(fmt::format("{} names itself as its colour definition", entity_name(e)));
}

// Each case knows where its entity type keeps counts and pointers. The count checks give a lower
// bound on the record's size, so passing them does not mean that the entity can be read.
void check_parameters(Findings& findings, const IgesEntity& e) {
    switch (e.type) {
        case kComposite: {
            check_count(findings, e, 0, 1, 1, "member curves");
            const auto n = integer_at(e.params(), 0).value_or(0);
            // The loop ends at the record's end as well as at the count. A negative count becomes
            // a huge unsigned value, which leaves the record's end as the only limit.
            for (std::size_t i = 1; i < e.params().size() && i <= static_cast<std::uint64_t>(n);
                 ++i)
                if (pointer_at(e.params(), i) == e.sequence) {
                    findings.add(
                        fmt::format("{} names itself as one of its member curves", entity_name(e)));
                    // One finding per composite is enough, however many of its members point back
                    // to it.
                    break;
                }
            break;
        }
        case kCopious: {
            // The first parameter sets the layout: 1 means two values per point starting after
            // three parameters, 3 means six per point, and anything else, or nothing, three per
            // point, both starting after two. With 1 and a record of 10 values there is room for
            // (10 - 3) / 2 = 3 points.
            const std::int64_t ip = integer_at(e.params(), 0).value_or(2);
            const std::uint64_t per = ip == 1 ? 2 : ip == 3 ? 6 : 3;
            check_count(findings, e, 1, per, ip == 1 ? 3 : 2, "points");
            break;
        }
        case kNurbsCurve: {
            // K + 1 control points of a weight and three coordinates each.
            const auto p = e.params();
            const auto k = integer_at(p, 0);
            // Says that K + 1 exceeds size / 4 without adding to K first. In a record of 40 values
            // K = 9 passes and K = 10, that is 11 points, is reported. Knots are not counted.
            if (k && *k >= 0 && static_cast<std::uint64_t>(*k) >= p.size() / 4)
                findings.add(
                    fmt::format("{} counts {} control points but its record holds only "
                                "{} values",
                                entity_name(e), static_cast<std::uint64_t>(*k) + 1, p.size()));
            break;
        }
        case kNurbsSurface: {
            const auto p = e.params();
            const auto k1 = integer_at(p, 0), k2 = integer_at(p, 1);
            if (k1 && k2 && *k1 >= 0 && *k2 >= 0) {
                const std::uint64_t size = p.size();
                // Here cu and cv are the highest indices, not the numbers of points, so 1 is added
                // where they are used. Testing both against size first keeps 4 * (cv + 1) from
                // overflowing. With 100 values, 5 by 5 points pass since 100 / 20 = 5, while 6 by
                // 5 are reported.
                const auto cu = static_cast<std::uint64_t>(*k1),
                           cv = static_cast<std::uint64_t>(*k2);
                // Four values (weight and point) per control point, each count checked before
                // the product is formed.
                if (cu >= size || cv >= size || (cu + 1) > size / (4 * (cv + 1)))
                    findings.add(
                        fmt::format("{} counts {} by {} control points but its record "
                                    "holds only {} values",
                                    entity_name(e), cu + 1, cv + 1, size));
            }
            break;
        }
        case kBoundary:
            // A curve, its sense and its count of parameter curves at the least.
            check_count(findings, e, 3, 3, 4, "boundary curves");
            check_self(findings, e, 2, "surface");
            break;
        case kCurveOnSurface:
            check_self(findings, e, 1, "surface");
            check_self(findings, e, 2, "parameter-space curve");
            check_self(findings, e, 3, "model-space curve");
            break;
        case kBoundedSurface:
            // The boundaries start right after the count, at position 3.
            check_count(findings, e, 2, 1, 3, "boundaries");
            check_self(findings, e, 1, "base surface");
            break;
        case kTrimmedSurface:
            // The outer boundary sits at position 3, between the count and the inner boundaries,
            // so the list starts at 4.
            check_count(findings, e, 2, 1, 4, "inner boundaries");
            check_self(findings, e, 0, "base surface");
            check_self(findings, e, 3, "outer boundary");
            break;
        default:
            break;
    }
}

}  // namespace

// Applies the same cap as Findings to a list that was gathered without it. Run it once, on a list
// that has no closing sentence yet: on one that Findings has already closed, it would cut that
// sentence off and report 1 more instead.
void limit_iges_findings(std::vector<std::string>& findings) {
    if (findings.size() <= kMaxEntityFindings) return;
    const std::size_t more = findings.size() - kMaxEntityFindings;
    findings.resize(kMaxEntityFindings);
    findings.push_back(fmt::format("{} more findings of this kind were not listed", more));
}

std::vector<std::string> check_iges_entities(const IgesFile& file) {
    // One collector serves the whole file, so the cap counts over all entities and the earliest
    // ones in file order are the ones listed.
    Findings findings;
    for (const IgesEntity& e : file.entities) {
        check_directory(findings, file, e);
        check_parameters(findings, e);
    }
    return findings.take();
}

// None means either that the type is not one of these three surfaces or that no reason was found.
// The tests run from the entity itself to its base surface and then to its boundaries, so later
// ones may rely on what earlier ones established.
std::optional<std::string> iges_surface_refusal(const IgesFile& file, const IgesEntity& e) {
    if (e.type != kNurbsSurface && e.type != kBoundedSurface && e.type != kTrimmedSurface)
        return std::nullopt;
    if (e.blanked) return fmt::format("{} is blanked; it is kept without geometry", entity_name(e));
    if (e.type == kNurbsSurface) {
        // The real reader decides, and its result is thrown away. The search for an out-of-range
        // value only serves to word the refusal more exactly.
        if (read_iges_nurbs_surface(e)) return std::nullopt;
        if (const auto at = out_of_range_parameter(e))
            return fmt::format(
                "{} gives no geometry: its parameter {}, {:g}, lies past {:g}, where no "
                "geometry is drawn",
                entity_name(e), *at + 1, e.params()[*at].number(), kMaxIgesPoleValue);
        return fmt::format(
            "{} gives no geometry: its counts, degrees, knots or weights do not "
            "make a B-spline surface",
            entity_name(e));
    }
    const auto p = e.params();
    // A bounded surface keeps its base surface pointer at position 1, a trimmed surface at
    // position 0.
    const std::size_t at = e.type == kBoundedSurface ? 1 : 0;
    const std::optional<std::uint64_t> pointer = pointer_at(p, at);
    const IgesEntity* base = pointer ? file.find(*pointer) : nullptr;
    if (base == nullptr)
        return fmt::format("{} gives no geometry: its base surface pointer names no entry",
                           entity_name(e));
    // A surface that names itself as its base always ends here, since a bounded or trimmed surface
    // is not one of the three base kinds; the sequence test only picks the clearer sentence.
    if (base->type != kPlane && base->type != kRevolution && base->type != kNurbsSurface)
        return base->sequence == e.sequence
                   ? fmt::format("{} gives no geometry: its base surface is the entity itself",
                                 entity_name(e))
                   : fmt::format(
                         "{} gives no geometry: its base surface is {}, a kind this "
                         "reader does not build faces on",
                         entity_name(e), entity_name(*base));
    // Default curve settings suffice because only success matters here, not the sampled points of
    // a revolution.
    if (!read_iges_base_surface(file, *base, IgesCurveSettings{})) {
        if (const auto at =
                base->type == kNurbsSurface ? out_of_range_parameter(*base) : std::nullopt)
            return fmt::format(
                "{} gives no geometry: its base surface, {}, has its parameter {}, {:g}, past "
                "{:g}, where no geometry is drawn",
                entity_name(e), entity_name(*base), *at + 1, base->params()[*at].number(),
                kMaxIgesPoleValue);
        return fmt::format("{} gives no geometry: its base surface, {}, cannot be read",
                           entity_name(e), entity_name(*base));
    }
    if (e.type == kTrimmedSurface && p.size() >= 4) {
        // An outer boundary pointer that is zero or absent is no reason to refuse; only one that
        // is given is followed.
        if (const auto pointer = pointer_at(p, 3)) {
            const IgesEntity* outer = file.find(*pointer);
            if (outer == nullptr)
                return fmt::format(
                    "{} gives no geometry: its outer boundary pointer names no "
                    "entry",
                    entity_name(e));
            // Tested before the type so that the message names the loop and not merely an entity
            // that is no curve.
            if (outer->sequence == e.sequence)
                return fmt::format("{} gives no geometry: its outer boundary is the entity itself",
                                   entity_name(e));
            if (outer->type == kCurveOnSurface) {
                const auto q = outer->params();
                const IgesEntity* in_plane = resolve_at(file, q, 2);
                const IgesEntity* in_space = resolve_at(file, q, 3);
                // One usable curve is enough, either in parameter space (position 2) or in model
                // space (position 3).
                if (!(in_plane && is_boundary_curve(in_plane->type)) &&
                    !(in_space && is_boundary_curve(in_space->type)))
                    return fmt::format(
                        "{} gives no geometry: its outer boundary, {}, names no "
                        "curve",
                        entity_name(e), entity_name(*outer));
            } else if (!is_boundary_curve(outer->type)) {
                return fmt::format("{} gives no geometry: its outer boundary is {}, not a curve",
                                   entity_name(e), entity_name(*outer));
            }
        }
    }
    if (e.type == kBoundedSurface) {
        // An absent count becomes 0 and a negative one is raised to 0 in the loop's limit, so no
        // boundary is looked at and the surface is refused.
        const std::int64_t n = integer_at(p, 2).value_or(0);
        bool any = false;
        // Stops at the first boundary entity found, which is all that is required. A count of 2
        // looks at positions 3 and 4, and the record's size limits a count that is too large.
        for (std::size_t i = 3; !any && i < p.size() &&
                                i < 3 + static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
             ++i) {
            const IgesEntity* b = resolve_at(file, p, i);
            any = b != nullptr && b->type == kBoundary;
        }
        if (!any)
            return fmt::format("{} gives no geometry: none of its boundaries is a boundary entity",
                               entity_name(e));
    }
    return std::nullopt;
}

}  // namespace quillmont::iges
