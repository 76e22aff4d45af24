// Solids as one STEP part.

#include "quillmont-step-ap/write/builders.hpp"

namespace quillmont::step {

// Writes a list of solids as one product and returns the file text. Colours are checked first,
// then one context collects units, shells with their styles, the product chain and a
// representation that links them. The context is local and its text is emitted in the last step,
// so an error return drops whatever was written so far.
StepWriteResult<std::string> step_write_solids(const std::vector<StepSolid>& solids,
                                               const std::string& product_name,
                                               const express::ExpressModel& model,
                                               std::uint8_t unit) {
    // Each body pointer is dereferenced here, so none may be null. Checking all solids before the
    // context exists means a bad colour on the last one costs no writing.
    for (const StepSolid& s : solids)
        if (auto ok = step_check_solid_colours(s.body->trims.size(), s.body->faces.size(),
                                               s.colours, model);
            !ok)
            return tl::unexpected(std::move(ok.error()));
    StepWriteContext ctx = step_write_context_new(model, step_file_schema_name(model));
    auto units = step_units(ctx, unit);
    if (!units) return tl::unexpected(std::move(units.error()));
    auto context = step_representation_context(ctx, *units, "ID1");
    if (!context) return tl::unexpected(std::move(context.error()));
    std::vector<std::uint64_t> breps;
    std::vector<std::uint64_t> styled;
    for (const StepSolid& s : solids) {
        auto ids = step_closed_shell(ctx, *s.body);
        if (!ids) return tl::unexpected(std::move(ids.error()));
        // A body may yield no shell without that being an error. It is skipped along with its
        // colours, and the others are still written.
        if (!*ids) continue;
        auto styles = step_solid_styles(ctx, **ids, s.colours);
        if (!styles) return tl::unexpected(std::move(styles.error()));
        styled.insert(styled.end(), styles->begin(), styles->end());
        breps.insert(breps.end(), (*ids)->solids.begin(), (*ids)->solids.end());
    }
    // Reached with nothing to write when the list is empty or every body was skipped; a
    // representation with no solid in it is refused.
    if (breps.empty()) return tl::unexpected(StepWriteError{StepWriteError::NoFace{}});
    auto app = step_application_context(ctx);
    if (!app) return tl::unexpected(std::move(app.error()));
    auto product = step_product(ctx, app->first, app->second, "1", product_name, "part");
    if (!product) return tl::unexpected(std::move(product.error()));
    // A default frame joins the solids as one more item and gives the representation its own
    // placement.
    auto origin = step_axis2_placement(ctx, Frame{});
    if (!origin) return tl::unexpected(std::move(origin.error()));
    std::vector<std::uint64_t> items = breps;
    items.push_back(*origin);
    Part21Attributes r;
    r.emplace_back("name", p21_string(""));
    r.emplace_back("items", step_reference_list(items));
    // The same context is used for the styles further down, so shape and presentation share units
    // and uncertainty.
    r.emplace_back("context_of_items", p21_ref(*context));
    auto rep = add_entity(ctx, "advanced_brep_shape_representation", std::move(r));
    if (!rep) return tl::unexpected(std::move(rep.error()));
    Part21Attributes sd;
    // The second id of the pair is the product's shape, the link between product and geometry. The
    // first, the definition, is not needed here.
    sd.emplace_back("definition", p21_ref(product->second));
    sd.emplace_back("used_representation", p21_ref(*rep));
    if (auto id = add_entity(ctx, "shape_definition_representation", std::move(sd)); !id)
        return tl::unexpected(std::move(id.error()));
    if (auto ok = step_presentation_representation(ctx, styled, *context); !ok)
        return tl::unexpected(std::move(ok.error()));
    // The writer is moved out, so ctx must not be used after this call.
    return step_emit_file(std::move(ctx.writer), "a solid brep written by quillmont", "body.stp");
}

StepWriteResult<std::string> step_write_body(const std::vector<StepSolid>& solids,
                                             const express::ExpressModel& model,
                                             std::uint8_t unit) {
    return step_write_solids(solids, "body", model, unit);
}

}  // namespace quillmont::step
