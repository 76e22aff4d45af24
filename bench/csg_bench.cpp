// Mesh-level booleans: two tessellated spheres, and a cube minus a grid of cylinders, at about
// 1k, 10k and 100k triangles per operand. Each operand is written as binary STL beside a
// cases.txt list into $QUILLMONT_CSG_BENCH_DIR (default /tmp/quillmont-csg-bench); when
// $QUILLMONT_MANIFOLD_MODULES names a node_modules folder holding manifold-3d, the run ends by
// timing Manifold on the same files (bench/csg_manifold.mjs) and printing both side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quillmont-csg/bsp.hpp"
#include "quillmont-csg/primitives.hpp"

// posix_spawnp takes the child's environment as an explicit argument; passing this one lets node
// inherit ours.
extern char** environ;

namespace {

using namespace quillmont;       // NOLINT: a benchmark program of its own
using namespace quillmont::csg;  // NOLINT

// One operation with both operands. For a difference, b is taken away from a. The name must hold
// no spaces: it is a space-separated field in cases.txt and the key that joins the two result sets
// at the end.
struct BenchCase {
    std::string name;
    CsgOp op;
    Mesh a;
    Mesh b;
};

// The result goes into the sphere case names and is the second field of each cases.txt line, so
// changing a word here changes what the node script reads.
const char* op_name(CsgOp op) {
    switch (op) {
        case CsgOp::Union:
            return "union";
        case CsgOp::Intersection:
            return "intersection";
        case CsgOp::Difference:
            return "difference";
    }
    // Reached only if op holds a value outside the three enumerators.
    return "?";
}

// Disjoint cylinders through the unit cube, g by g, each of s segments (4 s triangles).
Mesh cylinder_grid(int g, std::uint64_t s) {
    Mesh all;
    const double pitch = 1.0 / g;
    for (int i = 0; i < g; ++i) {
        for (int j = 0; j < g; ++j) {
            // Each axis runs through the centre of its grid square. Starting at z = -0.25 with
            // length 1.5 it ends at 1.25, so both end caps lie clear of the cube faces at z = 0
            // and 1. A radius of 0.3 pitch leaves a gap of 0.4 pitch between neighbours.
            const CsgPlacement axis =
                csg_placement_from_axis({(i + 0.5) * pitch, (j + 0.5) * pitch, -0.25}, {0, 0, 1});
            mesh_append(all, *csg_cylinder(axis, 1.5, 0.3 * pitch, s));
        }
    }
    return all;
}

// Gives 12 * cells² triangles: 9 cells make 972, 29 make 10092 and 91 make 99372.
Mesh fine_cube(int cells) {
    // The cube's faces split into cells x cells quads, so that both operands have a size.
    Mesh m;
    const double h = 1.0 / cells;
    const auto face = [&](auto point) {
        for (int i = 0; i < cells; ++i) {
            for (int j = 0; j < cells; ++j) {
                // A cell's (i + 1) * h is the same product as the next cell's i * h, so neighbours
                // within a face share bit-identical corners.
                const Vec3 p = point(i * h, j * h), q = point((i + 1) * h, j * h),
                           r = point((i + 1) * h, (j + 1) * h), s = point(i * h, (j + 1) * h);
                mesh_push_facet(m, p, q, r);
                mesh_push_facet(m, p, r, s);
            }
        }
    };
    // The order of u and v in each lambda sets the winding. Here u runs along y and v along x, so
    // the facet normal is -z, out of the cube; the top face below swaps them to get +z. Swapping u
    // and v in one face would turn it inside out.
    face([](double u, double v) { return Vec3{v, u, 0}; });
    face([](double u, double v) { return Vec3{u, v, 1}; });
    face([](double u, double v) { return Vec3{u, 0, v}; });
    face([](double u, double v) { return Vec3{v, 1, u}; });
    face([](double u, double v) { return Vec3{0, v, u}; });
    face([](double u, double v) { return Vec3{1, u, v}; });
    return m;
}

// Built on the first call and shared from then on. The reference is mutable because main replaces
// the operands with their rounded forms before any benchmark reads them.
std::vector<BenchCase>& cases() {
    static std::vector<BenchCase> all = [] {
        std::vector<BenchCase> c;
        // n segments make about n² sphere triangles.
        for (const auto& [label, n] : {std::pair{"1k", 32}, {"10k", 100}, {"100k", 316}}) {
            const Mesh a = *csg_sphere({0, 0, 0}, 1.0, n);
            const Mesh b = *csg_sphere({0.6, 0.3, 0.2}, 1.0, n);
            for (const CsgOp op : {CsgOp::Union, CsgOp::Intersection, CsgOp::Difference}) {
                c.push_back({std::string("spheres_") + label + "_" + op_name(op), op, a, b});
            }
        }
        struct Grid {
            const char* label;
            int cells;
            int g;
            std::uint64_t s;
        };
        // Cells and grid are paired to give operands of like size: g² cylinders of 4 s triangles
        // are 1024, 10000 and 102400, against the cube's 972, 10092 and 99372.
        for (const Grid& grid :
             {Grid{"1k", 9, 4, 16}, Grid{"10k", 29, 10, 25}, Grid{"100k", 91, 20, 64}}) {
            c.push_back({std::string("cube_minus_cylinders_") + grid.label, CsgOp::Difference,
                         fine_cube(grid.cells), cylinder_grid(grid.g, grid.s)});
        }
        return c;
    }();
    return all;
}

// Binary STL: an 80-byte header, a 32-bit count, then 50 bytes per triangle, so 1024 triangles
// take 84 + 51200 = 51284 bytes.
void write_stl(const std::filesystem::path& path, const Mesh& m) {
    std::ofstream out(path, std::ios::binary);
    // The initializer zero-fills the rest of the array, so all 80 bytes written are defined.
    char header[80] = "quillmont csg_bench operand";
    out.write(header, 80);
    const auto count = static_cast<std::uint32_t>(m.indices.size() / 3);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (std::uint32_t t = 0; t < count; ++t) {
        const auto tri = mesh_triangle(m, t);
        const Vec3 n = normalize_or(cross(tri[1] - tri[0], tri[2] - tri[0]));
        // The normal fills slots 0 to 2; corner k starts at 3 + 3k, so the last corner ends at
        // slot 11.
        float f[12] = {float(n.x), float(n.y), float(n.z)};
        for (int k = 0; k < 3; ++k) {
            f[3 + 3 * k] = float(tri[k].x);
            f[4 + 3 * k] = float(tri[k].y);
            f[5 + 3 * k] = float(tri[k].z);
        }
        out.write(reinterpret_cast<const char*>(f), sizeof f);
        const std::uint16_t attr = 0;
        out.write(reinterpret_cast<const char*>(&attr), 2);
    }
}

// Our operands are the float-rounded STL meshes too, so both sides combine the same input.
Mesh read_back(const Mesh& m) {
    Mesh r;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto tri = mesh_triangle(m, t);
        Vec3 q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = {double(float(tri[k].x)), double(float(tri[k].y)), double(float(tri[k].z))};
        mesh_push_facet(r, q[0], q[1], q[2]);
    }
    return r;
}

// Mean milliseconds by case name, filled by BM_Boolean and read by main for the table.
std::map<std::string, double> our_ms;

void BM_Boolean(benchmark::State& state, std::size_t index) {
    const BenchCase& c = cases()[index];
    std::size_t triangles = 0;
    double total_ms = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The timed span covers converting both meshes to polygons and turning the result back
        // into a mesh, not just the boolean.
        const Mesh out = csg_rings(csg_boolean(mesh_to_polygons(c.a), mesh_to_polygons(c.b), c.op));
        total_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ++runs;
        triangles = out.indices.size() / 3;
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["tri_a"] = double(c.a.indices.size() / 3);
    state.counters["tri_b"] = double(c.b.indices.size() / 3);
    state.counters["tri_out"] = double(triangles);
    // The library may call this function several times with growing iteration counts; each call
    // overwrites the entry, so the last one stands.
    our_ms[c.name] = total_ms / double(runs);
}

// Returns 0 on success, the spawn error number if node could not be started, node's own exit code,
// or 1 if a signal ended it.
int run_manifold(const std::filesystem::path& dir, const char* modules) {
    const std::string script = std::string(QUILLMONT_BENCH_SOURCE_DIR) + "/csg_manifold.mjs";
    const std::string out_file = (dir / "manifold.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the file as descriptor 1 in the child only, so the script's standard output becomes
    // manifold.txt while ours is untouched.
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string d = dir.string();
    std::vector<char*> argv{const_cast<char*>("node"), const_cast<char*>(script.c_str()), d.data(),
                            const_cast<char*>(modules), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return rc;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir_env = std::getenv("QUILLMONT_CSG_BENCH_DIR");
    const std::filesystem::path dir = dir_env ? dir_env : "/tmp/quillmont-csg-bench";
    std::filesystem::create_directories(dir);
    std::ofstream list(dir / "cases.txt");
    for (BenchCase& c : cases()) {
        // Must come before both write_stl and the benchmark runs, or the two sides would combine
        // different coordinates.
        c.a = read_back(c.a);
        c.b = read_back(c.b);
        const std::string fa = c.name + "_a.stl";
        const std::string fb = c.name + "_b.stl";
        write_stl(dir / fa, c.a);
        write_stl(dir / fb, c.b);
        list << c.name << ' ' << op_name(c.op) << ' ' << fa << ' ' << fb << '\n';
    }
    // Flushes the list to disk before the node script, started later, needs it.
    list.close();
    for (std::size_t i = 0; i < cases().size(); ++i) {
        benchmark::RegisterBenchmark(("csg_boolean/" + cases()[i].name).c_str(), BM_Boolean, i)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char* modules = std::getenv("QUILLMONT_MANIFOLD_MODULES");
    // An empty variable counts as unset. The run still succeeds, since our own timings are already
    // printed.
    if (!modules || !*modules) {
        std::printf(
            "Manifold: set QUILLMONT_MANIFOLD_MODULES to a node_modules folder holding "
            "manifold-3d\n");
        return 0;
    }
    if (run_manifold(dir, modules) != 0) {
        std::printf("Manifold: node csg_manifold.mjs failed\n");
        return 1;
    }
    std::ifstream in(dir / "manifold.txt");
    std::printf("\n%-36s %12s %12s %8s %10s\n", "case", "ours ms", "Manifold ms", "ratio",
                "Mf tri");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double ms = 0.0;
        std::size_t tri = 0;
        fields >> name >> ms >> tri;
        const auto ours = our_ms.find(name);
        // Drops lines whose first word is not a case we timed, such as one left out by a benchmark
        // filter.
        if (ours == our_ms.end()) continue;
        // The ratio is our time over Manifold's: 30 ms against 10 ms prints 3.0, so above 1 means
        // Manifold was faster. The last column is the triangle count from its output.
        std::printf("%-36s %12.3f %12.3f %8.1f %10zu\n", name.c_str(), ours->second, ms,
                    ours->second / ms, tri);
    }
    return 0;
}
