#pragma once
// The document behind a QuillmontDocument handle: the converted scene and everything the C
// interface derives from it and must keep alive while the host looks at it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmont-capi/frame.hpp"
#include "quillmont-lod/simplifier.hpp"
#include "quillmont/collision.hpp"
#include "quillmont/scene/gpu_pack.hpp"
#include "quillmont/scene/block_list.hpp"
#include "quillmont/scene/gpu_surface.hpp"
#include "quillmont/scene/converted.hpp"
#include "quillmont/scene/once_cell.hpp"
#include "quillmont/scene/scene.hpp"
#include "quillmont.h"

namespace quillmont::capi {

// Once-cells per node, made as the host first asks for them.
template <class T>
using CellList = BlockList<OnceCell<T>>;

struct AttributeTexts {
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> values;  // none for numbers and booleans
};

struct Mesh32 {
    Mesh32() = default;
    Mesh32(Mesh32&&) = default;
    Mesh32& operator=(Mesh32&&) = default;

    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<float> colors;
    // The indices handed out, fixed once made. The numbers are those of the 64-bit mesh, so
    // they are read from its own list while the source keeps it (`lent`); quillmont_forget_meshes
    // moves that list into `own_indices` first, and the buffer stays where it is.
    std::span<const std::uint32_t> indices;
    std::vector<std::uint32_t> own_indices;
    bool lent = false;
};

// Polylines packed for the host: 3 f32 per point, a point count per polyline, and 4 f32 of
// colour per polyline or none at all.
struct PackedLines {
    std::vector<float> points;
    std::vector<std::uint32_t> counts;
    std::vector<float> colors;
};

// Rational cubic segments packed for the host: 12 numbers of poles and 4 weights per segment.
template <class Real>
struct PackedBeziers {
    std::vector<Real> points;
    std::vector<Real> weights;
};

// A collision shape at one budget, with its hull vertices in f32 for the host.
struct CollisionShape {
    CollisionProxy proxy;
    std::vector<float> hull_points;
};

// One node's collision shapes, one per budget asked for: a hull handed to one thread stays
// while another thread asks with another budget.
struct CollisionEntry {
    std::mutex mutex;
    std::map<std::uint32_t, CollisionShape> by_budget;
};

// Many readers at a time or one forget alone. A waiting forget holds new readers back, so a
// steady stream of readers cannot keep it out for ever.
class SourceGate {
public:
    void enter_reader() const;
    void leave_reader() const;
    void begin_forget() const;
    void end_forget() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::uint64_t readers_ = 0;
    mutable std::uint64_t forgets_waiting_ = 0;
    mutable bool forgetting_ = false;
};

struct Document {
    Scene scene;
    // Passed by every export that reads the scene source, for the whole call (SourceUse), and
    // closed by quillmont_forget_meshes: the source then drops nothing that a call on another
    // thread is still reading or copying.
    mutable SourceGate source_gate;
    CellList<std::string> name_texts;
    CellList<std::string> kind_texts;
    CellList<std::string> id_texts;
    CellList<AttributeTexts> attribute_texts;
    CellList<std::string> diagnostic_texts;
    CellList<std::optional<std::string>> generator_texts;
    CellList<std::string> link_name_texts;
    CellList<std::string> joint_name_texts;
    OnceCell<std::string> schema_text;
    OnceCell<std::string> schema_read_text;
    std::optional<std::string> source_name;
    // The 32-bit copy per node; the nodes whose source mesh is one object share one copy,
    // found by that mesh's address until the source meshes are forgotten (an address may be
    // reused then).
    CellList<std::shared_ptr<Mesh32>> mesh32_cache;
    std::mutex mesh32_mutex;
    std::unordered_map<const Mesh*, std::shared_ptr<Mesh32>> mesh32_by_source;
    std::vector<ScenePlacement> placements;
    std::vector<std::uint8_t> instanced_flags;
    CellList<std::vector<lod::LodLevel>> lod_cache;
    Convention convention;
    std::atomic<std::uint64_t> realized{0};
    std::atomic<std::uint64_t> realize_total{0};
    // The list the last count made, pointing into every text ever handed out (kept until
    // close, so a count on one thread frees nothing that another thread still reads).
    std::mutex geometry_diagnostic_mutex;
    std::vector<const char*> geometry_diagnostic_texts;
    std::unordered_set<std::string> geometry_diagnostic_kept;
    std::atomic<std::uint8_t> cancel{0};
    // The last text of the SVG text exports per calling thread; a new text replaces (and
    // frees) only the text that the same thread was handed before.
    std::mutex svg_text_mutex;
    std::unordered_map<std::thread::id, std::unique_ptr<std::string>> svg_texts;
    // Lines, surfaces, bounds and collision shapes, per resolved node, kept until close.
    CellList<PackedLines> edge_lines;
    CellList<PackedLines> curve_lines;
    CellList<PackedLines> isocurve_lines;
    CellList<PackedLines> surface_edge_lines;
    CellList<PackedLines> surface_isocurve_lines;
    CellList<PackedBeziers<float>> edge_beziers32;
    CellList<PackedBeziers<float>> curve_beziers32;
    CellList<PackedBeziers<float>> isocurve_beziers32;
    CellList<PackedBeziers<double>> edge_beziers64;
    CellList<PackedBeziers<double>> curve_beziers64;
    CellList<PackedBeziers<double>> isocurve_beziers64;
    CellList<GpuPack> surface_cache;
    CellList<Mesh32> proxy_mesh_cache;
    CellList<std::optional<std::vector<SurfaceRecord>>> surface_record_cache;
    BlockList<CollisionEntry> collision_cache;

    Document(Scene scene, const Convention& convention, std::optional<std::string> source_name);
};

// The document's source gate passed as a reader for one export call. A call made inside
// another on the same thread enters nothing more: a waiting forget would otherwise stop it.
class SourceUse {
public:
    explicit SourceUse(const Document& document);
    ~SourceUse();
    SourceUse(const SourceUse&) = delete;
    SourceUse& operator=(const SourceUse&) = delete;

private:
    const Document* document_;
};

// Takes the scene; a source name holding a NUL byte is dropped.
std::unique_ptr<Document> document_new(Scene scene, const Convention& convention,
                                       std::optional<std::string> source_name);

// The text up to its first NUL byte.
std::string c_text(std::string_view text);

// The node whose geometry a node shows: itself when it has geometry, else its instance target
// when that has geometry (one level); none otherwise.
std::optional<std::uint64_t> resolve_geometry_node(const Document& document, std::uint64_t node);

// The f32 copy of a mesh, and the view of it that the mesh exports hand out. The copy owns its
// indices; mesh32_of_source lends them from the source mesh, which must outlive the copy or
// hand the list over (keep_lent_indices).
Mesh32 mesh_to_f32(const Mesh& mesh);
Mesh32 mesh32_of_source(const Mesh& mesh);
// Moves the index lists that the 32-bit meshes read from the source into them, ahead of the
// source's forget_all, and forgets which copy belongs to which source mesh.
void keep_lent_indices(Document& document);
MeshView mesh32_view(const Mesh32& mesh);

// The document behind the handle when it holds the node; else null, with "no scene given" or
// "no node 9: the scene has 4" as the calling thread's last error.
Document* document_with_node(QuillmontDocument* handle, std::uint32_t node);

inline Document* doc_of(QuillmontDocument* handle) { return reinterpret_cast<Document*>(handle); }
inline const Document* doc_of(const QuillmontDocument* handle) {
    return reinterpret_cast<const Document*>(handle);
}

}  // namespace quillmont::capi
