// libFuzzer target: the fuzz input read as a short program of modelling calls through the
// modelling library's C interface. Each step takes one byte for the call and a few more for its
// numbers; solids live on a small stack. Sizes come from a fixed table, so that the calls meet
// each other (coincident faces, tangent and shared edges, equal operands) far more often than
// random doubles would, plus the extreme values a host may pass (tiny, huge, zero). Every
// result is checked as a host would: a solid that claims to be closed must mesh with in-range
// indices and write as BRep text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillmont_anvilcrest.h"

namespace {

class Program {
public:
    Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    // A length: mostly from the table of meeting sizes, now and then an extreme.
    double length() {
        static constexpr double kLengths[] = {1.0, 2.0, 0.5, 0.3, 1.5, 3.0, 10.0, 0.25,
                                              1e-6, 1e6, 0.0, -1.0, 1e-300, 1e308, 4.0, 0.8};
        return kLengths[byte() % 16];
    }
    double offset() {
        static constexpr double kOffsets[] = {0.0, 0.5, 1.0, -1.0, 0.25, 2.0, -0.5, 0.2};
        return kOffsets[byte() % 8];
    }
    double tolerance() {
        static constexpr double kTolerances[] = {1e-3, 1e-4, 1e-2, 1e-6};
        return kTolerances[byte() % 4];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void check_solid(QuillmontAnvilcrestSolid* solid, double tolerance) {
    QuillmontAnvilcrestManifold census{};
    if (!quillmont_anvilcrest_manifold(solid, &census)) return;
    const QuillmontAnvilcrestMesh mesh = quillmont_anvilcrest_mesh(solid, tolerance);
    for (std::uint32_t i = 0; i < mesh.index_count; ++i) {
        if (mesh.indices[i] >= mesh.vertex_count) __builtin_trap();
    }
    for (std::uint32_t i = 0; i < 3 * mesh.vertex_count; ++i) {
        if (!std::isfinite(mesh.positions[i])) __builtin_trap();
    }
    const QuillmontAnvilcrestSolid* one[] = {solid};
    if (char* text = quillmont_anvilcrest_brep_text(one, 1)) quillmont_anvilcrest_string_free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Program program(data, size);
    std::vector<QuillmontAnvilcrestSolid*> stack;
    const auto push = [&](QuillmontAnvilcrestSolid* solid) {
        if (solid != nullptr) stack.push_back(solid);
    };
    // A few steps only: each boolean meshes both operands, and the point is how calls meet,
    // not long chains.
    for (int step = 0; step < 6 && !program.done(); ++step) {
        const std::uint8_t call = program.byte();
        const double tol = program.tolerance();
        switch (call % 12) {
            case 0: {
                const double x = program.length(), y = program.length(), z = program.length();
                push(quillmont_anvilcrest_cuboid(x, y, z));
                break;
            }
            case 1: {
                const double r = program.length(), h = program.length();
                push(quillmont_anvilcrest_cylinder(r, h));
                break;
            }
            case 2:
                push(quillmont_anvilcrest_sphere(program.length()));
                break;
            case 3: {
                const double r = program.length(), h = program.length();
                push(quillmont_anvilcrest_cone(r, h));
                break;
            }
            case 4: {
                const double major = program.length(), minor = program.length();
                push(quillmont_anvilcrest_torus(major, minor));
                break;
            }
            case 5:
                if (!stack.empty()) {
                    const double dx = program.offset(), dy = program.offset(),
                                 dz = program.offset();
                    push(quillmont_anvilcrest_translate(stack.back(), dx, dy, dz));
                }
                break;
            case 6:
            case 7:
            case 8:
                if (stack.size() >= 2) {
                    const QuillmontAnvilcrestSolid* a = stack[stack.size() - 2];
                    const QuillmontAnvilcrestSolid* b = stack.back();
                    QuillmontAnvilcrestSolid* out =
                        call % 12 == 6   ? quillmont_anvilcrest_join(a, b, tol, nullptr, nullptr)
                        : call % 12 == 7 ? quillmont_anvilcrest_cut(a, b, tol, nullptr, nullptr)
                                         : quillmont_anvilcrest_common(a, b, tol, nullptr, nullptr);
                    push(out);
                }
                break;
            case 9:
                if (!stack.empty()) {
                    const std::uint32_t edges[] = {program.byte(), program.byte()};
                    push(quillmont_anvilcrest_fillet(stack.back(), edges, 1 + program.byte() % 2,
                                                     program.length(), tol, nullptr, nullptr));
                }
                break;
            case 10:
                if (!stack.empty()) {
                    const std::uint32_t faces[] = {program.byte()};
                    push(quillmont_anvilcrest_shell(stack.back(), program.length(), faces,
                                                    program.byte() % 2, tol, nullptr, nullptr));
                }
                break;
            default:
                if (!stack.empty()) push(quillmont_anvilcrest_scaled(stack.back(), program.length()));
                break;
        }
    }
    for (QuillmontAnvilcrestSolid* solid : stack) {
        check_solid(solid, 1e-2);
        quillmont_anvilcrest_solid_free(solid);
    }
    return 0;
}
