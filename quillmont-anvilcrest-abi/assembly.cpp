/*
 * Builds assembly trees for concurrent callers and writes them out as STEP text. Placements, links
 * and joints are added under the owning assembly's lock after their checks, so a refused call
 * leaves the assembly unchanged. Links hold indices into placements and joints hold indices into
 * links; the functions here only append to those lists, so stored indices stay right. Nested
 * assemblies are walked with explicit lists instead of recursion. Export copies each assembly
 * under its own lock and formats the text with no lock held.
 */
#include "quillmont-anvilcrest-abi/assembly.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/arguments.hpp"
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-step-ap/write/step_write.hpp"

namespace quillmont::anvilcrest {

namespace {

// The function-local static is built once, on first use, even if threads race to it. This mutex is
// taken before any assembly's lock.
std::mutex& placement_lock() {
    static std::mutex lock;
    return lock;
}

// Copies the references out so that this lock is released before the caller visits a child. A
// child placed twice appears twice.
std::vector<AssemblyRef> child_assemblies(Assembly& a) {
    std::vector<AssemblyRef> out;
    std::lock_guard guard(a.lock);
    for (const AssemblyPlacement& p : a.placements)
        if (const auto* c = std::get_if<AssemblyRef>(&p.item)) out.push_back(*c);
    return out;
}

bool same_colour(const std::optional<Rgb>& a, const std::optional<Rgb>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Here both are set or both are unset, so testing a is enough before reading b.
    return !a || (a->r == b->r && a->g == b->g && a->b == b->b);
}

bool same_colours(const std::vector<std::optional<Rgb>>& a,
                  const std::vector<std::optional<Rgb>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_colour(a[i], b[i])) return false;
    return true;
}

// Decides whether two placements can share one exported part. Bodies are compared by address, so
// equal shapes built separately stay separate parts, while names are compared by their text. The
// same solid placed twice gives one part; if a face is recoloured between the placements, it gives
// two.
bool same_part(const SolidPart& a, const SolidPart& b) {
    if (a.body.get() != b.body.get()) return false;
    if (!same_colour(a.colour, b.colour) || !same_colour(a.edge_colour, b.edge_colour))
        return false;
    if (!same_colours(a.face_colours, b.face_colours) ||
        !same_colours(a.edge_colours, b.edge_colours))
        return false;
    if ((a.name == nullptr) != (b.name == nullptr)) return false;
    return a.name == nullptr || *a.name == *b.name;
}

// Rebuilds an AbiSolid around the shared body, because edge_colours_for_step takes that type and
// not a stored part.
AbiSolid solid_of(const SolidPart& part) {
    AbiSolid s;
    s.colour = part.colour;
    s.edge_colour = part.edge_colour;
    s.face_colours = part.face_colours;
    s.edge_colours = part.edge_colours;
    s.body = part.body;
    s.name = part.name;
    return s;
}

}  // namespace

Assembly::~Assembly() {
    std::vector<AssemblyRef> pending;
    for (AssemblyPlacement& p : placements)
        if (auto* c = std::get_if<AssemblyRef>(&p.item)) pending.push_back(std::move(*c));
    while (!pending.empty()) {
        AssemblyRef a = std::move(pending.back());
        pending.pop_back();
        // The last reference: take its children out first, so dropping it recurses no deeper.
        if (a.use_count() == 1) {
            // The guard ends with this block, before a goes out of scope and its mutex is
            // destroyed. The moved-from references left in the placements are null; the nested
            // destructor lists them again, finds a use_count() of 0 and does nothing more.
            std::lock_guard guard(a->lock);
            for (AssemblyPlacement& p : a->placements)
                if (auto* c = std::get_if<AssemblyRef>(&p.item)) pending.push_back(std::move(*c));
        }
    }
}

std::string assembly_name_of(Assembly& assembly) {
    std::lock_guard guard(assembly.lock);
    return assembly.name;
}

// Depth-first search in which path is the chain from the start down to the current node. Each node
// is entered once, so a sub-assembly reached by several routes costs one visit. The helpers lock
// one node at a time, so the caller must not hold the lock of an assembly in the tree.
std::optional<std::vector<std::string>> find_placement_cycle(const AssemblyRef& from,
                                                             const Assembly* sought) {
    struct Frame {
        AssemblyRef node;
        std::vector<AssemblyRef> children;
        std::size_t next = 0;
    };
    std::unordered_set<const Assembly*> visited;
    std::vector<Frame> path;
    auto enter = [&](const AssemblyRef& node) -> bool {
        if (!visited.insert(node.get()).second) return false;
        path.push_back({node, child_assemblies(*node), 0});
        return true;
    };
    auto names = [&] {
        std::vector<std::string> out;
        for (const Frame& f : path) out.push_back(assembly_name_of(*f.node));
        return out;
    };
    if (!enter(from)) return std::nullopt;
    if (from.get() == sought) return names();
    while (!path.empty()) {
        // This reference may dangle once enter() grows path, so next is advanced and the child
        // copied before that call, and top is not used after it.
        Frame& top = path.back();
        if (top.next == top.children.size()) {
            // Exhausted nodes leave the path, so names() lists just the nodes that lead to the
            // match.
            path.pop_back();
            continue;
        }
        AssemblyRef child = top.children[top.next++];
        if (!enter(child)) continue;
        if (child.get() == sought) return names();
    }
    return std::nullopt;
}

AbiResult<AssemblyRef> abi_assembly_new(const std::string& name) {
    if (name.empty()) return abi_error("assembly: a name cannot be empty");
    auto a = std::make_shared<Assembly>();
    a->name = name;
    return a;
}

AbiResult<std::string> abi_assembly_place(Assembly& target, int kind, const AbiSolid* solid,
                                          const AssemblyRef& child, const double* frame_numbers,
                                          std::size_t frame_count,
                                          const std::optional<std::string>& name) {
    auto frame = read_frame(frame_numbers, frame_count, "place");
    if (!frame) return tl::unexpected(frame.error());
    if (!step::frame_is_right_handed_orthonormal(*frame))
        return abi_error("place: the frame is not right-handed and orthonormal");
    if (name && name->empty()) return abi_error("place: a name cannot be empty");

    // Declared outside the branch so that the process-wide lock lasts until return, covering both
    // the search and the push_back. If it ended with the branch, two threads could place A in B
    // and B in A, each having found no cycle.
    std::unique_lock<std::mutex> global;
    AssemblyPlacement placement;
    std::string default_name;
    if (kind == 1) {
        global = std::unique_lock(placement_lock());
        // The search runs from the child towards the target. If A holds C and C holds B, placing A
        // in B finds A, C, B, and the message lists B, A, C, B. Placing an assembly in itself is
        // caught too, as a path of one node.
        if (auto path = find_placement_cycle(child, &target)) {
            std::string text = assembly_name_of(target);
            for (const std::string& n : *path) text += " \xE2\x86\x92 " + n;
            return abi_error(fmt::format("place: placing '{}' here closes a cycle: {}",
                                         assembly_name_of(*child), text));
        }
        placement.item = child;
        // Read before target.lock is taken, which keeps to one assembly lock at a time.
        default_name = assembly_name_of(*child);
    } else {
        SolidPart part;
        part.colour = solid->colour;
        part.edge_colour = solid->edge_colour;
        part.face_colours = solid->face_colours;
        part.edge_colours = solid->edge_colours;
        part.body = solid->body;
        part.name = solid->name;
        default_name = solid->name ? *solid->name : std::string("part");
        placement.item = std::move(part);
    }
    placement.frame = *frame;

    std::lock_guard guard(target.lock);
    if (name) {
        // The message reads target.name directly because the lock is already held;
        // assembly_name_of would lock the same std::mutex again.
        if (target.placement_names.contains(*name))
            return abi_error(
                fmt::format("place: assembly '{}' already places a '{}'", target.name, *name));
        placement.name = *name;
    } else {
        // Numbered through the set of names: one lookup per candidate, not a scan of the list.
        std::string candidate = default_name;
        // With 'bolt' and 'bolt 2' taken, the candidates are 'bolt', 'bolt 2' and then 'bolt 3',
        // which is kept. The first placement has the bare name.
        for (std::uint64_t n = 2; target.placement_names.contains(candidate); ++n)
            candidate = fmt::format("{} {}", default_name, n);
        placement.name = std::move(candidate);
    }
    // The set mirrors the names in placements, so both change under the same lock.
    target.placement_names.insert(placement.name);
    // Copied now, because the placement is moved into the list next.
    std::string result = placement.name;
    target.placements.push_back(std::move(placement));
    return result;
}

AbiResult<void> abi_assembly_link(Assembly& a, const std::string& name,
                                  const std::vector<std::string>& placements) {
    if (name.empty()) return abi_error("link: a name cannot be empty");
    std::lock_guard guard(a.lock);
    for (const AssemblyLink& l : a.links)
        if (l.name == name)
            return abi_error(
                fmt::format("link: assembly '{}' already has a link named '{}'", a.name, name));
    if (placements.empty())
        return abi_error(fmt::format("link: link '{}' names no placements", name));
    {
        // Repeats within one call need this check of their own: the scan of a.links below cannot
        // see them, as the new link is stored last.
        std::unordered_set<std::string> seen;
        for (const std::string& p : placements)
            if (!seen.insert(p).second)
                return abi_error(
                    fmt::format("link: link '{}' names placement '{}' twice", name, p));
    }
    std::vector<std::uint64_t> indices;
    for (const std::string& p : placements) {
        std::optional<std::uint64_t> found;
        for (std::uint64_t i = 0; i < a.placements.size(); ++i)
            if (a.placements[i].name == p) {
                found = i;
                break;
            }
        if (!found)
            return abi_error(
                fmt::format("link: assembly '{}' has no placement named '{}'", a.name, p));
        // A placement belongs to at most one link. The test compares indices, so it runs after the
        // name has been resolved.
        for (const AssemblyLink& l : a.links)
            for (std::uint64_t k : l.placements)
                if (k == *found)
                    return abi_error(
                        fmt::format("link: placement '{}' of assembly '{}' is already in link '{}'",
                                    p, a.name, l.name));
        indices.push_back(*found);
    }
    a.links.push_back({name, std::move(indices)});
    return {};
}

AbiResult<void> abi_assembly_joint(Assembly& a, const std::string& name, const std::string& link_a,
                                   const std::string& link_b) {
    if (name.empty()) return abi_error("joint: a name cannot be empty");
    std::lock_guard guard(a.lock);
    for (const AssemblyJoint& j : a.joints)
        if (j.name == name)
            return abi_error(
                fmt::format("joint: assembly '{}' already has a joint named '{}'", a.name, name));
    auto find = [&](const std::string& l) -> std::optional<std::uint64_t> {
        for (std::uint64_t i = 0; i < a.links.size(); ++i)
            if (a.links[i].name == l) return i;
        return std::nullopt;
    };
    // Both links must already exist, since the joint stores their indices and not their names.
    const auto ia = find(link_a);
    if (!ia)
        return abi_error(
            fmt::format("joint: assembly '{}' has no link named '{}'", a.name, link_a));
    const auto ib = find(link_b);
    if (!ib)
        return abi_error(
            fmt::format("joint: assembly '{}' has no link named '{}'", a.name, link_b));
    if (*ia == *ib)
        return abi_error(fmt::format("joint: joint '{}' joins link '{}' to itself", name, link_a));
    // The pair is compared in order: a second joint from A to B is refused, while one from B to A
    // counts as different.
    for (const AssemblyJoint& j : a.joints)
        if (j.link_a == *ia && j.link_b == *ib)
            return abi_error(fmt::format("joint: assembly '{}' already joins '{}' to '{}'", a.name,
                                         link_a, link_b));
    a.joints.push_back({name, *ia, *ib});
    return {};
}

AbiResult<std::string> abi_assembly_step(const AssemblyRef& root,
                                         const std::optional<std::string>& schema,
                                         std::uint32_t unit) {
    // Snapshot, breadth first, one assembly's lock at a time.
    std::vector<AssemblyRef> list{root};
    // Raw addresses work as keys because list holds a reference to each assembly. The value is the
    // position in list, and also in assemblies, as each turn of the loop appends one snapshot.
    std::unordered_map<const Assembly*, std::uint64_t> index_of{{root.get(), 0}};
    std::vector<SolidPart> parts;
    std::vector<step::StepAssembly> assemblies;
    // The list grows inside the loop, so its size is read again on each turn.
    for (std::size_t k = 0; k < list.size(); ++k) {
        Assembly& a = *list[k];
        step::StepAssembly snap;
        std::vector<std::pair<std::size_t, AssemblyRef>> subs;
        {
            std::lock_guard guard(a.lock);
            snap.name = a.name;
            for (const AssemblyLink& l : a.links) snap.links.push_back({l.name, l.placements});
            for (const AssemblyJoint& j : a.joints)
                snap.joints.push_back({j.name, j.link_a, j.link_b});
            for (const AssemblyPlacement& p : a.placements) {
                step::StepPlacement sp;
                sp.name = p.name;
                sp.frame = p.frame;
                if (const auto* c = std::get_if<AssemblyRef>(&p.item)) {
                    sp.kind = step::StepPlacement::Kind::Assembly;
                    subs.emplace_back(snap.placements.size(), *c);
                } else {
                    const SolidPart& part = std::get<SolidPart>(p.item);
                    // Starting at parts.size() means "no equal part yet". If the scan finds none,
                    // the part is appended at exactly that index.
                    std::uint64_t at = parts.size();
                    for (std::uint64_t i = 0; i < parts.size(); ++i)
                        if (same_part(parts[i], part)) {
                            at = i;
                            break;
                        }
                    if (at == parts.size()) parts.push_back(part);
                    sp.kind = step::StepPlacement::Kind::Part;
                    sp.index = at;
                }
                snap.placements.push_back(std::move(sp));
            }
        }
        for (auto& [at, sub] : subs) {
            // A new child's index is the list's size before it is appended, so the push_back must
            // follow directly. A root that places X, Y and X gives X index 1 and Y index 2, and
            // the second X reuses 1.
            auto [it, fresh] = index_of.try_emplace(sub.get(), list.size());
            if (fresh) list.push_back(sub);
            snap.placements[at].index = it->second;
        }
        assemblies.push_back(std::move(snap));
    }

    std::vector<AbiSolid> solids;
    solids.reserve(parts.size());
    for (const SolidPart& p : parts) solids.push_back(solid_of(p));
    bool coloured = false;
    for (const AbiSolid& s : solids)
        if (!step::step_colours_empty(edge_colours_for_step(s))) {
            coloured = true;
            break;
        }
    // A link or joint anywhere in the tree bears on the schema choice just as a colour does.
    bool mechanism = false;
    for (const auto& a : assemblies)
        if (!a.links.empty() || !a.joints.empty()) mechanism = true;
    auto code = read_step_unit(unit);
    if (!code) return tl::unexpected(code.error());
    auto chosen = choose_step_schema(schema, coloured || mechanism, "assembly_step");
    if (!chosen) return tl::unexpected(chosen.error());
    // Colours reach the writer only when the chosen schema has entities for them; otherwise each
    // part gets an empty StepColours.
    const bool styles = step::schema_has_style_entities(*chosen->model);
    std::vector<step::StepPart> step_parts;
    step_parts.reserve(solids.size());
    // StepPart receives the body as a raw pointer, so solids must outlive the call to the writer.
    for (const AbiSolid& s : solids)
        step_parts.push_back({s.name ? *s.name : std::string("part"), s.body.get(),
                              styles ? edge_colours_for_step(s) : step::StepColours{}});
    auto text = step::step_write_assembly(step_parts, assemblies, *chosen->model, *code);
    if (!text) return abi_error("assembly_step: " + step::step_write_error_message(text.error()));
    return std::move(*text);
}

}  // namespace quillmont::anvilcrest
