/*
 * Builds the transform a product is converted under, then runs its representations through the
 * item converters and separates the exact pieces from the mesh geometry.
 */
#include "quillmont-ifc/geometry/opening_geometry.hpp"

#include "quillmont-ifc/structure/placement.hpp"

namespace quillmont::ifc {

Transform product_geometry_transform(const EntityArena& arena, const IfcProductRecord& product,
                                     const IfcCurveSettings& settings) {
    Transform t = Transform::identity();
    if (settings.apply_placement && product.has_placement)
        t = ifc_local_placement(arena, product.placement, 0);
    const double s = settings.length_scale;
    // Scaling after the placement also scales its origin: with s = 0.001, an origin at x = 2000
    // ends at x = 2.
    if (!(s == 1.0)) t = compose_transforms({{s, 0.0, 0.0}, {0.0, s, 0.0}, {0.0, 0.0, s}, {}}, t);
    return t;
}

std::pair<IfcItemCollector, std::optional<std::vector<BrepPiece>>>
product_geometry_from_representations(const EntityArena& arena,
                                      std::span<const IfcRepresentationRecord> representations,
                                      const IfcCurveSettings& settings,
                                      const Transform& transform) {
    IfcItemCollector collector =
        convert_representations(arena, representations, settings, transform);
    std::optional<std::vector<BrepPiece>> pieces = std::move(collector.brep_pieces);
    // Moving from an optional leaves it engaged with a moved-from list, so without the reset the
    // collector would still seem to hold exact pieces.
    collector.brep_pieces.reset();
    return {std::move(collector), std::move(pieces)};
}

IfcItemCollector opening_geometry(const EntityArena& arena, const IfcProductRecord& product,
                                  const IfcCurveSettings& settings) {
    IfcItemCollector collector =
        convert_representations(arena, product.representations, settings,
                                product_geometry_transform(arena, product, settings));
    // With the pieces gone, the collector returned here carries no exact geometry for a caller to
    // pick up.
    collector.brep_pieces.reset();
    return collector;
}

}  // namespace quillmont::ifc
