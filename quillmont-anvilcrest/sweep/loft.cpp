/*
 * Builds skins between placed profiles as NURBS faces, with flat caps when the loft is closed.
 * Both paths refuse unusable profiles, cut the profiles into matching sides of cubic Bezier
 * pieces, and make one face per piece. loft_profiles rules straight between two profiles, while
 * loft_through hands two sections to it and for more interpolates the weighted poles across all
 * sections through LoftFaces. The wall faces are added in profile order, because the same walk
 * collects the cap outlines; the caps come after them and finishing the builder comes last.
 */
#include "quillmont-anvilcrest/sweep/loft.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"
#include "quillmont-anvilcrest/sweep/loft_sections.hpp"
#include "quillmont-anvilcrest/sweep/sweep_util.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {
namespace {

// Faces a cap away from the other profile: the frame's plane, flipped when the other lies on
// its positive side.
Surface cap_plane(const Frame& own, const Frame& other) {
    // Swapping x and y along with negating z keeps the frame right-handed. An other origin level
    // with the plane leaves the frame as it is.
    if (dot(other.origin - own.origin, own.z_axis) > 0.0) {
        return Surface{Surface::Plane{Frame{own.origin, own.y_axis, own.x_axis, -own.z_axis}}};
    }
    return Surface{Surface::Plane{own}};
}

// Whether every frame's plane is the first's: the loft between them would enclose nothing.
// Within a billionth of the frames' spread and size, so that rounding in a placed frame still
// counts as the same plane.
bool frames_share_a_plane(const std::vector<const Frame*>& frames) {
    const Frame& first = *frames.front();
    // The scale is at least 1, so frames close together are held to an absolute 1e-9, while a
    // spread of 1000 allows 1e-6.
    double scale = 1.0;
    for (const Frame* f : frames) scale = std::max(scale, length(f->origin - first.origin));
    for (const Frame* f : frames) {
        // The cross product also vanishes for opposite normals, so a flipped frame in the same
        // plane is still caught.
        if (length(cross(f->z_axis, first.z_axis)) > 1e-9) return false;
        if (std::abs(dot(f->origin - first.origin, first.z_axis)) > 1e-9 * scale) return false;
    }
    return true;
}

KernelResult<void> refuse_one_plane(const std::vector<const Frame*>& frames) {
    if (frames_share_a_plane(frames)) {
        return kernel_error(KernelError::DegenerateSweep{
            "loft: the profiles lie in one plane -- the frames must be apart along their normals"});
    }
    return {};
}

}  // namespace

KernelResult<TrimmedBrep> loft(const Profile& a, const Frame& frame_a, const Profile& b,
                               const Frame& frame_b) {
    return loft_profiles(a, frame_a, b, frame_b, true);
}

KernelResult<TrimmedBrep> loft_open(const Profile& a, const Frame& frame_a, const Profile& b,
                                    const Frame& frame_b) {
    return loft_profiles(a, frame_a, b, frame_b, false);
}

// Input is tested first, then the sides of b are reordered to suit a, and each matched pair is cut
// into equal numbers of Bezier pieces, with one ruled face per pair of pieces.
KernelResult<TrimmedBrep> loft_profiles(const Profile& a, const Frame& frame_a, const Profile& b,
                                        const Frame& frame_b, bool closed) {
    if (!a.holes.empty() || !b.holes.empty()) {
        return kernel_error(
            KernelError::DegenerateSweep{"loft: profiles with holes are not lofted yet"});
    }
    if (a.segments.empty() || b.segments.empty()) {
        return kernel_error(KernelError::DegenerateSweep{"loft: a profile has no sides"});
    }
    if (find_unevaluable_segment(a.segments, a.start) ||
        find_unevaluable_segment(b.segments, b.start)) {
        return kernel_error(KernelError::InvalidSegment{
            "loft: a free-form segment is not an evaluable NURBS curve"});
    }
    if (auto apart = refuse_one_plane({&frame_a, &frame_b}); !apart)
        return tl::unexpected(std::move(apart.error()));
    const ProfileSides sides_a = profile_sides(a, frame_a, closed);
    const ProfileSides sides_b = profile_sides(b, frame_b, closed);
    if (closed) {
        for (const Profile* p : {&a, &b}) {
            if (const auto crossing = find_profile_crossing(*p)) {
                return tl::unexpected(crossing_error("loft", *crossing));
            }
        }
    }
    // match_sides assumes equal counts: it takes b's sides modulo the number in a.
    if (sides_a.sides.size() != sides_b.sides.size()) {
        return kernel_error(
            KernelError::DegenerateSweep{"loft: the profiles must have the same number of sides"});
    }
    const std::vector<ProfileSide> matched =
        match_sides(sides_a.sides, sides_b.sides, sides_b.closed);
    const bool ccw = polygon_is_ccw(sample_loop(a, kSweepSteps));
    const double d = dot(frame_b.origin - frame_a.origin, frame_a.z_axis);
    // With u along the profile and v from a to b, the face normal points outwards for a
    // counter-clockwise profile lofted towards +z. Either a clockwise profile or a b on the
    // negative side turns it inwards, and both together cancel: ccw with d = 5 gives false, ccw
    // with d = -5 gives true.
    const bool reversed = ccw != (d >= 0.0);

    SolidBuilder builder(kSweepWeld);
    std::vector<Vec3> cap_a;
    std::vector<Vec3> cap_b;
    for (std::size_t k = 0; k < sides_a.sides.size(); ++k) {
        ProfileSide side_a = sides_a.sides[k];
        // Splitting leaves the shape alone and evens out the counts: 1 piece against 3 is cut
        // twice. At most one of the two loops runs.
        ProfileSide side_b = matched[k];
        while (side_a.size() < side_b.size()) split_longest_bezier(side_a);
        while (side_b.size() < side_a.size()) split_longest_bezier(side_b);
        for (std::size_t i = 0; i < side_a.size(); ++i) {
            const BezierSegment& pa = side_a[i];
            const BezierSegment& pb = side_b[i];
            std::vector<Vec3> sa;
            std::vector<Vec3> sb;
            for (int j = 0; j <= 12; ++j) {
                sa.push_back(eval_rational_cubic_bezier(pa, j / 12.0));
                sb.push_back(eval_rational_cubic_bezier(pb, j / 12.0));
            }
            // The last sample is dropped because the next piece starts there. The caps reuse the
            // wall samples, so both meet at the same points.
            cap_a.insert(cap_a.end(), sa.begin(), sa.end() - 1);
            cap_b.insert(cap_b.end(), sb.begin(), sb.end() - 1);
            std::vector<Vec3> poles;
            std::vector<double> weights;
            // Poles go in with the direction across the loft running fastest, a0 b0 a1 b1 and so
            // on, as four rows of two for the 4 by 2 surface.
            for (int j = 0; j < 4; ++j) {
                poles.push_back(pa.poles[j]);
                poles.push_back(pb.poles[j]);
                weights.push_back(pa.weights[j]);
                weights.push_back(pb.weights[j]);
            }
            const Surface surface{
                Surface::Nurbs{nurbs_surface_new(3, 1, 4, 2, std::move(poles), std::move(weights),
                                                 {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1})}};
            const std::uint64_t ca =
                builder.add_curve(Curve{Curve::Nurbs{bezier_to_nurbs_curve(pa)}});
            const std::uint64_t cb =
                builder.add_curve(Curve{Curve::Nurbs{bezier_to_nurbs_curve(pb)}});
            const std::uint64_t cl1 = builder.add_curve(Curve{Curve::Line{sa.back(), sb.back()}});
            const std::uint64_t cl2 = builder.add_curve(Curve{Curve::Line{sb.front(), sa.front()}});
            ParamLoop loop;
            for (int j = 0; j <= 12; ++j) {
                loop.points.push_back(sa[j]);
                loop.params.push_back({j / 12.0, 0.0});
            }
            for (int j = 12; j >= 0; --j) {
                loop.points.push_back(sb[j]);
                loop.params.push_back({j / 12.0, 1.0});
            }
            // Slot e is the curve from point e to the next one. The 26 points make 12 edges on a,
            // the ruling at 12, 12 edges on b run backwards, and the closing ruling at 25.
            CurveSlots slots(26);
            for (int e = 0; e < 12; ++e) slots[e] = ca;
            slots[12] = cl1;
            for (int e = 13; e < 25; ++e) slots[e] = cb;
            slots[25] = cl2;
            loop.curves = std::move(slots);
            builder.face_with_curves_and_params(surface, loop, {}, reversed);
        }
    }
    if (closed) {
        builder.add_face(cap_plane(frame_a, frame_b), cap_a, std::nullopt, {}, std::nullopt, false);
        builder.add_face(cap_plane(frame_b, frame_a), cap_b, std::nullopt, {}, std::nullopt, false);
    }
    return std::move(builder).finish();
}

}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {

// n = 5 gives 0, 0.25, 0.5, 0.75, 1. One sample gives 0 alone, avoiding a division by zero, and n
// = 0 gives an empty list.
std::vector<double> loft_parameter_samples(std::size_t n) {
    std::vector<double> t;
    t.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        t.push_back(n < 2 ? 0.0 : static_cast<double>(j) / static_cast<double>(n - 1));
    }
    return t;
}

Curve seam_curve(std::size_t degree, const std::vector<double>& knots, std::vector<Vec3> poles,
                 std::vector<double> weights) {
    return Curve{
        Curve::Nurbs{nurbs_curve_new(degree, std::move(poles), std::move(weights), knots)}};
}

namespace {

using SectionSides = std::vector<std::vector<ProfileSide>>;  // per section, per side

KernelResult<void> check_loft_sections(const std::vector<PlacedProfile>& profiles, bool closed) {
    for (const PlacedProfile& placed : profiles) {
        const Profile& p = placed.profile;
        if (!p.holes.empty()) {
            return kernel_error(
                KernelError::DegenerateSweep{"loft: profiles with holes are not lofted yet"});
        }
        if (p.segments.empty()) {
            return kernel_error(KernelError::DegenerateSweep{"loft: a profile has no sides"});
        }
        if (find_unevaluable_segment(p.segments, p.start)) {
            return kernel_error(KernelError::InvalidSegment{
                "loft: a free-form segment is not an evaluable NURBS curve"});
        }
        if (closed) {
            if (const auto crossing = find_profile_crossing(p)) {
                return tl::unexpected(crossing_error("loft", *crossing));
            }
        }
    }
    return {};
}

// Every section's sides matched to the first's, each side cut into as many Bezier pieces in
// every section as in the one that has most.
KernelResult<SectionSides> matched_section_sides(const std::vector<PlacedProfile>& profiles,
                                                 bool closed) {
    const std::size_t n = profiles.size();
    SectionSides sides;
    sides.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        ProfileSides own = profile_sides(profiles[j].profile, profiles[j].frame, closed);
        if (j == 0) {
            sides.push_back(std::move(own.sides));
            continue;
        }
        if (own.sides.size() != sides[j - 1].size()) {
            return kernel_error(KernelError::DegenerateSweep{
                "loft: the profiles must have the same number of sides"});
        }
        // Matching goes against the previous section in its new order, so the order and direction
        // set by the first section are handed down the chain.
        sides.push_back(match_sides(sides[j - 1], own.sides, own.closed));
    }
    // This waits until all sections are matched, because side k has to mean the same side
    // throughout. Piece counts 1, 3 and 2 all become 3, so a piece index exists in every section.
    for (std::size_t k = 0; k < sides[0].size(); ++k) {
        std::size_t most = 0;
        for (const auto& s : sides) most = std::max(most, s[k].size());
        for (auto& s : sides) {
            while (s[k].size() < most) split_longest_bezier(s[k]);
        }
    }
    return sides;
}

// The sections' parameters across the loft: by the distance between their origins, evenly
// spaced where the origins coincide.
std::vector<double> section_parameters(const std::vector<PlacedProfile>& profiles) {
    const std::size_t n = profiles.size();
    std::vector<double> t(n, 0.0);
    for (std::size_t j = 1; j < n; ++j) {
        t[j] = t[j - 1] + distance(profiles[j].frame.origin, profiles[j - 1].frame.origin);
    }
    // Origins at 0, 2 and 10 along a line give 0, 0.2 and 1. Coincident origins can get here when
    // the frames are tilted against one another, and their zero total cannot be divided by.
    if (t[n - 1] > 1e-12) {
        const double total = t[n - 1];
        for (double& x : t) x /= total;
        t[n - 1] = 1.0;
    } else {
        t = loft_parameter_samples(n);
    }
    return t;
}

// The v samples of every side face: eight per span, and the sections themselves.
std::vector<double> side_samples(const std::vector<double>& t) {
    // The even samples divide the whole range, not the separate spans: three sections give 17
    // values from 0 to 1. With sections at 0, 0.2 and 1 only 0.2 is new, which makes 18.
    std::vector<double> q = loft_parameter_samples(8 * (t.size() - 1) + 1);
    q.insert(q.end(), t.begin(), t.end());
    std::sort(q.begin(), q.end());
    std::vector<double> qs;
    for (const double x : q) {
        if (qs.empty() || !(std::abs(x - qs.back()) <= 1e-9)) qs.push_back(x);
    }
    return qs;
}

// One lofted face and what the loft keeps of it: its piece's points on the first and last
// section, for the caps.
class LoftFaces {
public:
    // Keeps a reference to sides, which must outlive this object. Members are initialised in
    // declaration order, so t_ has to stay declared before qs_, and n_ before p_.
    LoftFaces(const SectionSides& sides, std::vector<double> t, bool reversed)
        : sides_(sides),
          n_(sides.size()),
          p_(std::min<std::size_t>(n_ - 1, 3)),
          t_(std::move(t)),
          qs_(side_samples(t_)),
          reversed_(reversed),
          builder_(kSweepWeld) {}

    // The face through piece i of side k in every section: its homogeneous poles interpolated
    // across the sections, bounded by the first and last pieces and the two seam rows.
    KernelResult<void> add_piece_face(std::size_t k, std::size_t i) {
        const std::size_t n = n_;
        // Two rows per pole, the weighted position and the weight in x: pole c uses rows 2c and 2c
        // + 1. Fitting them all at the same parameters gives one knot vector for the whole face
        // and makes it pass through the piece in each section.
        std::vector<std::vector<Vec3>> rows(8, std::vector<Vec3>(n));
        for (std::size_t j = 0; j < n; ++j) {
            const BezierSegment& b = sides_[j][k][i];
            for (std::size_t c = 0; c < 4; ++c) {
                rows[2 * c][j] = b.weights[c] * b.poles[c];
                rows[2 * c + 1][j] = {b.weights[c], 0.0, 0.0};
            }
        }
        const auto fit = fit_point_rows(rows, t_, p_);
        if (!fit) {
            return kernel_error(
                KernelError::DegenerateSweep{"loft: the profiles cannot be interpolated"});
        }
        std::vector<Vec3> poles(4 * n);
        std::vector<double> weights(4 * n);
        for (std::size_t c = 0; c < 4; ++c) {
            for (std::size_t j = 0; j < n; ++j) {
                // The negated test below refuses NaN as well as zero and negative weights, so the
                // division has a positive divisor.
                const double w = fit->rows[2 * c + 1][j].x;
                // Weights are interpolated like coordinates and can swing through zero
                // between unlike sections; a surface with such a weight is no surface.
                if (!(w > 1e-9)) {
                    return kernel_error(KernelError::DegenerateSweep{
                        "loft: the profiles are too unlike to blend (a weight turns "
                        "negative)"});
                }
                // Back from homogeneous to plain coordinates; index c * n + j makes the direction
                // across the sections run fastest, as the surface and seam rows expect.
                poles[c * n + j] = fit->rows[2 * c][j] / w;
                weights[c * n + j] = w;
            }
        }
        // Row 0 of the control net is the surface's edge at u = 0 and row 3 the edge at u = 1,
        // because the knots along the piece are clamped.
        const auto seam_row = [&](std::size_t c) {
            return seam_curve(p_, fit->knots,
                              {poles.begin() + static_cast<std::ptrdiff_t>(c * n),
                               poles.begin() + static_cast<std::ptrdiff_t>((c + 1) * n)},
                              {weights.begin() + static_cast<std::ptrdiff_t>(c * n),
                               weights.begin() + static_cast<std::ptrdiff_t>((c + 1) * n)});
        };
        // Both seams are copied out here, before poles and weights are moved into the surface.
        Curve seam_end = seam_row(3);
        Curve seam_start = seam_row(0);
        const Surface surface{
            Surface::Nurbs{nurbs_surface_new(3, p_, 4, n, std::move(poles), std::move(weights),
                                             {0, 0, 0, 0, 1, 1, 1, 1}, fit->knots)}};
        const BezierSegment& first = sides_[0][k][i];
        const BezierSegment& last = sides_[n - 1][k][i];
        add_face(surface, first, last, std::move(seam_end), std::move(seam_start));
        return {};
    }

    // The caps are turned by their neighbouring sections, not by the far end, so a loft that
    // curves back still has them facing away from the skin next to them. The outlines are complete
    // only after the last add_piece_face call.
    void add_caps(const std::vector<PlacedProfile>& profiles) {
        const std::size_t n = profiles.size();
        builder_.add_face(cap_plane(profiles[0].frame, profiles[1].frame), cap_first_,
                          std::nullopt, {}, std::nullopt, false);
        builder_.add_face(cap_plane(profiles[n - 1].frame, profiles[n - 2].frame), cap_last_,
                          std::nullopt, {}, std::nullopt, false);
    }

    TrimmedBrep finish() && { return std::move(builder_).finish(); }

private:
    // The face's loop: the first piece, the end seam, the last piece back, the start seam.
    void add_face(const Surface& surface, const BezierSegment& first, const BezierSegment& last,
                  Curve seam_end, Curve seam_start) {
        const std::size_t m = qs_.size();
        ParamLoop loop;
        for (int j = 0; j <= 12; ++j) {
            loop.points.push_back(eval_rational_cubic_bezier(first, j / 12.0));
            loop.params.push_back({j / 12.0, 0.0});
        }
        // The corners at 0 and 1 already come from the two pieces, so the seams add the inner
        // samples alone.
        for (std::size_t l = 1; l + 1 < m; ++l) {
            loop.points.push_back(surface_point(surface, 1.0, qs_[l]));
            loop.params.push_back({1.0, qs_[l]});
        }
        for (int j = 12; j >= 0; --j) {
            loop.points.push_back(eval_rational_cubic_bezier(last, j / 12.0));
            loop.params.push_back({j / 12.0, 1.0});
        }
        for (std::size_t l = m - 1; l-- > 1;) {
            loop.points.push_back(surface_point(surface, 0.0, qs_[l]));
            loop.params.push_back({0.0, qs_[l]});
        }
        // Twelve points per piece, leaving out the end that the next piece begins with. These are
        // the same evaluations as the loop's, so cap and wall points agree exactly. Appending
        // relies on the pieces arriving in profile order.
        for (int j = 0; j < 12; ++j) {
            cap_first_.push_back(eval_rational_cubic_bezier(first, j / 12.0));
            cap_last_.push_back(eval_rational_cubic_bezier(last, j / 12.0));
        }
        const std::uint64_t c0 =
            builder_.add_curve(Curve{Curve::Nurbs{bezier_to_nurbs_curve(first)}});
        const std::uint64_t c1 =
            builder_.add_curve(Curve{Curve::Nurbs{bezier_to_nurbs_curve(last)}});
        const std::uint64_t c2 = builder_.add_curve(std::move(seam_end));
        const std::uint64_t c3 = builder_.add_curve(std::move(seam_start));
        // Slots must match the points: 13 + 13 on the pieces and m - 2 on both seams make 2m + 22,
        // and 12 + 12 + 2(m - 1) edges make the same. For m = 18 both are 58.
        CurveSlots slots;
        slots.reserve(2 * m + 22);
        slots.insert(slots.end(), 12, c0);
        slots.insert(slots.end(), m - 1, c2);
        slots.insert(slots.end(), 12, c1);
        slots.insert(slots.end(), m - 1, c3);
        loop.curves = std::move(slots);
        builder_.face_with_curves_and_params(surface, loop, {}, reversed_);
    }

    const SectionSides& sides_;
    const std::size_t n_;
    // Three sections give degree 2, four or more give 3.
    const std::size_t p_;  // the degree across the sections
    const std::vector<double> t_;
    const std::vector<double> qs_;
    const bool reversed_;
    SolidBuilder builder_;
    std::vector<Vec3> cap_first_;
    std::vector<Vec3> cap_last_;
};

}  // namespace

KernelResult<TrimmedBrep> loft_through(const std::vector<PlacedProfile>& profiles, bool closed) {
    const std::size_t n = profiles.size();
    if (n < 2) return kernel_error(KernelError::DegenerateSweep{"loft: two profiles or more"});
    if (n == 2) {
        return loft_profiles(profiles[0].profile, profiles[0].frame, profiles[1].profile,
                             profiles[1].frame, closed);
    }
    if (auto checked = check_loft_sections(profiles, closed); !checked)
        return tl::unexpected(std::move(checked.error()));
    std::vector<const Frame*> frames;
    for (const PlacedProfile& placed : profiles) frames.push_back(&placed.frame);
    if (auto apart = refuse_one_plane(frames); !apart)
        return tl::unexpected(std::move(apart.error()));
    auto sides = matched_section_sides(profiles, closed);
    if (!sides) return tl::unexpected(std::move(sides.error()));
    const bool ccw = polygon_is_ccw(sample_loop(profiles[0].profile, kSweepSteps));
    // The facing is judged from the first section and the step to the second, as in loft_profiles;
    // later turns of the path do not count.
    const double along =
        dot(profiles[1].frame.origin - profiles[0].frame.origin, profiles[0].frame.z_axis);
    LoftFaces faces(*sides, section_parameters(profiles), ccw != (along >= 0.0));
    // The counts of section 0 hold for the others after matched_section_sides. Going by side and
    // then by piece also lays out the cap outlines in order.
    for (std::size_t k = 0; k < (*sides)[0].size(); ++k) {
        for (std::size_t i = 0; i < (*sides)[0][k].size(); ++i) {
            if (auto added = faces.add_piece_face(k, i); !added)
                return tl::unexpected(std::move(added.error()));
        }
    }
    if (closed) faces.add_caps(profiles);
    return std::move(faces).finish();
}

}  // namespace quillmont::anvilcrest
