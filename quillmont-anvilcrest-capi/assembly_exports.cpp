// Assembly exports: a handle holds one shared reference to the assembly and a C copy of its name.

#include <cstdlib>
#include <cstring>

#include "quillmont-anvilcrest-abi/assembly.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont/utf8.hpp"

// The name is kept beside the reference so that the name export can return a pointer into it. That
// pointer lives as long as the handle, so the string must not be changed once the handle has been
// given out.
struct QuillmontAnvilcrestAssembly {
    quillmont::anvilcrest::AssemblyRef assembly;
    std::string name;
};

namespace qa = quillmont::anvilcrest;

namespace assembly_export_detail {

// Turns a name into a C string that the host owns. A NUL inside is refused because the host would
// stop reading there: a three-character name with a NUL in the middle would arrive as one
// character.
qa::AbiResult<char*> placement_name_text(const std::string& text, std::string_view op) {
    if (text.find('\0') != std::string::npos)
        return qa::abi_error(std::string(op) + ": the name contains a NUL");
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    // Lack of memory leaves as an exception through the surrounding run_export call, while
    // refusals travel back as error values.
    if (out == nullptr) throw std::bad_alloc();
    // c_str() guarantees a terminator after the last character, so copying size() + 1 bytes brings
    // it along; "ab" takes 3 bytes.
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Keeps three cases apart: a null pointer succeeds with an empty optional, an empty string
// succeeds as a given name of length zero, and text that is not UTF-8 is an error. Callers must
// therefore test the result first and the optional second.
qa::AbiResult<std::optional<std::string>> given_placement_name(const char* name,
                                                               std::string_view op) {
    if (name == nullptr) return std::optional<std::string>{};
    if (!quillmont::is_valid_utf8(name))
        return qa::abi_error(std::string(op) + ": name is not UTF-8");
    return std::optional<std::string>(name);
}

}  // namespace assembly_export_detail

using namespace assembly_export_detail;

extern "C" {

// Returns null on failure. The name is required here, unlike a placement's name, which may be
// null.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestAssembly* quillmont_anvilcrest_assembly_new(
    const char* name) {
    return qac::run_export<QuillmontAnvilcrestAssembly*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestAssembly*> {
            if (name == nullptr) return qa::abi_error("assembly_new: null name");
            if (!quillmont::is_valid_utf8(name))
                return qa::abi_error("assembly_new: name is not UTF-8");
            auto a = qa::abi_assembly_new(name);
            if (!a) return tl::unexpected(a.error());
            // The reference is moved into the handle and the name is copied, so the host may
            // release its own string as soon as the call returns.
            return new QuillmontAnvilcrestAssembly{std::move(*a), name};
        });
}

// The returned pointer is borrowed from the handle. The host must not free it, nor use it after
// freeing the assembly; this differs from the place exports, whose strings are separate
// allocations.
QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_assembly_name(
    const QuillmontAnvilcrestAssembly* assembly) {
    return qac::run_export<const char*>(nullptr, [&]() -> qa::AbiResult<const char*> {
        if (assembly == nullptr) return qa::abi_error("assembly_name: null assembly");
        return assembly->name.c_str();
    });
}

// Returns the placement's name as a new string. A host that passes a null name needs it to refer
// to the placement later, for example when it builds a link.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_assembly_place_solid(
    QuillmontAnvilcrestAssembly* assembly, const QuillmontAnvilcrestSolid* solid,
    const double* frame, const char* name) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        const char* op = "assembly_place_solid";
        if (assembly == nullptr) return qa::abi_error("assembly_place_solid: null assembly");
        if (solid == nullptr) return qa::abi_error("assembly_place_solid: null solid");
        if (frame == nullptr) return qa::abi_error("assembly_place_solid: null frame");
        auto given = given_placement_name(name, op);
        if (!given) return tl::unexpected(given.error());
        // The 0 goes with a solid and a null assembly; the export for assemblies passes 1 with the
        // two pointers the other way round. The 12 is a promise made on the host's behalf: no
        // length comes in, so frame must point to twelve doubles.
        auto placed = qa::abi_assembly_place(*assembly->assembly, 0, &solid->solid, nullptr, frame,
                                             12, *given);
        if (!placed) return tl::unexpected(placed.error());
        return placement_name_text(*placed, op);
    });
}

// The child's shared reference is passed on, not its handle. The handle is left as it was and
// still has to be freed by the host.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_assembly_place_assembly(
    QuillmontAnvilcrestAssembly* assembly, QuillmontAnvilcrestAssembly* child, const double* frame,
    const char* name) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        const char* op = "assembly_place_assembly";
        // These checks look for null only, so one handle given as both parent and child goes on to
        // abi_assembly_place.
        if (assembly == nullptr || child == nullptr)
            return qa::abi_error("assembly_place_assembly: null assembly");
        if (frame == nullptr) return qa::abi_error("assembly_place_assembly: null frame");
        auto given = given_placement_name(name, op);
        if (!given) return tl::unexpected(given.error());
        auto placed = qa::abi_assembly_place(*assembly->assembly, 1, nullptr, child->assembly,
                                             frame, 12, *given);
        if (!placed) return tl::unexpected(placed.error());
        return placement_name_text(*placed, op);
    });
}

// Every string is checked and copied before the assembly is touched, so a bad entry late in the
// array cannot leave a half-made link behind.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_assembly_link(
    QuillmontAnvilcrestAssembly* assembly, const char* name, const char* const* placements,
    size_t count) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (assembly == nullptr) return qa::abi_error("assembly_link: null assembly");
        if (name == nullptr) return qa::abi_error("assembly_link: null name");
        if (!quillmont::is_valid_utf8(name))
            return qa::abi_error("assembly_link: name is not UTF-8");
        // A null array is fine with a count of zero. The empty list then goes on to
        // abi_assembly_link, which decides whether a link without placements is accepted.
        if (count > 0 && placements == nullptr)
            return qa::abi_error("assembly_link: null placement array");
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i) {
            // The number in the message counts from zero: for {"a", NULL} it reads "placement 1 is
            // null".
            if (placements[i] == nullptr)
                return qa::abi_error("assembly_link: placement " + std::to_string(i) + " is null");
            if (!quillmont::is_valid_utf8(placements[i]))
                return qa::abi_error("assembly_link: placement " + std::to_string(i) +
                                     " is not UTF-8");
            names.emplace_back(placements[i]);
        }
        auto ok = qa::abi_assembly_link(*assembly->assembly, name, names);
        if (!ok) return tl::unexpected(ok.error());
        return true;
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_assembly_joint(
    QuillmontAnvilcrestAssembly* assembly, const char* name, const char* link_a,
    const char* link_b) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (assembly == nullptr) return qa::abi_error("assembly_joint: null assembly");
        // One loop covers all three strings, so the message does not say which was at fault. Null
        // has to be tested first, since the UTF-8 check reads the text.
        for (const char* text : {name, link_a, link_b}) {
            if (text == nullptr) return qa::abi_error("assembly_joint: null name");
            if (!quillmont::is_valid_utf8(text))
                return qa::abi_error("assembly_joint: name is not UTF-8");
        }
        auto ok = qa::abi_assembly_joint(*assembly->assembly, name, link_a, link_b);
        if (!ok) return tl::unexpected(ok.error());
        return true;
    });
}

// Returns the assembly as STEP text in a new string, or null on failure. The unit code is passed
// through unchecked.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_assembly_step(
    const QuillmontAnvilcrestAssembly* assembly, const char* schema, uint32_t unit) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        if (assembly == nullptr) return qa::abi_error("assembly_step: null assembly");
        if (schema != nullptr && !quillmont::is_valid_utf8(schema))
            return qa::abi_error("assembly_step: schema is not UTF-8");
        std::optional<std::string> s;
        // A null schema leaves the optional empty, which is not the same as passing an empty
        // string; the choice of a default is left to abi_assembly_step.
        if (schema != nullptr) s = schema;
        auto text = qa::abi_assembly_step(assembly->assembly, s, unit);
        if (!text) return tl::unexpected(text.error());
        if (text->find('\0') != std::string::npos)
            return qa::abi_error("assembly_step: the text contains a NUL");
        // The same copy as for placement names: terminator included, and owned by the host, so the
        // text outlives the assembly handle.
        char* out = static_cast<char*>(std::malloc(text->size() + 1));
        if (out == nullptr) throw std::bad_alloc();
        std::memcpy(out, text->c_str(), text->size() + 1);
        return out;
    });
}

// Null is accepted, since deleting a null pointer does nothing. The pointer from the name export
// ends here, while strings returned by the place and step exports stay valid.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_assembly_free(
    QuillmontAnvilcrestAssembly* assembly) {
    // Drops one reference; a last reference releases nested assemblies without recursion.
    delete assembly;
}

}  // extern "C"
