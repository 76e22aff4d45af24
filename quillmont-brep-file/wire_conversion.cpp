// One wire into one chained loop: its edge uses converted, chained and handed out as trims;
// the read's shared parameter curves and the thread's kept trim lists.

#include "quillmont-brep-file/wire_conversion.hpp"

#include "quillmont-brep-file/wire_chaining.hpp"
#include "quillmont-brep-file/wire_stages.hpp"

namespace quillmont::brep_file::wires {

namespace {

// The thread's trim lists kept for reuse, few and short so that little memory waits in them.
struct SpareTrimLists {
    static constexpr std::size_t kLists = 16;
    static constexpr std::size_t kTrims = 16;  // room of each
    std::vector<std::vector<WireTrim>> lists;
};

SpareTrimLists& spare_trim_lists() {
    thread_local SpareTrimLists spare;
    return spare;
}

}  // namespace

}  // namespace quillmont::brep_file::wires

namespace quillmont::brep_file {

void keep_trim_list(std::vector<WireTrim>&& trims) {
    using namespace wires;
    SpareTrimLists& spare = spare_trim_lists();
    if (trims.capacity() == 0 || trims.capacity() > SpareTrimLists::kTrims ||
        spare.lists.size() >= SpareTrimLists::kLists) {
        return;
    }
    if (spare.lists.capacity() == 0) spare.lists.reserve(SpareTrimLists::kLists);
    trims.clear();
    spare.lists.push_back(std::move(trims));
}

void free_kept_trim_lists() {
    using namespace wires;
    std::vector<std::vector<WireTrim>>().swap(spare_trim_lists().lists);
}

PcurveTable::PcurveTable(const std::vector<CurveRecord>& records, std::vector<CurveRecord>* movable)
    : records_(records), movable_(movable) {}

const Curve* PcurveTable::borrow(std::size_t record) {
    if (record >= records_.size()) return nullptr;
    if (slots_.empty()) {
        // Room for every B-spline record at once: the trims hold on to the curves' addresses.
        std::size_t splines = 0;
        for (const CurveRecord& r : records_)
            if (std::holds_alternative<CurveRecord::Nurbs>(r.kind)) ++splines;
        curves_.reserve(splines);
        uses_.reserve(splines);
        slots_.assign(records_.size(), kNoSlot);
    }
    // Only B-splines are lent: the slots of the other records stay empty.
    const auto* n = std::get_if<CurveRecord::Nurbs>(&records_[record].kind);
    if (n == nullptr) return nullptr;
    if (slots_[record] == kRefused) return nullptr;
    if (slots_[record] != kNoSlot) return &curves_[slots_[record]];
    if (n->curve.degree > kMaxNurbsDegree) return nullptr;
    if (n->periodic) {
        // Two faces often carry the same periodic curve in records of their own: one bit for
        // bit the last one unrolled shares its curve.
        if (last_periodic_ != kNoSlot &&
            nurbs_curve_same_bits(std::get<CurveRecord::Nurbs>(records_[last_periodic_].kind).curve,
                            n->curve)) {
            slots_[record] = slots_[last_periodic_];
            return &curves_[slots_[record]];
        }
        // Unrolled once for all its uses. One that does not unroll is left to each use, which
        // names it among the skipped geometry.
        auto open = unroll_periodic_curve(n->curve);
        if (!open) {
            slots_[record] = kRefused;
            return nullptr;
        }
        slots_[record] = curves_.size();
        last_periodic_ = record;
        curves_.push_back(Curve{Curve::Nurbs{std::move(*open)}});
        uses_.push_back(0);
        return &curves_.back();
    }
    if (!nurbs_curve_is_valid(n->curve)) return nullptr;
    slots_[record] = curves_.size();
    // Made in its place in the list, not moved there.
    Curve::Nurbs& made = curves_.emplace_back().kind.emplace<Curve::Nurbs>();
    if (movable_ != nullptr)
        made.curve = std::move(std::get<CurveRecord::Nurbs>((*movable_)[record].kind).curve);
    else
        made.curve = n->curve;
    uses_.push_back(0);
    return &curves_.back();
}

const CurveRecord& PcurveTable::record(std::size_t record,
                                       std::optional<CurveRecord>& scratch) const {
    // A periodic record is never taken: its curve is the unrolled one.
    if (movable_ == nullptr || record >= slots_.size() || slots_[record] == kNoSlot ||
        slots_[record] == kRefused || std::get<CurveRecord::Nurbs>(records_[record].kind).periodic)
        return records_[record];
    const Curve& taken = curves_[slots_[record]];
    return scratch.emplace(
        CurveRecord{CurveRecord::Nurbs{std::get<Curve::Nurbs>(taken.kind).curve, false}});
}

Curve PcurveTable::hand_out(std::size_t record) {
    const std::size_t slot = slots_[record];
    if (--uses_[slot] == 0) return std::move(curves_[slot]);
    return curves_[slot];
}

bool placements_within_tolerance(const Transform& a, const Transform& b) {
    // Equal finite numbers are within the tolerance (an infinite one is not, its difference
    // being NaN). A finite sum has no infinity or NaN among its terms.
    if (a == b && std::isfinite(a.x.x + a.x.y + a.x.z + a.y.x + a.y.y + a.y.z + a.z.x + a.z.y +
                                a.z.z + a.origin.x + a.origin.y + a.origin.z))
        return true;
    const double scale = 1.0 + std::fmax(length(a.origin), length(b.origin));
    return length(a.origin - b.origin) <= 1e-9 * scale && length(a.x - b.x) <= 1e-9 &&
           length(a.y - b.y) <= 1e-9 && length(a.z - b.z) <= 1e-9;
}

bool is_identity_transform(const Transform& t) {
    return length(t.origin) < 1e-12 && length(t.x - Vec3{1, 0, 0}) < 1e-12 &&
           length(t.y - Vec3{0, 1, 0}) < 1e-12 && length(t.z - Vec3{0, 0, 1}) < 1e-12;
}

namespace {

// How a wire is placed: whether by the identity's own numbers, and whether it composes exactly.
struct WirePlacement {
    const Transform& placement;
    bool identity;
    bool exact;
};

// One use of an edge in the wire, added as a trim with its use for the chaining: placed by its
// reference, its vertices' points, and its curve on the face's surface or in space; both taken
// back where the curve does not convert.
void add_wire_trim(const BrepDocument& document, NameList& skipped, const FaceContext& face,
                   const ShapeRef& ref, bool wire_reversed, const WirePlacement& at,
                   std::vector<wires::EdgeUse>& uses, WireLoop& loop) {
    using namespace wires;
    const BrepShape& edge = document.shapes[ref.shape];
    const bool reversed = wire_reversed != (ref.orientation == Orientation::Reversed);
    const bool edge_exact = at.exact && !names_location(document, ref.location);
    const bool edge_identity = at.identity && !names_location(document, ref.location);
    EdgeUse& use = uses.emplace_back();
    WireTrim& trim = loop.trims.emplace_back();
    trim.edge_placement = place_by_reference(document, at.placement, at.exact, ref.location);
    const Transform& edge_placement = trim.edge_placement;
    use.vertices = edge_vertices(document, edge, reversed);
    use.edge = ref.shape;
    use.reversed = reversed;
    trim.edge = ref.shape;
    trim.use_reversed = reversed;
    trim.reversed = reversed != face.mirrored;
    trim.placements_exact = edge_exact;
    trim.ends = edge_vertex_points(document, edge, edge_placement, edge_exact, edge_identity,
                                   trim.ends_tolerance, trim.end_vertices, trim.end_placements,
                                   trim.placements_exact);
    use.at_tolerance = trim.ends_tolerance;
    use.at = trim.ends;
    if (use.at && reversed) std::swap(use.at->first, use.at->second);
    const bool converted = [&] {
        if (const auto* rep =
                curve_on_surface(document, edge, face, edge_placement, edge_exact, edge_identity)) {
            return on_surface_source(trim, use, document, skipped, face, edge, *rep, reversed,
                                     edge_placement);
        }
        return in_space_source(trim, document, skipped, edge, edge_placement, edge_exact);
    }();
    if (!converted) {
        uses.pop_back();
        loop.trims.pop_back();
        return;
    }
    collapse_marked_edge(trim, face, edge);
}

// The loop's trims linked in chain order.
void link_in_chain_order(WireLoop& loop, const std::vector<std::size_t>& order) {
    if (order.size() != loop.trims.size()) {
        // Uses dropped from the chain: the trims left take a list of their own, in chain order.
        std::vector<WireTrim> chained;
        chained.reserve(order.size());
        for (const std::size_t at : order) chained.push_back(std::move(loop.trims[at]));
        loop.trims = std::move(chained);
        for (std::size_t i = 0; i < loop.trims.size(); ++i)
            loop.trims[i].next = static_cast<std::uint32_t>(i + 1);
        loop.first = 0;
        return;
    }
    // The trims stay where they are, linked in chain order.
    loop.first = static_cast<std::uint32_t>(order.front());
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        loop.trims[order[i]].next = static_cast<std::uint32_t>(order[i + 1]);
    loop.trims[order.back()].next = loop.first;
    // Room reserved for children that gave no trim is not kept with the face.
    if (loop.trims.capacity() > 2 * loop.trims.size() + 8) loop.trims.shrink_to_fit();
}

}  // namespace

std::optional<WireLoop> convert_wire(const BrepDocument& document, NameList& skipped,
                                     const FaceContext& face, std::size_t wire, bool wire_reversed,
                                     const Transform& placement, bool outer) {
    using namespace wires;
    if (wire >= document.shapes.size()) return std::nullopt;
    // Most wires are placed by the identity's own numbers, which compose exactly.
    static constexpr Transform kIdentity{};
    const bool placement_identity = std::memcmp(&placement, &kIdentity, sizeof(Transform)) == 0;
    const bool placement_exact = placement_identity || composes_exactly(placement);
    const WirePlacement at{placement, placement_identity, placement_exact};
    ChainScratch& scratch = chain_scratch();
    std::vector<EdgeUse>& uses = scratch.uses;
    uses.clear();
    const auto children = document.shapes[wire].children;
    WireLoop loop;
    loop.kind = outer ? LoopKind::Outer : LoopKind::Inner;
    if (SpareTrimLists& spare = spare_trim_lists(); !spare.lists.empty()) {
        loop.trims = std::move(spare.lists.back());
        spare.lists.pop_back();
    }
    // The trims in the wire's order, each with its use for the chaining at the same index.
    loop.trims.reserve(std::min(children.size(), kMaxWireEdgeUses));
    uses.reserve(loop.trims.capacity());
    std::size_t edge_refs = 0;
    const std::vector<std::uint8_t>& repeated = repeated_uses(children, scratch);
    for (std::size_t k = 0; k < children.size(); ++k) {
        const ShapeRef& ref = children[k];
        if (ref.shape >= document.shapes.size()) continue;
        if (document.shapes[ref.shape].kind != ShapeKind::Edge) continue;
        if (repeated[k] != 0) {
            push_name_once(skipped, "uses of one edge past its second in one wire");
            continue;
        }
        if (++edge_refs > kMaxWireEdgeUses) {
            push_name_once(skipped, "edge uses past the budget of one wire");
            break;
        }
        add_wire_trim(document, skipped, face, ref, wire_reversed, at, uses, loop);
    }
    if (uses.empty()) return std::nullopt;
    // A wire of internal (or external) edges only bounds nothing: it is a cut inside the face.
    const bool cut = std::all_of(children.begin(), children.end(), [&](const ShapeRef& ref) {
        return ref.shape >= document.shapes.size() ||
               document.shapes[ref.shape].kind != ShapeKind::Edge ||
               ref.orientation == Orientation::Internal || ref.orientation == Orientation::External;
    });
    if (cut) loop.kind = LoopKind::Slit;

    std::vector<std::size_t>& order = scratch.order;
    chain(uses, scratch, order);
    cancel_doubled_back_lines(document, uses, loop.trims, order);
    // A mirrored surface runs its parameters the other way round: so does the chain.
    if (face.mirrored) std::reverse(order.begin(), order.end());
    link_in_chain_order(loop, order);
    // What a wire far longer than most leaves behind is not held on to by the thread.
    uses.clear();
    if (uses.capacity() > 1024) std::vector<EdgeUse>().swap(uses);
    return loop;
}

}  // namespace quillmont::brep_file
