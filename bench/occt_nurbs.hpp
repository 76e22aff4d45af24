/*
 * Turns a curve or surface with a full knot vector, in which repeated knots are written out, into
 * the Open CASCADE object built from distinct knots and multiplicities. Both conversions copy
 * poles and weights into arrays that count from 1, pass each knot vector through the same helper,
 * and then pick the rational or the plain constructor. The weights are read in either case, so
 * there must be one per pole even for a plain result.
 */
#pragma once
// Our NURBS curves and surfaces as Open CASCADE B-splines, for the benchmarks that compare
// against it (built only with QUILLMONT_HAVE_OCCT).

#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>

#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::bench {

// Distinct knot values and multiplicities of a full knot vector.
inline void occt_knots(const std::vector<double>& full, TColStd_Array1OfReal& values,
                       TColStd_Array1OfInteger& mults) {
    // Equal knots are found by exact comparison with the last one kept, so repeats must be
    // adjacent and identical. The vector 0, 0, 0, 0.5, 1, 1, 1 gives the values 0, 0.5, 1 and the
    // multiplicities 3, 1, 3.
    std::vector<double> v;
    std::vector<int> m;
    for (const double x : full) {
        if (!v.empty() && v.back() == x) {
            ++m.back();
        } else {
            v.push_back(x);
            m.push_back(1);
        }
    }
    // The arrays take their length from here and their old contents are not kept, which is why
    // callers can pass them in with a single element.
    values.Resize(1, static_cast<int>(v.size()), false);
    mults.Resize(1, static_cast<int>(v.size()), false);
    for (std::size_t i = 0; i < v.size(); ++i) {
        values.SetValue(static_cast<int>(i) + 1, v[i]);
        mults.SetValue(static_cast<int>(i) + 1, m[i]);
    }
}

// With `rational` false the weights are left out.
inline Handle(Geom_BSplineCurve) to_occt(const NurbsCurve& c, bool rational) {
    const int n = static_cast<int>(c.poles.size());
    TColgp_Array1OfPnt poles(1, n);
    TColStd_Array1OfReal weights(1, n);
    for (int i = 0; i < n; ++i) {
        poles.SetValue(i + 1, gp_Pnt(c.poles[i].x, c.poles[i].y, c.poles[i].z));
        weights.SetValue(i + 1, c.weights[i]);
    }
    TColStd_Array1OfReal k(1, 1);
    TColStd_Array1OfInteger m(1, 1);
    occt_knots(c.knots, k, m);
    const int p = static_cast<int>(c.degree);
    return rational ? new Geom_BSplineCurve(poles, weights, k, m, p)
                    : new Geom_BSplineCurve(poles, k, m, p);
}

inline Handle(Geom_BSplineSurface) to_occt(const NurbsSurface& s, bool rational) {
    const int nu = static_cast<int>(s.count_u);
    const int nv = static_cast<int>(s.count_v);
    TColgp_Array2OfPnt poles(1, nu, 1, nv);
    TColStd_Array2OfReal weights(1, nu, 1, nv);
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            // The poles are stored with v running fastest: with nv = 4, the pole at i = 2, j = 1
            // is number 9. The weights follow the same order.
            const Vec3& p = s.poles[static_cast<std::size_t>(i * nv + j)];
            poles.SetValue(i + 1, j + 1, gp_Pnt(p.x, p.y, p.z));
            weights.SetValue(i + 1, j + 1, s.weights[static_cast<std::size_t>(i * nv + j)]);
        }
    }
    TColStd_Array1OfReal ku(1, 1), kv(1, 1);
    TColStd_Array1OfInteger mu(1, 1), mv(1, 1);
    occt_knots(s.knots_u, ku, mu);
    occt_knots(s.knots_v, kv, mv);
    const int p = static_cast<int>(s.degree_u);
    const int q = static_cast<int>(s.degree_v);
    return rational ? new Geom_BSplineSurface(poles, weights, ku, kv, mu, mv, p, q)
                    : new Geom_BSplineSurface(poles, ku, kv, mu, mv, p, q);
}

}  // namespace quillmont::bench
