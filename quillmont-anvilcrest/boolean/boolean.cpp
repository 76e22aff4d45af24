#include "quillmont-anvilcrest/boolean/boolean.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/apart_lumps.hpp"
#include "quillmont-anvilcrest/boolean/facing.hpp"
#include "quillmont-anvilcrest/boolean/hand_over.hpp"
#include "quillmont-anvilcrest/boolean/kept_pieces.hpp"
#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/boolean/vertex_welding.hpp"
#include "quillmont-anvilcrest/boolean/working_tolerance.hpp"
#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

std::array<std::span<const double>, 2> areas_of(const BooleanState& s) {
    return {std::span<const double>(s.face_areas[0]), std::span<const double>(s.face_areas[1])};
}

// The groups of faces apart from the other operand carried into the builder as they are and
// left out of the keys the later stages walk (their pieces stay in kept_pieces): their pieces
// are their whole meshes, so welding, outlining and facing them again would only rebuild the
// same face, at a cost that grows with the operand (the body a chain of joins accumulates).
// Faces the whole-face test keeps are left to it, in key order.
void carry_apart_faces(BooleanState& s) {
    KeptHandOver& hand = s.hand;
    const FaceRefSet apart = faces_apart(s.face_triangles, s.tol);
    if (apart.empty()) return;
    const auto areas = areas_of(s);
    std::vector<PieceKey> left;
    left.reserve(hand.piece_keys.size());
    for (const PieceKey& key : hand.piece_keys) {
        const FaceRef face = key.face_ref();
        const auto it = hand.kept_pieces.find(key);
        if (it == hand.kept_pieces.end()) throw InternalFault("no entry found for key");
        const TrimmedBrep& solid = s.solid(key.operand);
        if (key.face >= solid.faces.size() || key.face >= areas[key.operand].size())
            throw InternalFault("boolean: face beyond its solid");
        const bool reversed = (solid.faces[key.face].reversed != 0) !=
                              (key.flipped != 0 && s.op != BooleanOp::SplitSheet);
        if (apart.contains(face) && !hand.whole_faces.contains(face) &&
            group_covers_face(group_area(it->second), areas[key.operand][key.face], s.tol)) {
            // A remembered mesh is the one the face's loops were split along when it was
            // carried before: its boundary adds no corner to them.
            const auto& remembered = s.remembered_faces[key.operand];
            std::optional<std::uint64_t> carried;
            if (key.face < remembered.size() && remembered[key.face] != 0) {
                const std::uint64_t next = hand.builder.body().faces.size();
                if (carry_face(hand.builder, solid, key.face, reversed,
                               hand.curve_maps[key.operand]))
                    carried = next;
            } else {
                carried = carry_face_on_mesh(
                    hand.builder, solid, key.face, reversed, hand.curve_maps[key.operand],
                    s.face_triangles[key.operand][key.face], hand.points.radius);
            }
            if (carried) {
                hand.face_flipped.push_back(key.flipped);
                s.carried_apart.emplace_back(*carried, key);
                continue;
            }
        }
        left.push_back(key);
    }
    hand.piece_keys = std::move(left);
}

// Kept pieces, welding, vertex face lists, the NonManifold check and the last hand-over steps.
KernelResult<void> hand_over_kept_pieces(BooleanState& s, std::vector<BspPolygon> clipped,
                                         const BooleanControl& control) {
    KeptHandOver& hand = s.hand;
    hand.kept_pieces = group_kept_pieces(std::move(clipped));
    remove_sliver_groups(hand.kept_pieces, areas_of(s), s.surfaces, s.op, s.tol);
    hand.piece_keys = sorted_piece_keys(hand.kept_pieces);
    hand.whole_faces =
        find_whole_faces(hand.kept_pieces, hand.piece_keys, areas_of(s), s.adjacency, s.tol);
    if (s.carry_apart) carry_apart_faces(s);
    control.poll();

    const std::array<const TriangleGrid*, 2> grids{
        s.trees.a.triangle_grid ? &*s.trees.a.triangle_grid : nullptr,
        s.trees.b.triangle_grid ? &*s.trees.b.triangle_grid : nullptr};
    VertexFaceContext context{s.surfaces, s.face_boxes, grids, s.tol, hand.vertex_faces};
    weld_piece_vertices(hand, context, control);
    unite_merged_vertices(hand);
    control.poll();
    attach_shared_surface_faces(hand.vertex_faces, hand.points, s.shared_surface_grids, s.tol);
    if (s.op != BooleanOp::SplitSheet) {
        const std::vector<std::uint64_t> touches =
            whole_face_touches(hand.mesh_corner_sets, hand.vertex_faces, hand.whole_faces);
        if (!touches.empty()) {
            const bool at_point = !touches_run_along_edge(touches, hand.piece_loops);
            const bool uncut = std::all_of(
                hand.piece_keys.begin(), hand.piece_keys.end(),
                [&](const PieceKey& k) { return hand.whole_faces.contains(k.face_ref()); });
            return kernel_error(KernelError::NonManifold{boolean_op_name(s.op), at_point, uncut});
        }
    }
    control.poll();
    hand.crossing_faces = collect_crossing_faces(hand.vertex_faces, hand.points, s.adjacency,
                                                 s.face_boxes, s.surfaces, s.tol);
    hand.pinned_vertices =
        find_pinned_vertices({&s.first, &s.second}, hand.points.points, hand.points.radius);
    hand.vertex_group_counts = count_vertex_groups(hand.piece_loops);
    return {};
}

// Runs one stage road with its faults contained: the host's cancel, memory exhausted and failed
// invariants all end this call with an error value.
template <class T, class Fn>
KernelResult<T> contained(Fn&& fn) {
    try {
        return fn();
    } catch (const BooleanStop&) {
        return kernel_error(KernelError::Cancelled{"boolean: cancelled"});
    } catch (const std::bad_alloc&) {
        return kernel_error(KernelError::Internal{"boolean: out of memory"});
    } catch (const std::exception& e) {
        return kernel_error(
            KernelError::Internal{std::string("boolean: internal fault: ") + e.what()});
    }
}

KernelResult<std::unique_ptr<BooleanState>> hand_over_road(const TrimmedBrep& first,
                                                           const TrimmedBrep& second, BooleanOp op,
                                                           double tol, double caller_tol,
                                                           const BooleanControl& control,
                                                           bool carry_apart,
                                                           std::vector<BspPolygon>* clipped_copy);

// The caller's tolerance checked, and the working tolerance the operands are meshed at.
KernelResult<double> working_tolerance_of(const TrimmedBrep& first, const TrimmedBrep& second,
                                          double tolerance) {
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        return kernel_error(
            KernelError::DegenerateDimension{"boolean: tolerance must be positive and finite"});
    return contained<double>([&]() -> KernelResult<double> {
        if (auto refused = check_boolean_tolerance(first, second, tolerance); !refused)
            return tl::unexpected(std::move(refused.error()));
        return boolean_working_tolerance(first, second, tolerance);
    });
}

KernelResult<std::unique_ptr<BooleanState>> hand_over_at(
    const TrimmedBrep& first, const TrimmedBrep& second, BooleanOp op, double working,
    double tolerance, const BooleanControl& control, bool carry_apart = true,
    std::vector<BspPolygon>* clipped_copy = nullptr) {
    return contained<std::unique_ptr<BooleanState>>([&] {
        return hand_over_road(first, second, op, working, tolerance, control, carry_apart,
                              clipped_copy);
    });
}

}  // namespace

KernelResult<std::unique_ptr<BooleanState>> boolean_hand_over(
    const TrimmedBrep& first, const TrimmedBrep& second, BooleanOp op, double tolerance,
    ProgressSink& progress, const std::atomic<std::uint8_t>* cancel, bool carry_apart) {
    const auto working = working_tolerance_of(first, second, tolerance);
    if (!working) return tl::unexpected(working.error());
    return hand_over_at(first, second, op, *working, tolerance, BooleanControl(progress, cancel),
                        carry_apart);
}

namespace {

KernelResult<std::unique_ptr<BooleanState>> hand_over_road(const TrimmedBrep& first,
                                                           const TrimmedBrep& second, BooleanOp op,
                                                           double tol, double caller_tol,
                                                           const BooleanControl& control,
                                                           bool carry_apart,
                                                           std::vector<BspPolygon>* clipped_copy) {
    if (static_cast<std::uint8_t>(op) > 3) throw InternalFault("boolean: operation above 3");
    auto state = std::make_unique<BooleanState>(first, second, op, tol, caller_tol);
    BooleanState& s = *state;
    s.carry_apart = carry_apart;

    // A refusal at a working tolerance coarser than the caller's names both: the text's
    // tolerance is not the one passed.
    const auto refused = [&](KernelError e) {
        if (auto* t = std::get_if<KernelError::Tolerance>(&e.kind);
            t != nullptr && tol != caller_tol)
            t->text += fmt::format(" (the working tolerance the operands ask for; {} was passed)",
                                   caller_tol);
        return tl::unexpected(std::move(e));
    };
    if (auto budget = check_boolean_budget(first, second, tol); !budget)
        return refused(std::move(budget.error()));
    control.report("meshing", 0, 2);
    auto mesh_a = check_mesh_closed(first, 0, tol, "the first solid", op != BooleanOp::SplitSheet,
                                    0, carry_apart);
    if (!mesh_a) return refused(std::move(mesh_a.error()));
    control.report("meshing", 1, 2);
    auto mesh_b = check_mesh_closed(second, 1, tol, "the second solid", true,
                                    mesh_a->polygons.size(), carry_apart);
    if (!mesh_b) return refused(std::move(mesh_b.error()));
    s.meshed_faces = {mesh_a->meshed_faces, mesh_b->meshed_faces};
    s.remembered_faces = {std::move(mesh_a->remembered), std::move(mesh_b->remembered)};
    s.face_triangles = file_face_triangles(*mesh_a, *mesh_b);
    control.poll();

    s.pairs = match_coincident_faces(first, second, s.face_triangles, tol, control);
    s.overrides = record_surface_overrides(s.pairs, first, second);
    s.adjacency = {edge_face_map(first), edge_face_map(second)};
    s.shared_surface_grids = build_shared_surface_grids(s.pairs, s.surfaces, s.face_triangles, tol);
    add_neighbour_planes(s.shared_surface_grids, s.adjacency, s.surfaces, {&*mesh_a, &*mesh_b},
                         tol);
    control.poll();

    s.face_areas = {std::move(mesh_a->face_areas), std::move(mesh_b->face_areas)};
    s.trees =
        partition_operands(std::move(mesh_a->polygons), std::move(mesh_b->polygons), s.pairs,
                           s.shared_surface_grids, s.adjacency, s.face_triangles, op, tol, control);
    s.trees.a.surfaces = &s.surfaces;
    s.trees.b.surfaces = &s.surfaces;
    std::vector<BspPolygon> clipped = clip_operands(s.trees, op, control);
    // Where faces are to be carried apart and none kept remembered triangles, a run again
    // without carrying them meshes and clips to the same pieces: they are kept for it.
    if (clipped_copy != nullptr && carry_apart && s.meshed_faces[0] == first.faces.size() &&
        s.meshed_faces[1] == second.faces.size() && !faces_apart(s.face_triangles, tol).empty())
        *clipped_copy = clipped;
    if (auto handed = hand_over_kept_pieces(s, std::move(clipped), control); !handed)
        return tl::unexpected(std::move(handed.error()));
    return state;
}

}  // namespace

namespace {

// The meshes of the faces carried apart, remembered on the result's faces: a chain of joins
// meshes its accumulated body again as the next operand. Only groups that kept the operand's
// own triangles, unturned, stand for a mesh of the face.
void remember_carried_meshes(const BooleanState& s, const TrimmedBrep& result) {
    for (const auto& [face, key] : s.carried_apart) {
        const auto group = s.hand.kept_pieces.find(key);
        if (group == s.hand.kept_pieces.end()) continue;
        const std::vector<BspPolygon>& polygons = group->second;
        FaceMesh mesh;
        std::unordered_map<std::uint32_t, std::uint32_t> local;
        bool usable = true;
        for (const BspPolygon& p : polygons) {
            if (p.flipped != 0 || p.vertices.size() != 3) {
                usable = false;
                break;
            }
            for (const BspVertex& v : p.vertices) {
                if (!v.origin.is_mesh()) {
                    usable = false;
                    break;
                }
                const auto [it, fresh] = local.try_emplace(
                    v.origin.mesh_index, static_cast<std::uint32_t>(mesh.positions.size()));
                if (fresh) mesh.positions.push_back(v.position);
                mesh.indices.push_back(it->second);
            }
            if (!usable) break;
        }
        if (usable) remember_face_mesh(result, face, s.tol, std::move(mesh));
    }
}

KernelResult<BooleanOutput> rebuild_remembering(BooleanState& s, const BooleanControl& control) {
    return contained<BooleanOutput>([&]() -> KernelResult<BooleanOutput> {
        auto out = rebuild_boolean(s, control);
        if (out) remember_carried_meshes(s, out->solid);
        return out;
    });
}

KernelResult<BooleanOutput> engine_at(const TrimmedBrep& first, const TrimmedBrep& second,
                                      BooleanOp op, double working, double tolerance,
                                      const BooleanControl& control) {
    std::vector<BspPolygon> clipped;
    auto state = hand_over_at(first, second, op, working, tolerance, control, true, &clipped);
    if (!state) return tl::unexpected(std::move(state.error()));
    auto out = rebuild_remembering(**state, control);
    // Carried faces meet their rebuilt neighbours at the points of their own edges; where the
    // rebuilt side does not land on them the result does not close, and the road is run again
    // with every face meshed and rebuilt.
    const auto& meshed = (*state)->meshed_faces;
    const bool whole_meshes = meshed[0] == first.faces.size() && meshed[1] == second.faces.size();
    if (out || ((*state)->carried_apart.empty() && whole_meshes) ||
        std::holds_alternative<KernelError::Cancelled>(out.error().kind))
        return out;
    if (whole_meshes && !clipped.empty()) {
        // The same meshes and pieces: only the hand-over and the rebuild are run again.
        return contained<BooleanOutput>([&]() -> KernelResult<BooleanOutput> {
            BooleanState& s = **state;
            s.hand = KeptHandOver(1e-4 * s.tol);
            s.carried_apart.clear();
            s.carry_apart = false;
            if (auto handed = hand_over_kept_pieces(s, std::move(clipped), control); !handed)
                return tl::unexpected(std::move(handed.error()));
            return rebuild_boolean(s, control);
        });
    }
    state->reset();
    state = hand_over_at(first, second, op, working, tolerance, control, false);
    if (!state) return tl::unexpected(std::move(state.error()));
    return contained<BooleanOutput>(
        [&]() -> KernelResult<BooleanOutput> { return rebuild_boolean(**state, control); });
}

KernelResult<BooleanOutput> engine_solids(const TrimmedBrep& first, const TrimmedBrep& second,
                                          BooleanOp op, double tolerance, ProgressSink& progress,
                                          const std::atomic<std::uint8_t>* cancel) {
    const auto working = working_tolerance_of(first, second, tolerance);
    if (!working) return tl::unexpected(working.error());
    const BooleanControl control(progress, cancel);
    auto out = engine_at(first, second, op, *working, tolerance, control);
    // A working tolerance coarser than the caller's only sorts pieces by side. Where the rebuilt
    // solid does not close at it (a spline bracket's corner at 8e-3), it is tried once at twice
    // it, still a fifth of any near gap.
    if (!out && *working > tolerance &&
        (std::holds_alternative<KernelError::NotClosed>(out.error().kind) ||
         std::holds_alternative<KernelError::Internal>(out.error().kind))) {
        auto again = engine_at(first, second, op, 2.0 * *working, tolerance, control);
        if (again) return again;
    }
    return out;
}

// The kept lumps after the engine's result, their faces unflipped.
BooleanOutput with_kept(BooleanOutput out, TrimmedBrep kept) {
    out.face_flipped.resize(out.solid.faces.size() + kept.faces.size(), 0);
    append_solid(out.solid, std::move(kept));
    return out;
}

}  // namespace

KernelResult<BooleanOutput> boolean_rebuild(BooleanState& state, ProgressSink& progress,
                                            const std::atomic<std::uint8_t>* cancel) {
    return rebuild_remembering(state, BooleanControl(progress, cancel));
}

KernelResult<BooleanOutput> boolean_solids(const TrimmedBrep& first, const TrimmedBrep& second,
                                           BooleanOp op, double tolerance, ProgressSink& progress,
                                           const std::atomic<std::uint8_t>* cancel) {
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        return engine_solids(first, second, op, tolerance, progress, cancel);
    auto apart =
        contained<std::optional<ApartLumps>>([&]() -> KernelResult<std::optional<ApartLumps>> {
            return split_apart_lumps(first, second, op, tolerance);
        });
    if (!apart) return tl::unexpected(std::move(apart.error()));
    if (!*apart) return engine_solids(first, second, op, tolerance, progress, cancel);
    ApartLumps& lumps = **apart;
    if (!lumps.meeting) {
        BooleanOutput out;
        out.solid = std::move(lumps.kept);
        out.face_flipped.assign(out.solid.faces.size(), 0);
        return out;
    }
    auto met =
        engine_solids(lumps.first_meeting, lumps.second_meeting, op, tolerance, progress, cancel);
    if (!met) return met;
    if (lumps.kept.faces.empty()) return met;
    // The engine's result reads its loops as oriented; lumps that do not are not mixed in.
    if (met->solid.loops_oriented != lumps.kept.loops_oriented ||
        met->solid.curves_complete != lumps.kept.curves_complete)
        return engine_solids(first, second, op, tolerance, progress, cancel);
    return with_kept(std::move(*met), std::move(lumps.kept));
}

KernelResult<TrimmedBrep> run_boolean(const TrimmedBrep& first, const TrimmedBrep& second,
                                      BooleanOp op, double tolerance, ProgressSink& progress,
                                      const std::atomic<std::uint8_t>* cancel) {
    auto out = boolean_solids(first, second, op, tolerance, progress, cancel);
    if (!out) return tl::unexpected(std::move(out.error()));
    return std::move(out->solid);
}

}  // namespace quillmont::anvilcrest::boolean
