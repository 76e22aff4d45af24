#include "quillmont-express/model.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillmont::express {

ExpressModel index_express_model(std::vector<SchemaDecl> schemas) {
    ExpressModel m;
    m.schemas = std::move(schemas);
    m.entity_index.reserve(m.schemas.size());
    m.subtypes.reserve(m.schemas.size());
    for (const SchemaDecl& s : m.schemas) {
        NameMap<std::size_t> entities;
        NameMap<std::vector<std::string>> subtypes;
        entities.reserve(s.entities.size());
        for (std::size_t i = 0; i < s.entities.size(); ++i) {
            const EntityDecl& e = s.entities[i];
            // A later entity of the same name (in any ASCII case) replaces the earlier one.
            entities.insert_or_assign(ascii_lowered(e.name), i);
            for (const std::string& super : e.supertypes) {
                auto it = subtypes.find(super);
                if (it == subtypes.end())
                    it = subtypes.emplace(ascii_lowered(super), std::vector<std::string>{}).first;
                it->second.push_back(e.name);
            }
        }
        m.entity_index.push_back(std::move(entities));
        m.subtypes.push_back(std::move(subtypes));
    }
    return m;
}

const EntityDecl* schema_entity(const ExpressModel& model, std::size_t schema,
                                std::string_view entity) {
    if (schema >= model.schemas.size()) return nullptr;
    const auto& index = model.entity_index[schema];
    const auto it = index.find(entity);
    if (it == index.end()) return nullptr;
    return &model.schemas[schema].entities[it->second];
}

std::vector<std::string> schema_subtypes(const ExpressModel& model, std::size_t schema,
                                         std::string_view entity) {
    if (schema >= model.schemas.size()) return {};
    const auto& map = model.subtypes[schema];
    const auto it = map.find(entity);
    return it == map.end() ? std::vector<std::string>{} : it->second;
}

namespace {

// The walk that defines the attribute list visits supertypes depth-first, each before the
// entity itself, and re-walks an ancestor every time a path reaches it. Its outcome is fixed
// by two orders over the distinct entities reached: the order of their first visits decides
// where each attribute name stands, and the order of their last visits decides which
// declaration of a name wins. Both come from one depth-first walk each that enters every
// entity once, so lattices of diamonds cost linear time rather than exponential, no
// recursion runs on the stack, and a cycle of supertypes ends the walk where it closes.
class AncestorOrders {
public:
    AncestorOrders(const ExpressModel& model, std::size_t schema) : model_(model), schema_(schema) {
        seen_.assign(model.schemas[schema].entities.size(), false);
    }

    // Post-order with the supertypes in the order listed: the first-visit order.
    std::vector<const EntityDecl*> first_visits(const EntityDecl* root) {
        std::vector<const EntityDecl*> order;
        walk(
            root, [&](const EntityDecl* e) { order.push_back(e); }, false);
        return order;
    }

    // Pre-order with the supertypes in reverse, then reversed: the last-visit order.
    std::vector<const EntityDecl*> last_visits(const EntityDecl* root) {
        std::vector<const EntityDecl*> order;
        walk(
            root, [&](const EntityDecl* e) { order.push_back(e); }, true);
        return {order.rbegin(), order.rend()};
    }

private:
    std::size_t position(const EntityDecl* e) const {
        return static_cast<std::size_t>(e - model_.schemas[schema_].entities.data());
    }

    template <class Emit>
    void walk(const EntityDecl* root, Emit emit, bool pre_order_reversed) {
        std::fill(seen_.begin(), seen_.end(), false);
        struct Frame {
            const EntityDecl* entity;
            std::size_t next;  // supertypes entered so far
        };
        std::vector<Frame> stack;
        seen_[position(root)] = true;
        if (pre_order_reversed) emit(root);
        stack.push_back({root, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& supers = f.entity->supertypes;
            if (f.next == supers.size()) {
                if (!pre_order_reversed) emit(f.entity);
                stack.pop_back();
                continue;
            }
            const std::size_t k = pre_order_reversed ? supers.size() - 1 - f.next : f.next;
            ++f.next;
            const EntityDecl* s = schema_entity(model_, schema_, supers[k]);
            if (s == nullptr || seen_[position(s)]) continue;
            seen_[position(s)] = true;
            if (pre_order_reversed) emit(s);
            stack.push_back({s, 0});
        }
    }

    const ExpressModel& model_;
    std::size_t schema_;
    std::vector<bool> seen_;
};

}  // namespace

void collect_entity_attributes(const ExpressModel& model, std::size_t schema,
                               std::string_view entity, std::vector<FlatAttribute>& out) {
    const EntityDecl* root = schema_entity(model, schema, entity);
    if (root == nullptr) return;
    AncestorOrders orders(model, schema);
    const std::vector<const EntityDecl*> first = orders.first_visits(root);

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
    const EntityDecl* base = model.schemas[schema].entities.data();
    std::vector<std::vector<Seen>> visible(model.schemas[schema].entities.size());
    std::vector<std::vector<std::size_t>> own_slots(visible.size());
    const auto find = [](const std::vector<Seen>& list, std::string_view lowered) {
        return std::find_if(list.begin(), list.end(),
                            [&](const Seen& s) { return s.name == lowered; });
    };

    for (const EntityDecl* e : first) {
        const std::size_t at = static_cast<std::size_t>(e - base);
        std::vector<Seen> seen = given;
        for (const std::string& super : e->supertypes) {
            const EntityDecl* s = schema_entity(model, schema, super);
            if (s == nullptr) continue;
            for (const Seen& v : visible[static_cast<std::size_t>(s - base)]) {
                const bool known = std::any_of(seen.begin(), seen.end(),
                                               [&](const Seen& w) { return w.slot == v.slot; });
                if (!known) seen.push_back(v);
            }
        }
        const std::size_t inherited = seen.size();
        for (const AttributeDecl& a : e->attributes) {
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
                out.push_back(FlatAttribute{e->name, &a});
                seen.push_back({std::move(lowered), slot});
            }
            own_slots[at].push_back(slot);
        }
        visible[at] = std::move(seen);
    }
    // Of the declarations that share a slot, the one whose entity the walk visits last wins.
    for (const EntityDecl* e : orders.last_visits(root)) {
        const std::vector<std::size_t>& slots = own_slots[static_cast<std::size_t>(e - base)];
        for (std::size_t k = 0; k < slots.size(); ++k)
            out[slots[k]] = FlatAttribute{e->name, &e->attributes[k]};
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
