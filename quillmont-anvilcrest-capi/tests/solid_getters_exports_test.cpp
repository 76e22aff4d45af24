// Every export that reads a solid answers a NULL solid alike: its failure value and
// "<name>: null solid", also after a call that left no message.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "quillmont_anvilcrest.h"

namespace {

// Each row pairs an export's name with a lambda that calls it on nullptr and compares the answer
// with that export's own failure value. The name is also the expected message prefix, so a row's
// text must match what the export writes: "edge" expects "edge: null solid".
TEST(SolidGettersExports, ANullSolidFailsWithTheGettersName) {
    // Shared by the rows that need somewhere to write. The bounds rows split it into out and out +
    // 3; nothing reads the values back.
    double out[12] = {};
    const double reference[8] = {0, 0, 0, 0, 0, 0, 1, 1};
    const double direction[3] = {0, 0, 1};
    // These three stay uninitialised because no row reads them; they only give the calls a valid
    // address, so the solid is the one null argument.
    QuillmontAnvilcrestManifold census;
    QuillmontAnvilcrestEdge edge;
    QuillmontAnvilcrestCurve curve;
    // Each call answers whether it returned its failure value.
    const struct {
        const char* name;
        // Storing the call instead of its result delays it until the loop has reset the error
        // message.
        std::function<bool()> failed;
    } getters[] = {
        {"lump_count", [] { return quillmont_anvilcrest_lump_count(nullptr) == 0; }},
        {"face_count", [] { return quillmont_anvilcrest_face_count(nullptr) == 0; }},
        {"face_frame", [&] { return !quillmont_anvilcrest_face_frame(nullptr, 0, out); }},
        {"face_kind", [] { return quillmont_anvilcrest_face_kind(nullptr, 0) == nullptr; }},
        {"face_ref", [&] { return !quillmont_anvilcrest_face_ref(nullptr, 0, out); }},
        {"find_face",
         [&] {
             // The failure value here is 0xFFFFFFFE, one below the 0xFFFFFFFF that select_face and
             // the edge checks below return, so the two must not be swapped.
             return quillmont_anvilcrest_find_face(nullptr, reference, 0xFFFFFFFFu, 1e-3) ==
                    0xFFFFFFFEu;
         }},
        {"select_face",
         [&] { return quillmont_anvilcrest_select_face(nullptr, 2, direction, 0) == 0xFFFFFFFFu; }},
        {"manifold", [&] { return !quillmont_anvilcrest_manifold(nullptr, &census); }},
        {"solid_name", [] { return quillmont_anvilcrest_solid_name(nullptr) == nullptr; }},
        {"colour", [&] { return !quillmont_anvilcrest_colour(nullptr, -1, out); }},
        {"bounds", [&] { return !quillmont_anvilcrest_bounds(nullptr, 1e-3, out, out + 3); }},
        {"bounds64", [&] { return !quillmont_anvilcrest_bounds64(nullptr, 1e-3, out, out + 3); }},
        {"edge_count", [] { return quillmont_anvilcrest_edge_count(nullptr) == 0; }},
        {"edge", [&] { return !quillmont_anvilcrest_edge(nullptr, 0, &edge); }},
        {"edge_curve", [&] { return !quillmont_anvilcrest_edge_curve(nullptr, 0, &curve); }},
        {"edge_colour", [&] { return !quillmont_anvilcrest_edge_colour(nullptr, 0, out); }},
        {"mesh", [] { return quillmont_anvilcrest_mesh(nullptr, 1e-3).positions == nullptr; }},
        {"mesh64", [] { return quillmont_anvilcrest_mesh64(nullptr, 1e-3).positions == nullptr; }},
        {"mesh_face_triangles",
         [] { return quillmont_anvilcrest_mesh_face_triangles(nullptr, 1e-3).counts == nullptr; }},
        {"edge_polylines",
         [] { return quillmont_anvilcrest_edge_polylines(nullptr, 1e-3).points == nullptr; }},
        {"edge_polyline_colours",
         [] {
             // An export that returns a struct has no single failure value, so a null data pointer
             // stands for failure.
             return quillmont_anvilcrest_edge_polyline_colours(nullptr, 1e-3).colours == nullptr;
         }},
        {"leaked_edges",
         [] { return quillmont_anvilcrest_leaked_edges(nullptr, 1e-3) == 0xFFFFFFFFu; }},
        {"unpaired_edges",
         [] { return quillmont_anvilcrest_unpaired_edges(nullptr, 1e-3) == 0xFFFFFFFFu; }},
    };
    for (const auto& g : getters) {
        // A success in between, so that a getter that sets nothing shows as an empty message.
        quillmont_anvilcrest_solid_free(quillmont_anvilcrest_cuboid(1, 1, 1));
        // Stops the test if a message survives the successful calls, since the check below could
        // then be reading an older one.
        ASSERT_EQ(quillmont_anvilcrest_last_error(), nullptr);
        EXPECT_TRUE(g.failed()) << g.name;
        const char* e = quillmont_anvilcrest_last_error();
        // Building a std::string from a null pointer is undefined, so a missing message becomes
        // "(none)" and shows up as a plain mismatch.
        EXPECT_EQ(e == nullptr ? std::string("(none)") : std::string(e),
                  std::string(g.name) + ": null solid");
    }
}

}  // namespace
