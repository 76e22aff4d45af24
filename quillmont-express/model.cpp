#include "quillmont-express/model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "quillmont/fault.hpp"

namespace quillmont::express {

ExpressModel::~ExpressModel() {
    for (Schema& s : schemas_) {
        if (!s.decoded) continue;
        for (std::size_t k = 0; k < s.entities.size(); ++k)
            delete s.decoded[k].load(std::memory_order_relaxed);
        if (s.subtype_links) delete s.subtype_links->load(std::memory_order_relaxed);
    }
}

std::string_view ExpressModel::schema_name(std::size_t schema) const {
    if (schema >= schemas_.size()) throw InternalFault("schema model: no such schema");
    return string(schemas_[schema].name);
}

std::size_t ExpressModel::entity_count(std::size_t schema) const {
    return schema < schemas_.size() ? schemas_[schema].entities.size() : 0;
}

std::optional<std::uint32_t> ExpressModel::find_entity(std::size_t schema,
                                                       std::string_view name) const {
    if (schema >= schemas_.size()) return std::nullopt;
    const Schema& s = schemas_[schema];
    const auto it = std::partition_point(s.by_name.begin(), s.by_name.end(), [&](std::uint32_t k) {
        return ascii_iless(string(s.entities[k].name), name);
    });
    if (it == s.by_name.end() || !ascii_iequals(string(s.entities[*it].name), name))
        return std::nullopt;
    return *it;
}

const EntityDecl* schema_entity(const ExpressModel& model, std::size_t schema,
                                std::string_view entity) {
    const auto k = model.find_entity(schema, entity);
    return k ? &model.entity(schema, *k) : nullptr;
}

std::vector<std::string> schema_subtypes(const ExpressModel& model, std::size_t schema,
                                         std::string_view entity) {
    return model.subtypes(schema, entity);
}

namespace {

// The walk that defines the attribute list visits supertypes depth-first, each before the
// entity itself, and re-walks an ancestor every time a path reaches it. Its outcome is fixed
// by two orders over the distinct entities reached: the order of their first visits decides
// where each attribute name stands, and the order of their last visits decides which
// declaration of a name wins. Both come from one depth-first walk each that enters every
// entity once, so lattices of diamonds cost linear time rather than exponential, no
// recursion runs on the stack, and a cycle of supertypes ends the walk where it closes.
// Entities are their numbers in the schema.
class AncestorOrders {
public:
    AncestorOrders(const ExpressModel& model, std::size_t schema) : model_(model), schema_(schema) {
        seen_.assign(model.entity_count(schema), false);
    }

    // Post-order with the supertypes in the order listed: the first-visit order.
    std::vector<std::uint32_t> first_visits(std::uint32_t root) {
        std::vector<std::uint32_t> order;
        walk(
            root, [&](std::uint32_t e) { order.push_back(e); }, false);
        return order;
    }

    // Pre-order with the supertypes in reverse, then reversed: the last-visit order.
    std::vector<std::uint32_t> last_visits(std::uint32_t root) {
        std::vector<std::uint32_t> order;
        walk(
            root, [&](std::uint32_t e) { order.push_back(e); }, true);
        return {order.rbegin(), order.rend()};
    }

private:
    template <class Emit>
    void walk(std::uint32_t root, Emit emit, bool pre_order_reversed) {
        std::fill(seen_.begin(), seen_.end(), false);
        struct Frame {
            const EntityDecl* entity;
            std::uint32_t number;
            std::size_t next;  // supertypes entered so far
        };
        std::vector<Frame> stack;
        seen_[root] = true;
        if (pre_order_reversed) emit(root);
        stack.push_back({&model_.entity(schema_, root), root, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& supers = f.entity->supertypes;
            if (f.next == supers.size()) {
                if (!pre_order_reversed) emit(f.number);
                stack.pop_back();
                continue;
            }
            const std::size_t k = pre_order_reversed ? supers.size() - 1 - f.next : f.next;
            ++f.next;
            const auto s = model_.find_entity(schema_, supers[k]);
            if (!s || seen_[*s]) continue;
            seen_[*s] = true;
            if (pre_order_reversed) emit(*s);
            stack.push_back({&model_.entity(schema_, *s), *s, 0});
        }
    }

    const ExpressModel& model_;
    std::size_t schema_;
    std::vector<bool> seen_;
};

}  // namespace

void collect_entity_attributes(const ExpressModel& model, std::size_t schema,
                               std::string_view entity, std::vector<FlatAttribute>& out) {
    const auto root = model.find_entity(schema, entity);
    if (!root) return;
    AncestorOrders orders(model, schema);
    const std::vector<std::uint32_t> first = orders.first_visits(*root);

    // What each entity reached can see: its attribute names with the slot of the list each
    // stands for. An own attribute whose name an ancestor shows is a redeclaration and shares
    // that slot; any other is a slot of its own, even when an unrelated supertype declares the
    // same name, because files write a value for each. Entries given in `out` are seen by all.
    struct Seen {
        std::string name;  // lower-cased
        std::size_t slot;
    };
    std::vector<Seen> given;
    for (std::size_t i = 0; i < out.size(); ++i)
        given.push_back({ascii_lowered(out[i].attribute->name), i});
    // Per entity reached, by its place in `first`.
    std::unordered_map<std::uint32_t, std::size_t> place;
    for (std::size_t i = 0; i < first.size(); ++i) place.emplace(first[i], i);
    std::vector<std::vector<Seen>> visible(first.size());
    std::vector<std::vector<std::size_t>> own_slots(first.size());
    const auto find = [](const std::vector<Seen>& list, std::string_view lowered) {
        return std::find_if(list.begin(), list.end(),
                            [&](const Seen& s) { return s.name == lowered; });
    };

    for (std::size_t at = 0; at < first.size(); ++at) {
        const EntityDecl& e = model.entity(schema, first[at]);
        std::vector<Seen> seen = given;
        for (const std::string& super : e.supertypes) {
            const auto s = model.find_entity(schema, super);
            if (!s) continue;
            // Supertypes come first in `first` (post-order), their lists complete; one on a
            // cycle back to this entity has none yet.
            for (const Seen& v : visible[place.at(*s)]) {
                const bool known = std::any_of(seen.begin(), seen.end(),
                                               [&](const Seen& w) { return w.slot == v.slot; });
                if (!known) seen.push_back(v);
            }
        }
        const std::size_t inherited = seen.size();
        for (const AttributeDecl& a : e.attributes) {
            std::string lowered = ascii_lowered(a.name);
            const auto it = std::find_if(seen.begin(), seen.begin() + inherited,
                                         [&](const Seen& s) { return s.name == lowered; });
            std::size_t slot;
            if (it != seen.begin() + inherited) {
                slot = it->slot;
            } else if (const auto dup = find(seen, lowered); dup != seen.end()) {
                slot = dup->slot;  // the entity lists the name twice
            } else {
                slot = out.size();
                out.push_back(FlatAttribute{e.name, &a});
                seen.push_back({std::move(lowered), slot});
            }
            own_slots[at].push_back(slot);
        }
        visible[at] = std::move(seen);
    }
    // Of the declarations that share a slot, the one whose entity the walk visits last wins.
    for (const std::uint32_t k : orders.last_visits(*root)) {
        const EntityDecl& e = model.entity(schema, k);
        const std::vector<std::size_t>& slots = own_slots[place.at(k)];
        for (std::size_t j = 0; j < slots.size(); ++j)
            out[slots[j]] = FlatAttribute{e.name, &e.attributes[j]};
    }
}

std::vector<FlatAttribute> entity_attributes_flat(const ExpressModel& model, std::size_t schema,
                                                  std::string_view entity) {
    std::vector<FlatAttribute> out;
    collect_entity_attributes(model, schema, entity, out);
    return out;
}

std::string to_string(const ExpressError& error) {
    struct Visitor {
        std::string operator()(const ExpressError::Parse& p) const {
            return "EXPRESS parse error:\n" + p.text;
        }
        std::string operator()(const ExpressError::Io& io) const {
            return "I/O error: " + (io.message.empty() ? io.code.message() : io.message);
        }
        std::string operator()(const ExpressError::Blob& b) const {
            return "EXPRESS schema blob: " + b.message;
        }
    };
    return std::visit(Visitor{}, error.error);
}

}  // namespace quillmont::express
