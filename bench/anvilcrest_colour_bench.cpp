// What carrying colours costs an operation: each case runs once on uncoloured solids (the
// carrying returns before any tessellation) and once with a solid colour on the first input, a
// colour on every face of it and a colour on every edge, so that faces and edges are matched.
// Both inputs of a boolean are coloured so. Per row: the case, seconds without colours, seconds
// with them, their ratio, and how many of the result's faces got a colour of their own. Each figure
// is the least of a few runs; run it on one core (taskset).

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-anvilcrest-abi/face_edit.hpp"
#include "quillmont-anvilcrest-abi/round_ops.hpp"
#include "quillmont-anvilcrest-abi/solid_booleans.hpp"
#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;

AbiSolid must(AbiResult<AbiSolid> r) {
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        std::exit(1);
    }
    return std::move(*r);
}

AbiSolid coloured(const AbiSolid& s) {
    AbiSolid out = share_solid(s);
    out.colour = Rgb{0.8, 0.1, 0.1};
    out.face_colours.assign(s.body->faces.size(), Rgb{0.1, 0.8, 0.1});
    for (std::size_t f = 0; f < out.face_colours.size(); ++f)
        out.face_colours[f] = Rgb{static_cast<double>(f % 7) / 7.0, 0.5, 0.5};
    AbiSolid edged = share_solid(out);
    return must(abi_edges_coloured(edged, nullptr, 0, 0, 0, 1));
}

NullProgressSink& no_progress() {
    static NullProgressSink sink;
    return sink;
}

struct Case {
    std::string name;
    AbiSolid a;
    std::optional<AbiSolid> b;  // the second input of a boolean
    std::function<AbiSolid(const AbiSolid&, const AbiSolid*)> run;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    const auto cut = [](const AbiSolid& a, const AbiSolid* b) {
        return must(abi_cut(a, *b, 1e-3, no_progress()));
    };
    out.push_back({"box - bore", must(abi_cuboid(2, 2, 2)),
                   must(abi_translate(must(abi_cylinder(0.5, 4)), 0, 0, -2)), cut});
    TrimmedBrep tools = trimmed_brep_new();
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j)
            append_solid(tools, *translate_solid(*build_cylinder(0.3, 2), {i - 4.5, j - 4.5, -1}));
    }
    out.push_back({"plate - 100 holes", must(abi_cuboid(11, 11, 1)),
                   must(solid_from_result(std::move(tools), "holes")), cut});
    out.push_back({"box, 4 edges filleted", must(abi_cuboid(10, 10, 10)), std::nullopt,
                   [](const AbiSolid& a, const AbiSolid*) {
                       const std::vector<std::uint32_t> edges{0, 1, 2, 3};
                       return must(abi_fillet(a, edges, 1, 1e-3, no_progress()));
                   }});
    out.push_back({"box shelled, top open", must(abi_cuboid(10, 10, 10)), std::nullopt,
                   [](const AbiSolid& a, const AbiSolid*) {
                       const std::uint32_t top = 1;
                       return must(abi_shell(a, 1, {&top, 1}, 1e-3, no_progress()));
                   }});
    return out;
}

}  // namespace

int main() {
    std::printf("%-24s %12s %12s %8s %9s\n", "case", "plain s", "coloured s", "ratio", "faces");
    for (const Case& c : cases()) {
        const AbiSolid a = coloured(c.a);
        const std::optional<AbiSolid> b =
            c.b ? std::optional<AbiSolid>(coloured(*c.b)) : std::nullopt;
        std::size_t own = 0;
        std::size_t total = 0;
        const double plain = bench::best_seconds([&] { c.run(c.a, c.b ? &*c.b : nullptr); });
        const double with = bench::best_seconds([&] {
            const AbiSolid r = c.run(a, b ? &*b : nullptr);
            total = r.body->faces.size();
            own = 0;
            for (const auto& f : r.face_colours) own += f.has_value();
        });
        std::printf("%-24s %12.4f %12.4f %8.2f %4zu/%-4zu\n", c.name.c_str(), plain, with,
                    with / plain, own, total);
    }
    return 0;
}
