// The trims of a wire's edge uses from their curves in space, where no parameter curve serves.

#include "quillmont-brep-file/wire_stages.hpp"

namespace quillmont::brep_file::wires {

namespace {

// The points of one curve by parameter for the sampler, which asks again for parameters it
// has already evaluated (its probes, and the middles that its thinning checks): a look-up
// costs far less than a B-spline's point. One parameter gives one point, so the
// samples are those of direct calls. The table lives per thread and is cleared by a stamp.
class CurvePoints {
public:
    explicit CurvePoints(const Curve& curve) : curve_(curve) {
        Table& table = table_();
        if (++table.stamp == 0) {
            // The stamp wrapped: old entries could pass for new ones.
            for (Entry& e : table.entries) e.stamp = 0;
            table.stamp = 1;
        }
        // Each table of points keeps its own stamp, so a second one on the same thread can
        // never answer with the other curve's points.
        stamp_ = table.stamp;
    }

    Vec3 operator()(double t) {
        Table& table = table_();
        const std::uint64_t key = std::bit_cast<std::uint64_t>(t);
        std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 56);
        for (std::size_t probe = 0; probe < kSlots; ++probe) {
            Entry& e = table.entries[slot];
            if (e.stamp != stamp_) {
                if (count_ >= kSlots / 2) break;
                ++count_;
                e = {key, stamp_, curve_point(curve_, t)};
                return e.point;
            }
            if (e.key == key) return e.point;
            slot = (slot + 1) % kSlots;
        }
        return curve_point(curve_, t);
    }

private:
    static constexpr std::size_t kSlots = 256;  // the hash's top 8 bits pick the slot
    struct Entry {
        std::uint64_t key = 0;
        std::uint32_t stamp = 0;
        Vec3 point;
    };
    struct Table {
        std::array<Entry, kSlots> entries{};
        std::uint32_t stamp = 0;
    };
    static Table& table_() {
        thread_local Table table;
        return table;
    }

    const Curve& curve_;
    std::uint32_t stamp_ = 0;
    std::size_t count_ = 0;
};

// The cosine and sine of the angles that circles and ellipses in space are sampled at. The
// sampler's choices hardly depend on the size or place of such a curve, so the full circles
// of a file come back to the same few hundred angles: a look-up in this table, kept per
// thread, spares most of their evaluations. Each slot holds one angle and its exact values;
// the table starts at the angle 0.
class AngleTable {
public:
    std::pair<double, double> cos_sin(double t) {
        const std::uint64_t key = std::bit_cast<std::uint64_t>(t);
        // The angles of one curve share their top bits: every bit is mixed into the slot, or
        // a few slots take most of them and evict each other.
        std::uint64_t h = (key ^ (key >> 33)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        Entry& e = entries_[h & ((std::size_t{1} << kBits) - 1)];
        if (e.key != key) e = {key, std::cos(t), std::sin(t)};
        return {e.cos, e.sin};
    }

    static AngleTable& of_thread() {
        thread_local AngleTable table;
        return table;
    }

private:
    static constexpr int kBits = 11;
    struct Entry {
        std::uint64_t key = 0;
        double cos = 1.0;
        double sin = 0.0;
    };
    std::array<Entry, std::size_t{1} << kBits> entries_{};
};

// curve_point's sum for a circle or an ellipse of radii a and b, at a cosine and sine.
Vec3 conic_point(const Frame& f, double a, double b, std::pair<double, double> cos_sin) {
    return f.origin + f.x_axis * (a * cos_sin.first) + f.y_axis * (b * cos_sin.second);
}

// The parameters the sampler keeps on circles in space. A circle's points are its centre plus
// its radius times those of the unit circle on its axes, so the sampler's choices depend on the
// axes and the range alone, up to rounding: the unit circle is sampled once per axes and range,
// with the margins of its decisions, and a circle whose rounding stays within them takes its
// parameters without being sampled. Recording the margins costs as much as sampling a few
// dozen circles, so it waits until that many have come with the same axes and range. Kept per
// thread; a slot holds the last of its keys.
class CircleChoices {
public:
    struct Choice {
        SamplerMargins margins;
        std::vector<std::pair<double, double>> cos_sin;  // of each kept angle
    };

    // The unit circle's choice for `f`'s axes over [t0, t1]; none while its circles are few.
    const Choice* of(const Frame& f, double t0, double t1, AngleTable& angles) {
        const std::array<std::uint64_t, 8> key = {
            std::bit_cast<std::uint64_t>(f.x_axis.x), std::bit_cast<std::uint64_t>(f.x_axis.y),
            std::bit_cast<std::uint64_t>(f.x_axis.z), std::bit_cast<std::uint64_t>(f.y_axis.x),
            std::bit_cast<std::uint64_t>(f.y_axis.y), std::bit_cast<std::uint64_t>(f.y_axis.z),
            std::bit_cast<std::uint64_t>(t0),         std::bit_cast<std::uint64_t>(t1)};
        std::uint64_t h = 0;
        for (const std::uint64_t k : key) h = (h ^ k ^ (k >> 29)) * 0xBF58476D1CE4E5B9ull;
        Slot& slot = slots_[(h >> 40) % kSlots];
        if (slot.key != key) {
            slot.key = key;
            slot.seen = 0;
        }
        if (slot.seen < kWatchedAfter) {
            if (++slot.seen < kWatchedAfter) return nullptr;
            // The same sum as the circles' own points, with a zero centre and a unit radius.
            const auto unit = [&](double t) {
                const auto [cos_t, sin_t] = angles.cos_sin(t);
                return f.x_axis * cos_t + f.y_axis * sin_t;
            };
            slot.choice.cos_sin.clear();
            for (const ParamSample& s : flatten_param_range(unit, t0, t1, slot.choice.margins))
                slot.choice.cos_sin.push_back(angles.cos_sin(s.t));
        }
        return &slot.choice;
    }

    // A bound on how far a point of the circle lies from `radius` times the unit circle's
    // point at the same angle, each as computed: the sum rounds at the centre's size and the
    // products at the radius's.
    static double rounding(const Frame& f, double radius) {
        constexpr double u = std::numeric_limits<double>::epsilon() / 2;
        const auto reach = [](const Vec3& v) {
            return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
        };
        const double axes = reach(f.x_axis) + reach(f.y_axis);
        return 2.5 * u * reach(f.origin) + 8.0 * u * std::fabs(radius) * axes;
    }

    static CircleChoices& of_thread() {
        thread_local CircleChoices choices;
        return choices;
    }

private:
    static constexpr std::size_t kSlots = 64;
    static constexpr int kWatchedAfter = 32;
    struct Slot {
        std::array<std::uint64_t, 8> key{};
        int seen = 0;  // circles with the key, up to kWatchedAfter (then its choice is made)
        Choice choice;
    };
    std::array<Slot, kSlots> slots_{};
};

// The placed points the sampler keeps on the circle over [t0, t1], from the unit circle's
// choices; false, with nothing added, when those do not cover the circle's rounding.
bool circle_from_unit(const Curve::Circle& circle, double t0, double t1,
                      const PointPlacement& place, std::vector<Vec3>& points) {
    const Frame& f = circle.frame;
    const double r = circle.radius;
    const CircleChoices::Choice* unit =
        CircleChoices::of_thread().of(f, t0, t1, AngleTable::of_thread());
    if (unit == nullptr || !same_choices(unit->margins, r, CircleChoices::rounding(f, r)))
        return false;
    points.reserve(unit->cos_sin.size());
    // The sampler's sum, at the angles it would keep.
    for (const auto& cos_sin : unit->cos_sin)
        points.push_back(place(conic_point(f, r, r, cos_sin)));
    return true;
}

// Whether the adaptive sampler keeps only the two ends of the curve over [t0, t1]: true for
// a line over [0, 1] whose length stands far above the rounding of its points, so that every
// sample it tests lies within rounding of the chord and far inside its tolerance (a thousandth
// of the length). Other curves, and lines too short or too far out for that margin, go
// through the sampler.
bool sampler_keeps_ends_only(const Curve& curve, double t0, double t1) {
    const auto* line = std::get_if<Curve::Line>(&curve.kind);
    if (line == nullptr || t0 != 0.0 || t1 != 1.0) return false;
    const Vec3& a = line->start;
    const Vec3& b = line->end;
    const double reach = std::fmax(std::fmax(std::fmax(std::fabs(a.x), std::fabs(a.y)),
                                             std::fmax(std::fabs(a.z), std::fabs(b.x))),
                                   std::fmax(std::fabs(b.y), std::fabs(b.z)));
    if (!(reach <= 1e150)) return false;  // NaN and overflow of products go to the sampler
    const double span = distance(a, b);
    return span >= 1e-6 && span >= 1e-9 * reach;
}

}  // namespace

bool in_space_source(WireTrim& trim, const BrepDocument& document, NameList& skipped,
                     const BrepShape& edge, const Transform& edge_placement, bool exact) {
    const EdgeRep::Curve3d* rep = first_curve3d(edge);
    if (rep == nullptr || rep->curve >= document.curves.size()) return false;
    auto curve = convert_curve_record(document.curves[rep->curve], std::pair{rep->first, rep->last},
                                      skipped);
    if (!curve) return false;
    const Transform placement = place_by_reference(document, edge_placement, exact, rep->location);
    const auto [t0, t1] = core_range(*curve, rep->first, rep->last);
    const Curve& c = *curve;
    const auto* circle = std::get_if<Curve::Circle>(&c.kind);
    std::vector<Vec3>& points = trim.points.emplace();
    const PointPlacement place(placement);
    if (sampler_keeps_ends_only(c, t0, t1)) {
        // The sampler's own first and last parameters, so the points agree bit for bit.
        const double span = t1 - t0;
        for (const double t : {t0 + 0.0 * span, span + t0})
            points.push_back(place(curve_point(c, t)));
    } else if (circle == nullptr || !circle_from_unit(*circle, t0, t1, place, points)) {
        std::vector<ParamSample> samples;
        if (std::holds_alternative<Curve::Nurbs>(c.kind)) {
            CurvePoints cached(c);
            samples = flatten_param_range([&cached](double t) { return cached(t); }, t0, t1);
        } else if (circle != nullptr) {
            // curve_point's sum, with the cosine and sine from the table.
            AngleTable& angles = AngleTable::of_thread();
            const double r = circle->radius;
            samples = flatten_param_range(
                [&](double t) { return conic_point(circle->frame, r, r, angles.cos_sin(t)); }, t0,
                t1);
        } else if (const auto* ellipse = std::get_if<Curve::Ellipse>(&c.kind)) {
            AngleTable& angles = AngleTable::of_thread();
            samples = flatten_param_range(
                [&](double t) {
                    return conic_point(ellipse->frame, ellipse->a, ellipse->b, angles.cos_sin(t));
                },
                t0, t1);
        } else {
            samples = flatten_param_range([&c](double t) { return curve_point(c, t); }, t0, t1);
        }
        if (samples.size() < 2) return false;
        points.reserve(samples.size());
        for (const ParamSample& s : samples) points.push_back(place(s.point));
    }
    if (is_identity_transform(placement)) trim.curve3d = std::move(*curve);
    return true;
}

}  // namespace quillmont::brep_file::wires
