/*
 * Answers queries about scene nodes by turning the scene's node number into the table's own index
 * with inside and passing the call on. A node outside the window never reaches the table: the
 * caller gets a null pointer, an empty optional, false or an empty list instead. The kind text and
 * the diagnostics differ: the first falls back to the table's default text, and the second joins
 * the table's lines with those of the failure log.
 */
#include "quillmont-ifc/geometry_window.hpp"

#include <iterator>

namespace quillmont::ifc {

// With first_ at 100 and count_ at 130, node 105 is the table's node 5, while 99 and 130 give
// null. An unshifted number would fetch another node's geometry; the queries below shift in the
// same way.
const Mesh* GeometryWindow::mesh(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.mesh(*k) : nullptr;
}
const std::vector<BezierSegment>* GeometryWindow::curve_beziers(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.curve_beziers(*k) : nullptr;
}
const std::vector<BezierSegment>* GeometryWindow::edge_beziers(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.edge_beziers(*k) : nullptr;
}
const std::vector<Polyline>* GeometryWindow::edge_polylines(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.edge_polylines(*k) : nullptr;
}
bool GeometryWindow::is_surface_body(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.is_surface_body(*k) : false;
}
const std::vector<EdgeStyle>* GeometryWindow::edge_styles(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.edge_styles(*k) : nullptr;
}
const StyleTable* GeometryWindow::style_table(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.style_table(*k) : nullptr;
}
const std::vector<BezierSegment>* GeometryWindow::isocurve_beziers(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.isocurve_beziers(*k) : nullptr;
}
const std::vector<Vec3>* GeometryWindow::points(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.points(*k) : nullptr;
}
void GeometryWindow::forget_all() {
    table_.forget_all();
}
bool GeometryWindow::is_meshed(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.is_meshed(*k) : false;
}
// A node outside the window has no entry in the table, so there is nothing to drop.
void GeometryWindow::forget(std::uint64_t node) {
    if (const auto k = inside(node)) table_.forget(*k);
}
std::vector<std::uint32_t> GeometryWindow::take_mesh_indices(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.take_mesh_indices(*k) : std::vector<std::uint32_t>{};
}
std::optional<std::uint64_t> GeometryWindow::triangle_estimate(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.triangle_estimate(*k) : std::nullopt;
}
const std::vector<GpuSurfacePatch>* GeometryWindow::surfaces(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.surfaces(*k) : nullptr;
}
std::optional<SceneBrep> GeometryWindow::brep(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.brep(*k) : std::nullopt;
}
const SceneBox* GeometryWindow::bounds(std::uint64_t node) {
    const auto k = inside(node);
    return k ? table_.bounds(*k) : nullptr;
}
std::optional<Mesh> GeometryWindow::surface_proxy_mesh(std::uint64_t node,
                                                       std::uint64_t resolution) {
    const auto k = inside(node);
    return k ? table_.surface_proxy_mesh(*k, resolution) : std::nullopt;
}
std::string_view GeometryWindow::generator(std::uint64_t node) {
    // Tested apart because inside gives nothing both past the scene's end and before the window:
    // the former gets an empty text, the latter the table's default.
    if (node >= count_) return {};
    const auto k = inside(node);
    return k ? table_.generator(*k) : table_.default_generator;
}
std::vector<std::string> GeometryWindow::geometry_diagnostics() {
    std::vector<std::string> out = table_.geometry_diagnostics();
    // The log is optional. Its lines are held in a local list, so the strings can be moved on.
    if (body_failures_) {
        std::vector<std::string> failed = body_failures_->lines();
        out.insert(out.end(), std::make_move_iterator(failed.begin()),
                   std::make_move_iterator(failed.end()));
    }
    return out;
}

}  // namespace quillmont::ifc
