// A tree of assemblies of parts as one STEP file: a product per part and per assembly, a usage
// occurrence per placement, and the kinematic links and joints of each mechanism.

#include <fmt/format.h>

#include "quillmont-step-ap/write/builders.hpp"

namespace quillmont::step {

namespace {

using Kind = StepPlacement::Kind;

// Wraps the text with the assembly's name, which step_write_error_message prints in front: a
// repeated link in assembly 'arm' reads "assembly 'arm': link 'base' twice".
StepWriteError problem(const StepAssembly& a, std::string text) {
    return StepWriteError{StepWriteError::AssemblyProblem{a.name, std::move(text)}};
}

// Depth first from the root over assembly placements, without recursion (an explicit stack of
// (assembly, next placement)): sub-assemblies come before the assemblies that place them.
StepWriteResult<std::vector<std::uint64_t>> assembly_order(
    const std::vector<StepAssembly>& assemblies) {
    // OnPath means the assembly is on the stack, so meeting it again closes a cycle. Done means it
    // is already in the order, so a second placement of it is fine and adds nothing.
    enum class Mark : std::uint8_t { New, OnPath, Done };
    std::vector<Mark> mark(assemblies.size(), Mark::New);
    std::vector<std::pair<std::uint64_t, std::size_t>> stack;
    std::vector<std::uint64_t> order;
    // The root is assembly 0, so the list must not be empty; step_write_assembly refuses an empty
    // one first. An assembly that cannot be reached from the root never enters the order and is
    // neither checked nor written.
    stack.emplace_back(0, 0);
    mark[0] = Mark::OnPath;
    while (!stack.empty()) {
        // A reference into the stack, so that advancing next is remembered when the walk comes
        // back here. It dangles after a push or a pop, which is why a is appended to the order
        // before pop_back and neither name is used after emplace_back.
        auto& [a, next] = stack.back();
        const auto& placements = assemblies[a].placements;
        // All placements are dealt with, so the children are already in the order. If 0 places 1
        // and 2, and 1 places 2, the walk goes down 0, 1, 2 and the order comes out as 2, 1, 0,
        // with 2 listed once.
        if (next == placements.size()) {
            mark[a] = Mark::Done;
            order.push_back(a);
            stack.pop_back();
            continue;
        }
        // The counter moves on before the descent, so the walk resumes at the following placement
        // once the child is done.
        const StepPlacement& p = placements[next++];
        // An index past the last assembly is passed over here only to keep the walk in bounds;
        // check_assembly_tree refuses it afterwards with the placement's number.
        if (p.kind != Kind::Assembly || p.index >= assemblies.size()) continue;
        // Also catches an assembly that places itself directly, since it is marked OnPath while
        // its own placements are read.
        if (mark[p.index] == Mark::OnPath)
            return tl::unexpected(
                StepWriteError{StepWriteError::AssemblyCycle{assemblies[p.index].name}});
        if (mark[p.index] == Mark::Done) continue;
        mark[p.index] = Mark::OnPath;
        stack.emplace_back(p.index, 0);
    }
    return order;
}

// Checks names, index ranges and uniqueness, so that write_mechanism can index placements and
// links without tests of its own. Links are checked before joints because the messages about
// joints quote link names. An assembly with no links and no joints passes.
StepWriteResult<void> check_mechanism(const StepAssembly& a) {
    // The link that has claimed each placement, if one has. A placement may belong to one link at
    // most, while a placement in no link is allowed.
    std::vector<std::optional<std::size_t>> owner(a.placements.size());
    for (std::size_t l = 0; l < a.links.size(); ++l) {
        const StepLink& link = a.links[l];
        if (link.name.empty()) return tl::unexpected(problem(a, "a link with no name"));
        for (std::size_t k = 0; k < l; ++k)
            if (a.links[k].name == link.name)
                return tl::unexpected(problem(a, fmt::format("link '{}' twice", link.name)));
        if (link.placements.empty())
            return tl::unexpected(
                problem(a, fmt::format("link '{}' names no placements", link.name)));
        for (std::size_t i = 0; i < link.placements.size(); ++i) {
            const std::uint64_t p = link.placements[i];
            // The range test must come before the two tests below, which read a.placements[p] and
            // owner[p].
            if (p >= a.placements.size())
                return tl::unexpected(problem(
                    a, fmt::format("link '{}' names placement {}, past the last", link.name, p)));
            // A repeat within the same link is caught here, so the owner test below is left with
            // clashes between two different links and can name both.
            for (std::size_t k = 0; k < i; ++k)
                if (link.placements[k] == p)
                    return tl::unexpected(
                        problem(a, fmt::format("link '{}' names placement '{}' twice", link.name,
                                               a.placements[p].name)));
            if (owner[p] && *owner[p] != l)
                return tl::unexpected(problem(
                    a, fmt::format("placement '{}' is in links '{}' and '{}'", a.placements[p].name,
                                   a.links[*owner[p]].name, link.name)));
            owner[p] = l;
        }
    }
    for (std::size_t j = 0; j < a.joints.size(); ++j) {
        const StepJoint& joint = a.joints[j];
        if (joint.name.empty()) return tl::unexpected(problem(a, "a joint with no name"));
        for (std::size_t k = 0; k < j; ++k)
            if (a.joints[k].name == joint.name)
                return tl::unexpected(problem(a, fmt::format("joint '{}' twice", joint.name)));
        // Both ends are tested before the next check looks up a link's name by joint.link_a.
        for (std::uint64_t l : {joint.link_a, joint.link_b})
            if (l >= a.links.size())
                return tl::unexpected(problem(
                    a, fmt::format("joint '{}' names link {}, past the last", joint.name, l)));
        if (joint.link_a == joint.link_b)
            return tl::unexpected(problem(a, fmt::format("joint '{}' joins link '{}' to itself",
                                                         joint.name, a.links[joint.link_a].name)));
        // Pairs are compared as ordered, link_a with link_a and link_b with link_b, the way they
        // later become edge_start and edge_end.
        for (std::size_t k = 0; k < j; ++k)
            if (a.joints[k].link_a == joint.link_a && a.joints[k].link_b == joint.link_b)
                return tl::unexpected(problem(
                    a, fmt::format("links '{}' and '{}' joined twice", a.links[joint.link_a].name,
                                   a.links[joint.link_b].name)));
    }
    return {};
}

// What a written part or assembly offers to the placements that name it.
struct Slot {
    // The product_definition, which a usage names as its relating or related end.
    std::uint64_t definition = 0;
    // The shape representation that holds the solids of a part or the axes of an assembly.
    std::uint64_t representation = 0;
    // The default-frame placement listed in that representation. It becomes transform_item_1
    // wherever this product is placed.
    std::uint64_t origin = 0;
    // The context of that representation, reused for the rigid link frames written on its
    // placements.
    std::uint64_t context = 0;
};

// Evaluates a builder call once and leaves the enclosing function with its error on refusal. The
// variable it declares is the result object, not the value, so uses read *var. It expands to two
// statements and a declaration, so it needs a braced scope and cannot be the unbraced body of an
// if or a for. Where the new number is not needed, it still serves to pass a refusal on.
#define STEP_TRY(var, expr) \
    auto var = (expr);      \
    if (!var) return tl::unexpected(std::move(var.error()))

// Everything that can refuse the tree before a line is written; the parts some placement
// names, which alone are written.
StepWriteResult<std::vector<bool>> check_assembly_tree(const std::vector<StepPart>& parts,
                                                       const std::vector<StepAssembly>& assemblies,
                                                       const std::vector<std::uint64_t>& order,
                                                       const express::ExpressModel& model) {
    // Applies to every assembly in the order, not just the root, so one empty sub-assembly refuses
    // the whole file.
    for (std::uint64_t a : order)
        if (assemblies[a].placements.empty())
            return tl::unexpected(
                StepWriteError{StepWriteError::EmptyAssembly{assemblies[a].name}});
    // The schema is asked about kinematic entities only if some assembly in the order has links or
    // joints; without them a schema lacking those entities will do.
    bool mechanism = false;
    for (std::uint64_t a : order)
        if (!assemblies[a].links.empty() || !assemblies[a].joints.empty()) mechanism = true;
    if (mechanism && !schema_has_kinematic_entities(model))
        return tl::unexpected(StepWriteError{StepWriteError::NoKinematicEntities{}});
    for (std::uint64_t a : order)
        if (auto ok = check_mechanism(assemblies[a]); !ok)
            return tl::unexpected(std::move(ok.error()));
    std::vector<bool> used(parts.size(), false);
    // Placement indices are not yet known to be good at this point, hence the range test before
    // marking. A bad index is refused by the last loop.
    for (std::uint64_t a : order)
        for (const StepPlacement& p : assemblies[a].placements)
            if (p.kind == Kind::Part && p.index < parts.size()) used[p.index] = true;
    // Colours of a part that no placement names are not looked at, just as the part itself is not
    // written. The body of a used part must be set, since its trims and faces are counted here.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (used[i])
            if (auto ok =
                    step_check_solid_colours(parts[i].body->trims.size(),
                                             parts[i].body->faces.size(), parts[i].colours, model);
                !ok)
                return tl::unexpected(std::move(ok.error()));
    // Counts placements from 0 across all assemblies in writing order, and is the number a
    // BadPlacement reports. If the first assembly in the order has 3 placements, the second
    // placement of the next one is number 4.
    std::uint64_t n = 0;
    for (std::uint64_t a : order)
        for (const StepPlacement& p : assemblies[a].placements) {
            // The same index means a part or an assembly depending on the kind, so the list it is
            // measured against changes with it. slot_of relies on this check.
            const bool named =
                p.kind == Kind::Assembly ? p.index < assemblies.size() : p.index < parts.size();
            if (!named)
                return tl::unexpected(StepWriteError{StepWriteError::BadPlacement{
                    n, p.kind == Kind::Assembly ? "names no assembly" : "names no part"}});
            // The frame becomes an axis placement in the parent, which can express a rigid motion
            // but no scale, shear or mirror.
            if (!frame_is_right_handed_orthonormal(p.frame))
                return tl::unexpected(StepWriteError{
                    StepWriteError::BadPlacement{n, "is not a right-handed orthonormal frame"}});
            ++n;
        }
    return used;
}

// The file-wide entities and the slots of what is written so far, shared by the stages below.
struct AssemblyWriter {
    // Keeps references to the context, parts and units, so all three must outlive the writer. The
    // pair is the result of step_application_context, first for mechanical and second for design.
    // The slot lists get their full size here with each entry empty.
    AssemblyWriter(StepWriteContext& c, const std::vector<StepPart>& p, std::size_t assemblies,
                   const UnitIds& u, std::pair<std::uint64_t, std::uint64_t> app)
        : ctx(c),
          parts(p),
          units(u),
          mechanical(app.first),
          design(app.second),
          part_slots(p.size()),
          assembly_slots(assemblies) {}

    StepWriteContext& ctx;
    const std::vector<StepPart>& parts;
    const UnitIds& units;
    std::uint64_t mechanical = 0;
    std::uint64_t design = 0;
    // Indexed like parts. An entry stays empty for a part that no placement names and for one
    // whose body gave no shell.
    std::vector<std::optional<Slot>> part_slots;
    // Indexed by position in the caller's list of assemblies, not by writing order, because that
    // is what a placement's index refers to.
    std::vector<std::optional<Slot>> assembly_slots;
    // Runs on across assemblies and is not reset, so usage ids are unique within the file.
    std::uint64_t usage_counter = 0;

    // Indexes without a test, which check_assembly_tree has made valid. The result may be empty,
    // and callers then skip the placement.
    const std::optional<Slot>& slot_of(const StepPlacement& p) const {
        return p.kind == Kind::Part ? part_slots[p.index] : assembly_slots[p.index];
    }

    // Ties a product to its geometry. The shape is the product_definition_shape, the second number
    // that step_product returns, and not the product_definition.
    StepWriteResult<std::uint64_t> definition_representation(std::uint64_t shape,
                                                             std::uint64_t rep) {
        Part21Attributes sd;
        sd.emplace_back("definition", p21_ref(shape));
        sd.emplace_back("used_representation", p21_ref(rep));
        return add_entity(ctx, "shape_definition_representation", std::move(sd));
    }

    // Part i as a product with its own solid representation; nothing when its body gave no
    // shell.
    StepWriteResult<void> write_part(std::size_t i) {
        // Two layers come back: an error ends the file, while an empty optional means there is no
        // solid to write. In the second case the slot stays empty and the placements of this part
        // are skipped.
        STEP_TRY(ids, step_closed_shell(ctx, *parts[i].body));
        if (!*ids) return {};
        // Needs the numbers that step_closed_shell has just handed out, so it cannot come earlier.
        STEP_TRY(styles, step_solid_styles(ctx, **ids, parts[i].colours));
        STEP_TRY(context, step_representation_context(ctx, units, fmt::format("part {}", i + 1)));
        if (auto ok = step_presentation_representation(ctx, *styles, *context); !ok)
            return tl::unexpected(std::move(ok.error()));
        STEP_TRY(origin, step_axis2_placement(ctx, Frame{}));
        Part21Attributes r;
        r.emplace_back("name", p21_string(parts[i].name));
        // The origin goes into the items beside the solids because it is an item of this
        // representation that transformations refer to.
        std::vector<std::uint64_t> items = (*ids)->solids;
        items.push_back(*origin);
        r.emplace_back("items", step_reference_list(items));
        r.emplace_back("context_of_items", p21_ref(*context));
        STEP_TRY(rep, add_entity(ctx, "advanced_brep_shape_representation", std::move(r)));
        // Id "1" is kept for the first assembly written, so parts start at "2": part 0 has id "2"
        // and context "part 1". The number follows the position in parts, so a part that is not
        // written leaves a gap and the others keep theirs.
        STEP_TRY(product, step_product(ctx, mechanical, design, std::to_string(i + 2),
                                       parts[i].name, "part"));
        STEP_TRY(sdr, definition_representation(product->second, *rep));
        part_slots[i] = Slot{product->first, *rep, *origin, *context};
        return {};
    }

    // One placement of `placed` in the assembly `self` at the axis written for it: the usage
    // occurrence, and the transformed relationship that puts the child's origin on that axis.
    StepWriteResult<std::uint64_t> write_usage(const Slot& self, const Slot& placed,
                                               const StepPlacement& p, std::uint64_t axis) {
        Part21Attributes u;
        // write_assembly has already counted this placement, so the first id in the file is "1".
        u.emplace_back("id", p21_string(std::to_string(usage_counter)));
        u.emplace_back("name", p21_string(p.name));
        u.emplace_back("description", p21_string(""));
        // Relating is the parent and related the child; swapping the two would turn the product
        // tree upside down.
        u.emplace_back("relating_product_definition", p21_ref(self.definition));
        u.emplace_back("related_product_definition", p21_ref(placed.definition));
        STEP_TRY(usage, add_entity(ctx, "next_assembly_usage_occurrence", std::move(u)));
        Part21Attributes t;
        t.emplace_back("name", p21_string(""));
        t.emplace_back("description", p21_string(""));
        // Item 1 belongs to rep_1, the child, and item 2 to rep_2, the parent. The two pairs must
        // stay in the same order, or the transformation would be read backwards and place the
        // child by the inverse motion.
        t.emplace_back("transform_item_1", p21_ref(placed.origin));
        t.emplace_back("transform_item_2", p21_ref(axis));
        STEP_TRY(transform, add_entity(ctx, "item_defined_transformation", std::move(t)));
        // One instance made of three partial entities, listed in alphabetical order as Part 21 has
        // it for complex instances. The last one adds no attributes of its own.
        std::vector<Part21Part> rel;
        Part21Attributes rr;
        rr.emplace_back("name", p21_string(""));
        rr.emplace_back("description", p21_string(""));
        rr.emplace_back("rep_1", p21_ref(placed.representation));
        rr.emplace_back("rep_2", p21_ref(self.representation));
        rel.emplace_back("representation_relationship", std::move(rr));
        Part21Attributes rt;
        rt.emplace_back("transformation_operator", p21_ref(*transform));
        rel.emplace_back("representation_relationship_with_transformation", std::move(rt));
        rel.emplace_back("shape_representation_relationship", Part21Attributes{});
        STEP_TRY(relation, add_complex(ctx, std::move(rel)));
        // This shape belongs to the usage and not to a product. Through it the relationship above
        // applies to this one placement, so a part placed twice gets two independent positions.
        Part21Attributes ps;
        ps.emplace_back("name", p21_string(""));
        ps.emplace_back("description", p21_string(""));
        ps.emplace_back("definition", p21_ref(*usage));
        STEP_TRY(shape, add_entity(ctx, "product_definition_shape", std::move(ps)));
        Part21Attributes cd;
        cd.emplace_back("representation_relation", p21_ref(*relation));
        cd.emplace_back("represented_product_relation", p21_ref(*shape));
        STEP_TRY(cdsr, add_entity(ctx, "context_dependent_shape_representation", std::move(cd)));
        return *usage;
    }

    // A link's rigid representation on one of its placements, tied to that usage.
    StepWriteResult<void> write_link_member(const StepLink& link, std::uint64_t kinematic_link,
                                            const Slot& placed, std::uint64_t usage) {
        // A default frame in the placed product's own context, so the link frame coincides with
        // the product's origin. A new one is written for each member of the link.
        STEP_TRY(frame, step_axis2_placement(ctx, Frame{}));
        Part21Attributes rl;
        rl.emplace_back("name", p21_string(link.name));
        rl.emplace_back("items", p21_list({p21_ref(*frame)}));
        rl.emplace_back("context_of_items", p21_ref(placed.context));
        rl.emplace_back("represented_link", p21_ref(kinematic_link));
        STEP_TRY(rigid, add_entity(ctx, "rigid_link_representation", std::move(rl)));
        // The association connects the link's representation to the product's geometry, the
        // kinematics entity below connects the link to the usage, and the last entity joins the
        // two. This mirrors the shape relationship in write_usage.
        Part21Attributes as;
        as.emplace_back("name", p21_string(link.name));
        as.emplace_back("description", p21_string(""));
        as.emplace_back("rep_1", p21_ref(*rigid));
        as.emplace_back("rep_2", p21_ref(placed.representation));
        STEP_TRY(association,
                 add_entity(ctx, "kinematic_link_representation_association", std::move(as)));
        Part21Attributes pk;
        pk.emplace_back("name", p21_string(link.name));
        pk.emplace_back("description", p21_string(""));
        pk.emplace_back("definition", p21_ref(usage));
        STEP_TRY(kinematics,
                 add_entity(ctx, "product_definition_relationship_kinematics", std::move(pk)));
        Part21Attributes cd;
        cd.emplace_back("representation_relation", p21_ref(*association));
        cd.emplace_back("represented_product_relation", p21_ref(*kinematics));
        STEP_TRY(cdk,
                 add_entity(ctx, "context_dependent_kinematic_link_representation", std::move(cd)));
        return {};
    }

    // The assembly's mechanism: its links on the usages just written, then its joints
    // gathered in one topology structure.
    StepWriteResult<void> write_mechanism(const StepAssembly& a, std::uint64_t context,
                                          const std::vector<std::optional<std::uint64_t>>& usages) {
        // Runs parallel to a.links, which lets joints look up their ends by link index. A link is
        // therefore written and listed even when all of its placements are skipped.
        std::vector<std::uint64_t> link_ids;
        for (const StepLink& link : a.links) {
            Part21Attributes kl;
            kl.emplace_back("name", p21_string(link.name));
            STEP_TRY(kinematic_link, add_entity(ctx, "kinematic_link", std::move(kl)));
            link_ids.push_back(*kinematic_link);
            for (std::uint64_t j : link.placements) {
                const std::optional<Slot>& placed = slot_of(a.placements[j]);
                // A placement whose part gave no shell has neither slot nor usage, so there is
                // nothing to attach the link to.
                if (!placed || !usages[j]) continue;
                if (auto ok = write_link_member(link, *kinematic_link, *placed, *usages[j]); !ok)
                    return tl::unexpected(std::move(ok.error()));
            }
        }
        std::vector<std::uint64_t> joint_ids;
        for (const StepJoint& joint : a.joints) {
            Part21Attributes kj;
            kj.emplace_back("name", p21_string(joint.name));
            // The links are all written by now, and check_mechanism has made sure that both
            // indices are in range and differ.
            kj.emplace_back("edge_start", p21_ref(link_ids[joint.link_a]));
            kj.emplace_back("edge_end", p21_ref(link_ids[joint.link_b]));
            STEP_TRY(id, add_entity(ctx, "kinematic_joint", std::move(kj)));
            joint_ids.push_back(*id);
        }
        // Links without joints are allowed and get no topology structure, which would otherwise
        // have an empty list of items.
        if (!joint_ids.empty()) {
            Part21Attributes ts;
            ts.emplace_back("name", p21_string(a.name));
            ts.emplace_back("items", step_reference_list(joint_ids));
            ts.emplace_back("context_of_items", p21_ref(context));
            STEP_TRY(id, add_entity(ctx, "kinematic_topology_structure", std::move(ts)));
        }
        return {};
    }

    // The k-th assembly of the writing order as a product whose representation holds an axis
    // per placement, then its usages and its mechanism.
    StepWriteResult<void> write_assembly(const StepAssembly& a, std::uint64_t index,
                                         std::size_t k) {
        // k is the place in the writing order, so the unnumbered "assembly" is the first one
        // finished and not the root, unless there is just one.
        STEP_TRY(context, step_representation_context(ctx, units,
                                                      k == 0 ? std::string("assembly")
                                                             : fmt::format("assembly {}", k + 1)));
        STEP_TRY(origin, step_axis2_placement(ctx, Frame{}));
        // Stays parallel to a.placements, including placements that are skipped later, so that
        // axes[j] always belongs to placement j.
        std::vector<std::uint64_t> axes;
        axes.reserve(a.placements.size());
        for (const StepPlacement& p : a.placements) {
            STEP_TRY(axis, step_axis2_placement(ctx, p.frame));
            axes.push_back(*axis);
        }
        // The axes must be written and listed before the representation is added, because usages
        // refer to them as items of the parent.
        std::vector<std::uint64_t> items{*origin};
        items.insert(items.end(), axes.begin(), axes.end());
        Part21Attributes r;
        r.emplace_back("name", p21_string(a.name));
        r.emplace_back("items", step_reference_list(items));
        r.emplace_back("context_of_items", p21_ref(*context));
        STEP_TRY(rep, add_entity(ctx, "shape_representation", std::move(r)));
        // Continues after the ids of the parts. With 2 parts, the parts have "2" and "3", the
        // first assembly has "1" and the second, k = 1, has 1 + 2 + 1 = "4".
        const std::string product_id =
            k == 0 ? std::string("1") : std::to_string(k + parts.size() + 1);
        STEP_TRY(product, step_product(ctx, mechanical, design, product_id, a.name, "assembly"));
        STEP_TRY(sdr, definition_representation(product->second, *rep));
        const Slot self{product->first, *rep, *origin, *context};
        // Lets later assemblies in the order place this one. Children precede parents, so the slot
        // of a sub-assembly is always filled before slot_of asks for it.
        assembly_slots[index] = self;

        std::vector<std::optional<std::uint64_t>> usages(a.placements.size());
        for (std::size_t j = 0; j < a.placements.size(); ++j) {
            const StepPlacement& p = a.placements[j];
            // Counted before the skip below, so ids follow the placements: if the second of three
            // has no solid, the usages are "1" and "3".
            ++usage_counter;
            const std::optional<Slot>& placed = slot_of(p);
            if (!placed) continue;
            STEP_TRY(usage, write_usage(self, *placed, p, axes[j]));
            usages[j] = *usage;
        }
        // Comes last because links attach to usages, which must have their numbers first.
        return write_mechanism(a, *context, usages);
    }
};

}  // namespace

// Checks the whole tree, then writes parts, then assemblies from the leaves up to the root, which
// must be assemblies[0]. Each stage refers to numbers from the one before, so the order cannot be
// changed.
StepWriteResult<std::string> step_write_assembly(const std::vector<StepPart>& parts,
                                                 const std::vector<StepAssembly>& assemblies,
                                                 const express::ExpressModel& model,
                                                 std::uint8_t unit) {
    if (assemblies.empty()) return tl::unexpected(StepWriteError{StepWriteError::NoFace{}});
    STEP_TRY(order, assembly_order(assemblies));
    // Must follow assembly_order, which rules out cycles and supplies the assemblies to look at.
    STEP_TRY(used, check_assembly_tree(parts, assemblies, *order, model));

    StepWriteContext ctx = step_write_context_new(model, step_file_schema_name(model));
    STEP_TRY(units, step_units(ctx, unit));
    STEP_TRY(app, step_application_context(ctx));
    AssemblyWriter w(ctx, parts, assemblies.size(), *units, *app);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!(*used)[i]) continue;
        if (auto ok = w.write_part(i); !ok) return tl::unexpected(std::move(ok.error()));
    }
    bool any_part = false;
    // Tested after the parts are written, because only step_closed_shell tells whether a body
    // yields a solid. If none does, the file would hold axes and products but no geometry, and it
    // is refused.
    for (const auto& s : w.part_slots)
        if (s) any_part = true;
    if (!any_part) return tl::unexpected(StepWriteError{StepWriteError::NoFace{}});
    // The writer gets both numbers: the index into assemblies, which selects the slot, and k,
    // which gives the ids and context names.
    for (std::size_t k = 0; k < order->size(); ++k)
        if (auto ok = w.write_assembly(assemblies[(*order)[k]], (*order)[k], k); !ok)
            return tl::unexpected(std::move(ok.error()));
    return step_emit_file(std::move(ctx.writer), "an assembly written by quillmont",
                          "assembly.stp");
}

// Puts all placements into a single assembly named "assembly" and hands it on, so the same checks
// apply. An empty list of placements is refused as an empty assembly.
StepWriteResult<std::string> step_write_placed_solids(
    const std::vector<StepPart>& parts,
    const std::vector<std::pair<std::uint64_t, Frame>>& placements,
    const express::ExpressModel& model, std::uint8_t unit) {
    StepAssembly root;
    root.name = "assembly";
    for (const auto& [index, frame] : placements) {
        StepPlacement p;
        p.kind = Kind::Part;
        p.index = index;
        // The name is read only for a valid index. An invalid one goes through with an empty name
        // and is refused by check_assembly_tree, whose number is then the position in placements.
        p.name = index < parts.size() ? parts[index].name : std::string();
        p.frame = frame;
        root.placements.push_back(std::move(p));
    }
    return step_write_assembly(parts, {std::move(root)}, model, unit);
}

}  // namespace quillmont::step
