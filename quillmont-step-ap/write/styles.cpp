// Colours of solids, faces and edges as styled items.

#include <unordered_set>

#include "quillmont-step-ap/write/builders.hpp"

namespace quillmont::step {

namespace {

// Writes colours as chains of style entities, each chain ending in a styled_item that ties a style
// assignment to a solid, face or edge. step_solid_styles walks the solids, then the faces, then
// the edges and collects the styled item ids, which step_presentation_representation takes as a
// list and puts into one representation. Chains are written from the colour upwards, because each
// entity refers to the id of the one before it. The context keeps the ids of colours, surface
// styles and curve styles under a key made from the colour, so items of equal colour share a
// chain.
bool same_rgb(const StepRgb& a, const StepRgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The style entities written here refer to their parts through a list even when there is a single
// part. named is false for presentation_style_assignment, which has no name attribute.
StepWriteResult<std::uint64_t> single_ref_list(StepWriteContext& ctx, std::string_view entity,
                                               std::string_view attribute, std::uint64_t id,
                                               bool named) {
    Part21Attributes a;
    if (named) a.emplace_back("name", p21_string(""));
    a.emplace_back(attribute, p21_list({p21_ref(id)}));
    return add_entity(ctx, entity, std::move(a));
}

}  // namespace

StepWriteResult<std::uint64_t> step_colour_rgb(StepWriteContext& ctx, const StepRgb& rgb) {
    const BitTriple key = BitTriple::of(rgb);
    if (auto it = ctx.colours.find(key); it != ctx.colours.end()) return it->second;
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back("red", p21_real(rgb.r));
    a.emplace_back("green", p21_real(rgb.g));
    a.emplace_back("blue", p21_real(rgb.b));
    auto id = add_entity(ctx, "colour_rgb", std::move(a));
    // Stored after the entity was added, so a failed write leaves no entry and a later call tries
    // again.
    if (id) ctx.colours.emplace(key, *id);
    return id;
}

// Not cached: the assignment psa may be shared by many items, but each item needs a styled_item of
// its own.
StepWriteResult<std::uint64_t> step_styled_item(StepWriteContext& ctx, std::uint64_t psa,
                                                std::uint64_t item) {
    Part21Attributes a;
    a.emplace_back("name", p21_string("color"));
    a.emplace_back("styles", p21_list({p21_ref(psa)}));
    a.emplace_back("item", p21_ref(item));
    return add_entity(ctx, "styled_item", std::move(a));
}

// Ten faces of one red give one chain up to the presentation_style_assignment and ten
// styled_items, since the item enters in the last step alone.
StepWriteResult<std::uint64_t> step_surface_style(StepWriteContext& ctx, const StepRgb& rgb,
                                                  std::uint64_t item) {
    const BitTriple key = BitTriple::of(rgb);
    std::uint64_t psa = 0;
    if (auto it = ctx.surface_styles.find(key); it != ctx.surface_styles.end()) {
        psa = it->second;
    } else {
        auto colour = step_colour_rgb(ctx, rgb);
        if (!colour) return colour;
        Part21Attributes fc;
        fc.emplace_back("name", p21_string(""));
        fc.emplace_back("fill_colour", p21_ref(*colour));
        auto fill_colour = add_entity(ctx, "fill_area_style_colour", std::move(fc));
        if (!fill_colour) return fill_colour;
        auto fill = single_ref_list(ctx, "fill_area_style", "fill_styles", *fill_colour, true);
        if (!fill) return fill;
        Part21Attributes sf;
        sf.emplace_back("fill_area", p21_ref(*fill));
        auto area = add_entity(ctx, "surface_style_fill_area", std::move(sf));
        if (!area) return area;
        auto side = single_ref_list(ctx, "surface_side_style", "styles", *area, true);
        if (!side) return side;
        Part21Attributes us;
        // The style applies to both sides of the surface, so the colour does not depend on which
        // way the face points.
        us.emplace_back("side", p21_enum("BOTH"));
        us.emplace_back("style", p21_ref(*side));
        auto usage = add_entity(ctx, "surface_style_usage", std::move(us));
        if (!usage) return usage;
        auto assignment =
            single_ref_list(ctx, "presentation_style_assignment", "styles", *usage, false);
        if (!assignment) return assignment;
        psa = *assignment;
        // The key is entered once the whole chain stands. A failure part way returns before this
        // line, so no half-built style is found later.
        ctx.surface_styles.emplace(key, psa);
    }
    return step_styled_item(ctx, psa, item);
}

StepWriteResult<std::vector<std::uint64_t>> step_solid_styles(StepWriteContext& ctx,
                                                              const SolidStepIds& ids,
                                                              const StepColours& colours) {
    std::vector<std::uint64_t> styled;
    // Appends a good id and turns the result into one without a value, because the caller returns
    // a vector and cannot pass the id's result on as it is.
    auto keep = [&](StepWriteResult<std::uint64_t> id) -> StepWriteResult<void> {
        if (!id) return tl::unexpected(std::move(id.error()));
        styled.push_back(*id);
        return {};
    };
    if (colours.solid)
        for (const std::uint64_t solid : ids.solids)
            if (auto r = keep(step_surface_style(ctx, *colours.solid, solid)); !r)
                return tl::unexpected(std::move(r.error()));
    // Colours and faces are matched by index, and the loop ends with the shorter of the two lists.
    for (std::size_t k = 0; k < colours.faces.size() && k < ids.faces.size(); ++k) {
        const auto& c = colours.faces[k];
        // A face in the solid's own colour needs no style, as the solid's covers it. The
        // comparison is exact: 0.5 against 0.5000001 still gets a separate style.
        if (!c || (colours.solid && same_rgb(*c, *colours.solid))) continue;
        if (auto r = keep(step_surface_style(ctx, *c, ids.faces[k])); !r)
            return tl::unexpected(std::move(r.error()));
    }
    std::unordered_set<std::uint64_t> done;
    // Edge colours are listed per trim, so j is a trim index and trim_edges gives the edge that
    // trim was written on.
    for (std::size_t j = 0; j < colours.edges.size() && j < ids.trim_edges.size(); ++j) {
        const auto& c = colours.edges[j];
        const auto& edge = ids.trim_edges[j];
        // Trims of neighbouring faces can share an edge, which is styled once, by its first
        // coloured trim. The insert comes last so that an uncoloured trim does not use the edge
        // up: if trim 3 has no colour and trim 9 on the same edge is blue, the edge becomes blue.
        if (!c || !edge || !done.insert(*edge).second) continue;
        // Curve styles have a map apart from surface styles, since the same colour leads to a
        // different assignment for each. The colour_rgb below them is still shared.
        const BitTriple key = BitTriple::of(*c);
        std::uint64_t psa = 0;
        if (auto it = ctx.curve_styles.find(key); it != ctx.curve_styles.end()) {
            psa = it->second;
        } else {
            auto colour = step_colour_rgb(ctx, *c);
            if (!colour) return tl::unexpected(std::move(colour.error()));
            Part21Attributes f;
            f.emplace_back("name", p21_string("continuous"));
            auto font = add_entity(ctx, "draughting_pre_defined_curve_font", std::move(f));
            if (!font) return tl::unexpected(std::move(font.error()));
            Part21Attributes cs;
            cs.emplace_back("name", p21_string(""));
            cs.emplace_back("curve_font", p21_ref(*font));
            cs.emplace_back("curve_colour", p21_ref(*colour));
            auto style = add_entity(ctx, "curve_style", std::move(cs));
            if (!style) return tl::unexpected(std::move(style.error()));
            auto assignment =
                single_ref_list(ctx, "presentation_style_assignment", "styles", *style, false);
            if (!assignment) return tl::unexpected(std::move(assignment.error()));
            psa = *assignment;
            ctx.curve_styles.emplace(key, psa);
        }
        if (auto r = keep(step_styled_item(ctx, psa, *edge)); !r)
            return tl::unexpected(std::move(r.error()));
    }
    return styled;
}

StepWriteResult<void> step_presentation_representation(StepWriteContext& ctx,
                                                       std::span<const std::uint64_t> styled,
                                                       std::uint64_t context) {
    // With nothing styled no entity is written, and that counts as success.
    if (styled.empty()) return {};
    Part21Attributes a;
    a.emplace_back("name", p21_string(""));
    a.emplace_back("items", step_reference_list(styled));
    a.emplace_back("context_of_items", p21_ref(context));
    auto id =
        add_entity(ctx, "mechanical_design_geometric_presentation_representation", std::move(a));
    if (!id) return tl::unexpected(std::move(id.error()));
    return {};
}

}  // namespace quillmont::step
