/*
 * Evaluates an element's exact pieces into bodies on demand and prepares those bodies for the
 * scene. The source functions hold the shared piece list and evaluate it at each call. The merged
 * body is built from such a source and kept in a once cell, while the GPU patches call the source
 * directly and keep nothing.
 */
#include "quillmont-ifc/geometry/element_bodies.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-ifc/geometry/ifc_booleans.hpp"

namespace quillmont::ifc {

std::optional<std::vector<TrimmedBrep>> evaluate_brep_pieces(const std::vector<BrepPiece>& pieces) {
    auto bodies = evaluate_brep_boolean_tree(pieces);
    if (!bodies) return std::nullopt;
    return std::move(*bodies);
}

ElementBodySource plain_piece_source(std::shared_ptr<const std::vector<BrepPiece>> pieces) {
    return [pieces = std::move(pieces)]() -> std::optional<std::vector<TrimmedBrep>> {
        if (!pieces) return std::nullopt;
        return evaluate_brep_pieces(*pieces);
    };
}

void BodyFailureLog::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> BodyFailureLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

ElementBodySource logged_piece_source(std::shared_ptr<const std::vector<BrepPiece>> pieces,
                                      std::uint64_t element, std::shared_ptr<BodyFailureLog> log) {
    // A once_flag cannot be copied but std::function needs a copyable callable, so the flag sits
    // behind a shared pointer; copies of the source share it and log the element once between
    // them.
    auto logged = std::make_shared<std::once_flag>();
    return [pieces = std::move(pieces), element, log = std::move(log),
            logged = std::move(logged)]() -> std::optional<std::vector<TrimmedBrep>> {
        if (!pieces) return std::nullopt;
        // Calls the kernel evaluation directly because evaluate_brep_pieces drops the error, and
        // with it the reason the log line quotes.
        auto bodies = evaluate_brep_boolean_tree(*pieces);
        if (bodies) return std::move(*bodies);
        if (log) {
            std::call_once(*logged, [&] {
                const std::string& reason = bodies.error().reason;
                log->add(fmt::format("#{}: its exact boolean failed, so it has its mesh only{}{}",
                                     element, reason.empty() ? "" : ": ", reason));
            });
        }
        return std::nullopt;
    };
}

std::optional<SharedBrep> merged_body(const MergedBodyProvider& provider) {
    return provider.cell->get_or_init([&]() -> std::optional<SharedBrep> {
        if (!provider.source || !*provider.source) return std::nullopt;
        std::optional<std::vector<TrimmedBrep>> bodies = (*provider.source)();
        if (!bodies) return std::nullopt;
        std::optional<TrimmedBrep> merged;
        for (TrimmedBrep& body : *bodies) {
            if (body.faces.empty()) continue;
            if (!merged) {
                merged = std::move(body);
                continue;
            }
            // Combined before the append moves the body away; the merged flag holds only if it
            // held for each body with faces.
            merged->loops_oriented = merged->loops_oriented & body.loops_oriented;
            anvilcrest::append_solid(*merged, std::move(body));
        }
        if (!merged) return std::nullopt;
        return SharedBrep::make(std::move(*merged));
    });
}

std::optional<std::vector<GpuSurfacePatch>> surface_patches(const ElementBodySource& source) {
    if (!source) return std::nullopt;
    const std::optional<std::vector<TrimmedBrep>> bodies = source();
    if (!bodies) return std::nullopt;
    std::vector<GpuSurfacePatch> out;
    for (const TrimmedBrep& body : *bodies) {
        // The largest absolute coordinate, so distance from the origin counts and not the extent:
        // a body 1 wide near x = 5000 gives about 5000.
        double m = 0.0;
        for (const auto& list : body.point_lists) {
            for (const Vec3& p : list) {
                // fmax keeps m when a coordinate is NaN.
                m = std::fmax(m,
                              std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
            }
        }
        // The floors keep the tolerance above zero even for a body without points.
        const double t =
            std::fmax(tolerance_for_detail(0.5f, std::fmax(m, 2.220446049250313e-16)), 1e-9);
        auto patches = brep_to_gpu_patches(body, t);
        // One failing body discards the patches gathered so far, whereas an empty body list gives
        // an empty result, not none.
        if (!patches) return std::nullopt;
        out.insert(out.end(), std::make_move_iterator(patches->begin()),
                   std::make_move_iterator(patches->end()));
    }
    return out;
}

}  // namespace quillmont::ifc
