#include "quillmont-ifc/geometry/boolean_results.hpp"

#include <cmath>
#include <string>

#include "quillmont-brep/fill/plane_clip.hpp"
#include "quillmont-brep/fill/polygon_mesh.hpp"
#include "quillmont-ifc/geometry/half_spaces.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {

namespace {

constexpr std::string_view kMissingOperand = "IfcBooleanResult is missing an operand";
constexpr std::string_view kDanglingSecond = "IfcBooleanResult SecondOperand is dangling";
constexpr std::string_view kHalfSpaceOperator =
    "a half space as anything but a subtraction is not supported";
constexpr std::string_view kBadOperator =
    "IfcBooleanResult Operator is none of UNION, INTERSECTION or DIFFERENCE";
constexpr std::string_view kNoBasePlane = "half space has no usable base plane";
constexpr std::string_view kPlaneOnly =
    "clipped by the base plane only: IfcPolygonalBoundedHalfSpace's lateral polygon boundary "
    "could not be read, which over-clips when the polygon does not extend past the element";
constexpr std::string_view kWorkSpent =
    "mesh boolean skipped: its operands need more work than one element may spend; a union "
    "shows both operands, a difference its first operand uncut, an intersection nothing";
constexpr std::string_view kCancelled = "mesh boolean stopped: the open was cancelled";
constexpr std::string_view kTooDeep = "boolean operands nested too deeply";
constexpr std::string_view kTooMany =
    "boolean operands past the limit of one element: the operand is skipped";

bool has_triangles(const Mesh& mesh) {
    return mesh.indices.size() >= 3;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::optional<csg::CsgOp> csg_op_of(std::string_view op) {
    if (op == "UNION") return csg::CsgOp::Union;
    if (op == "INTERSECTION") return csg::CsgOp::Intersection;
    if (op == "DIFFERENCE") return csg::CsgOp::Difference;
    return std::nullopt;
}

// The budget the context's booleans spend, made for the element at its first boolean.
class BudgetScope {
public:
    explicit BudgetScope(IfcItemContext& context) : context_(context) {
        if (context_.boolean_budget == nullptr) {
            own_.mesh_work.cancel = context_.settings.cancel;
            context_.boolean_budget = &own_;
            owner_ = true;
        }
    }
    ~BudgetScope() {
        if (owner_) context_.boolean_budget = nullptr;
    }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
    IfcBooleanBudget& budget() { return *context_.boolean_budget; }

private:
    IfcItemContext& context_;
    IfcBooleanBudget own_;
    bool owner_ = false;
};

// A solid thinner on average (three times its volume over its area) than the band in which the
// polygon boolean takes points to lie on a plane has nothing the boolean could resolve: its
// faces lie on each other within the band, and the BSP tree they make cuts away what it should
// keep. Files carry such slivers as cutters (a closed shell of two opposite triangles).
bool thinner_than_plane_band(const Mesh& mesh) {
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3& a = mesh.positions[mesh.indices[t]];
        area += 0.5 * length(cross(mesh.positions[mesh.indices[t + 1]] - a,
                                   mesh.positions[mesh.indices[t + 2]] - a));
    }
    const double volume = std::fabs(mesh_volume(mesh));
    return !(3.0 * volume > csg::kPlaneBand * area);
}

// The mesh boolean paid from the element's budget. When it is spent the boolean is shown by
// its operands as the warning says, and the element keeps no exact geometry: an evaluation
// the mesh level could not afford would stall the first body request.
Mesh bounded_boolean(IfcItemContext& context, IfcBooleanBudget& budget, EntityRef item, Mesh a,
                     Mesh b, csg::CsgOp op) {
    // In metres, where the boolean's bands fit; the result comes back to the element's units.
    const double metres = context.settings.metres_per_unit;
    scale_mesh_positions(a, metres);
    scale_mesh_positions(b, metres);
    const auto back = [&](Mesh m) {
        scale_mesh_positions(m, 1.0 / metres);
        return m;
    };
    // Only the second operand is judged: a first operand may be an open surface that has no
    // volume to measure but is still shown.
    if (thinner_than_plane_band(b)) {
        switch (op) {
            case csg::CsgOp::Union:
                append_element_mesh(a, std::move(b));
                return back(std::move(a));
            case csg::CsgOp::Difference:
                return back(std::move(a));
            case csg::CsgOp::Intersection:
                return Mesh{};
        }
    }
    if (auto r = mesh_csg_boolean_within(a, b, op, budget.mesh_work)) return back(std::move(*r));
    const bool cancelled =
        context.settings.cancel != nullptr && context.settings.cancel->load() != 0;
    push_item_warning(context.collector, item, cancelled ? kCancelled : kWorkSpent);
    context.brep_pieces.reset();
    switch (op) {
        case csg::CsgOp::Union:
            append_element_mesh(a, std::move(b));
            return back(std::move(a));
        case csg::CsgOp::Difference:
            return back(std::move(a));
        case csg::CsgOp::Intersection:
            break;
    }
    return Mesh{};
}

// The plane clip, closed along the cut. A mesh that lies wholly on one side, up to a billionth
// of its size, is kept or dropped whole: the clip would keep a face lying on the plane and cap
// over it again, and elements are often clipped exactly at one of their faces.
Mesh clip_by_plane(Mesh mesh, const HalfSpacePlane& plane) {
    if (mesh.positions.empty()) return mesh;
    Vec3 lo = mesh.positions.front();
    Vec3 hi = lo;
    double low = INFINITY;
    double high = -INFINITY;
    for (const Vec3& p : mesh.positions) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        const double d = dot(p - plane.origin, plane.normal);
        low = std::fmin(low, d);
        high = std::fmax(high, d);
    }
    const double band = 1e-9 * std::fmax(length(hi - lo), 1.0);
    if (high <= band) return mesh;
    if (low >= -band) return Mesh{};
    return clip_mesh_core(mesh, plane.origin, plane.normal, true);
}

void clip_by_half_space(IfcItemContext& context, IfcBooleanBudget& budget, EntityRef item,
                        std::uint64_t first_ref, EntityRef half_space, const Transform& placement) {
    IfcItemCollector& out = context.collector;
    const auto plane = half_space_plane(context.arena, half_space, placement);
    if (!plane) {
        push_item_warning(out, item, kNoBasePlane);
        return;
    }
    OperandGeometry first = convert_operand_item(context, first_ref, placement);
    if (!has_triangles(first.mesh)) {
        context.brep_pieces.reset();
        return;
    }
    mesh_weld(first.mesh, 1e-9);
    if (context.brep_pieces) {
        auto piece = half_space_difference_piece(std::move(first.pieces), *plane, half_space,
                                                 context, placement);
        if (piece) {
            context.brep_pieces->push_back(std::move(*piece));
        } else {
            context.brep_pieces.reset();
        }
    }
    if (step::entity_type_name(half_space) == "IFCPOLYGONALBOUNDEDHALFSPACE") {
        auto cutter = bounded_half_space_cutter(context.arena, context.settings, half_space,
                                                placement, first.mesh.positions, *plane);
        if (cutter) {
            Mesh result = has_triangles(*cutter)
                              ? bounded_boolean(context, budget, item, std::move(first.mesh),
                                                std::move(*cutter), csg::CsgOp::Difference)
                              : std::move(first.mesh);
            append_element_mesh(out.mesh, std::move(result));
            return;
        }
        push_item_warning(out, half_space, kPlaneOnly);
    }
    append_element_mesh(out.mesh, clip_by_plane(std::move(first.mesh), *plane));
}

}  // namespace

OperandGeometry convert_operand_item(IfcItemContext& parent, std::uint64_t item,
                                     const Transform& transform) {
    IfcItemCollector collector;
    IfcItemContext context{parent.current_face,
                           parent.current_item,
                           parent.arena,
                           parent.settings,
                           collector,
                           parent.depth + 1,
                           {},
                           {},
                           parent.brep_pieces
                               ? std::optional<std::vector<BrepPiece>>(std::vector<BrepPiece>{})
                               : std::nullopt,
                           parent.boolean_budget};
    convert_ifc_item(context, item, transform);
    finish_face_records(context);
    OperandGeometry out;
    if (context.brep_pieces && !context.brep_pieces->empty())
        out.pieces = std::move(context.brep_pieces);
    parent.collector.warnings.insert(parent.collector.warnings.end(),
                                     std::make_move_iterator(collector.warnings.begin()),
                                     std::make_move_iterator(collector.warnings.end()));
    out.mesh = mesh_polygons(collector.polygons, PolygonMeshOptions{});
    append_element_mesh(out.mesh, std::move(collector.mesh));
    return out;
}

void convert_ifc_boolean(IfcItemContext& context, EntityRef item, const Transform& placement) {
    IfcItemCollector& out = context.collector;
    BudgetScope scope(context);
    IfcBooleanBudget& budget = scope.budget();
    if (context.depth >= kBooleanDepthLimit) {
        push_item_warning(out, item, kTooDeep);
        context.brep_pieces.reset();
        return;
    }
    const std::string op =
        upper_ascii(step::instance_attr_text(item, "Operator").value_or("DIFFERENCE"));
    const StepValue first_ref = step::instance_attr(item, "FirstOperand");
    const StepValue second_ref = step::instance_attr(item, "SecondOperand");
    if (!first_ref.is(StepValue::Reference) || !second_ref.is(StepValue::Reference)) {
        push_item_warning(out, item, kMissingOperand);
        return;
    }
    const auto second = step::arena_resolve_id(context.arena, second_ref.reference_name());
    if (!second) {
        push_item_warning(out, item, kDanglingSecond);
        return;
    }
    const bool half_space = is_half_space_type(step::entity_type_name(*second));
    const std::optional<csg::CsgOp> csg_op = csg_op_of(op);
    if (half_space && op != "DIFFERENCE") {
        push_item_warning(out, item, kHalfSpaceOperator);
        return;
    }
    if (!csg_op) {
        push_item_warning(out, item, kBadOperator);
        return;
    }
    const std::uint64_t operands = half_space ? 1 : 2;
    if (budget.operands_left < operands) {
        push_item_warning(out, item, kTooMany);
        context.brep_pieces.reset();
        return;
    }
    budget.operands_left -= operands;
    if (half_space) {
        clip_by_half_space(context, budget, item, first_ref.reference_name(), *second, placement);
        return;
    }

    OperandGeometry a = convert_operand_item(context, first_ref.reference_name(), placement);
    OperandGeometry b = convert_operand_item(context, second_ref.reference_name(), placement);
    if (has_triangles(a.mesh) && has_triangles(b.mesh)) {
        // Recorded before the mesh boolean, which drops the element's pieces when it cannot run.
        if (context.brep_pieces) {
            if (a.pieces && b.pieces) {
                BrepPiece piece;
                piece.boolean = true;
                piece.op = static_cast<std::uint8_t>(*csg_op);
                piece.first = std::move(*a.pieces);
                piece.second = std::move(*b.pieces);
                context.brep_pieces->push_back(std::move(piece));
            } else {
                context.brep_pieces.reset();
            }
        }
        append_element_mesh(out.mesh, bounded_boolean(context, budget, item, std::move(a.mesh),
                                                      std::move(b.mesh), *csg_op));
        return;
    }
    context.brep_pieces.reset();
    if (has_triangles(a.mesh)) {
        if (*csg_op != csg::CsgOp::Intersection) append_element_mesh(out.mesh, std::move(a.mesh));
    } else if (*csg_op == csg::CsgOp::Union) {
        append_element_mesh(out.mesh, std::move(b.mesh));
    }
}

}  // namespace quillmont::ifc
