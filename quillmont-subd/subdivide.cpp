/*
 * Refines a net of polygons by Catmull-Clark steps with creases, borders and fixed corners, and
 * turns the result into triangles or edge segments. A control net first becomes a working net,
 * without unusable faces and with creases packed into edge keys, and the steps rely on that.
 * Within a step the phases share tables of face points, edges and vertex rings, so they must run
 * in the order given in run. New vertices are laid out as old vertices, then face points, then
 * edge points; faces and creases compute their indices from this layout.
 */
#include "quillmont-subd/subdivide.hpp"

#include <algorithm>
#include <unordered_map>

namespace quillmont::subd {

namespace {

// The smaller index goes into the high half, so both directions of an edge share one key: (3, 7)
// and (7, 3) give 3 << 32 | 7.
std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) {
    const auto lo = std::min(a, b), hi = std::max(a, b);
    return std::uint64_t{lo} << 32 | hi;
}

struct Edge {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t face_count = 0;
    Vec3 face_point_sum;
    bool sharp = false;
};

// What a vertex point needs of the vertex's edges and faces, summed as they are met.
struct VertexRing {
    std::uint32_t edges = 0;
    Vec3 midpoint_sum;
    std::uint32_t sharp = 0;
    // Room for two is enough: with a third sharp edge the vertex stays put and the ends are not
    // read.
    Vec3 sharp_ends[2];
    std::uint32_t faces = 0;
    Vec3 face_point_sum;
};

}  // namespace

// Establishes what a step takes for granted: no empty face, no index out of range and one tag per
// vertex. Vertices are copied unfiltered, so the indices keep their meaning.
SubdNet subd_working_net(const SubdControlNet& net) {
    SubdNet out;
    out.vertices = net.vertices;
    const std::size_t n = net.vertices.size();
    // A tag list of the wrong length is replaced by zeros as a whole, not padded or cut.
    out.vertex_tags =
        net.vertex_tags.size() == n ? net.vertex_tags : std::vector<std::uint8_t>(n, 0);
    out.faces.reserve(net.faces.size());
    for (const auto& face : net.faces) {
        // An empty face would make the face point a division by zero.
        if (face.empty()) continue;
        if (std::any_of(face.begin(), face.end(), [&](std::uint32_t i) { return i >= n; }))
            continue;
        out.faces.push_back(face);
    }
    out.creases.reserve(net.creases.size());
    for (const auto& [a, b] : net.creases)
        if (a < n && b < n) out.creases.insert(edge_key(a, b));
    return out;
}

namespace {

// One step of the subdivision: a point per face, per edge and per old vertex, then four-sided
// faces from each old face's corners.
class SubdivisionStep {
public:
    explicit SubdivisionStep(const SubdNet& net)
        : net_(net),
          v_count_(net.vertices.size()),
          f_count_(net.faces.size()),
          face_points_(f_count_) {
        // The total of corners bounds the number of edges and is exactly the number of new faces.
        for (const auto& face : net.faces) corners_ += face.size();
    }

    SubdNet run() {
        make_face_points();
        gather_edges();
        make_edge_points();
        SubdNet out;
        // For a cube this is 8 + 6 + 12 = 26 vertices.
        out.vertices.reserve(v_count_ + f_count_ + edges_.size());
        // Needs the rings that make_edge_points has summed, and must come first so that old
        // vertices keep their indices.
        move_vertices(out);
        out.vertices.insert(out.vertices.end(), face_points_.begin(), face_points_.end());
        out.vertices.insert(out.vertices.end(), edge_points_.begin(), edge_points_.end());
        out.vertex_tags = net_.vertex_tags;
        // The tags follow the vertex layout: old vertices, then face points, then edge points.
        out.vertex_tags.resize(v_count_ + f_count_, kTagSmooth);
        for (const Edge& e : edges_) out.vertex_tags.push_back(e.sharp ? kTagCrease : kTagSmooth);
        make_faces(out);
        split_creases(out);
        return out;
    }

private:
    void make_face_points() {
        edge_index_.reserve(corners_);
        edges_.reserve(corners_);
        for (std::size_t f = 0; f < f_count_; ++f) {
            const auto& face = net_.faces[f];
            Vec3 sum;
            for (const std::uint32_t i : face) sum += net_.vertices[i];
            face_points_[f] = sum / static_cast<double>(face.size());
        }
    }

    // Each edge once, with the faces beside it and the sum of their points.
    void gather_edges() {
        for (std::size_t f = 0; f < f_count_; ++f) {
            const auto& face = net_.faces[f];
            for (std::size_t i = 0; i < face.size(); ++i) {
                const std::uint32_t a = face[i], b = face[(i + 1) % face.size()];
                // The offered number is the slot the edge would get in edges_; if the key is
                // already known, the stored number stays and the offer is dropped.
                const auto [at, fresh] = edge_index_.try_emplace(
                    edge_key(a, b), static_cast<std::uint32_t>(edges_.size()));
                if (fresh) {
                    Edge e;
                    e.a = std::min(a, b);
                    e.b = std::max(a, b);
                    edges_.push_back(e);
                }
                // Looked up after the push_back, which may move the storage of edges_.
                Edge& e = edges_[at->second];
                ++e.face_count;
                e.face_point_sum += face_points_[f];
            }
        }
    }

    // A sharp edge (a crease, or a border) keeps its midpoint; the vertices' rings are summed
    // on the way.
    void make_edge_points() {
        rings_.resize(v_count_);
        edge_points_.resize(edges_.size());
        for (std::size_t j = 0; j < edges_.size(); ++j) {
            Edge& e = edges_[j];
            // One face beside the edge means a border. An edge with three or more faces is smooth
            // unless it is a crease.
            e.sharp = net_.creases.contains(edge_key(e.a, e.b)) || e.face_count == 1;
            const Vec3& pa = net_.vertices[e.a];
            const Vec3& pb = net_.vertices[e.b];
            // With two faces a smooth edge point is the mean of four points: both ends and both
            // face points.
            edge_points_[j] =
                e.sharp ? (pa + pb) * 0.5 : (pa + pb + e.face_point_sum) / (e.face_count + 2.0);
            for (const std::uint32_t end : {e.a, e.b}) {
                VertexRing& r = rings_[end];
                ++r.edges;
                r.midpoint_sum += (pa + pb) * 0.5;
                if (e.sharp) {
                    // Stores the far end of the edge; from the third sharp edge on, they are just
                    // counted.
                    if (r.sharp < 2) r.sharp_ends[r.sharp] = net_.vertices[e.a != end ? e.a : e.b];
                    ++r.sharp;
                }
            }
        }
        for (std::size_t f = 0; f < f_count_; ++f)
            for (const std::uint32_t i : net_.faces[f]) {
                ++rings_[i].faces;
                rings_[i].face_point_sum += face_points_[f];
            }
    }

    // Corners and vertices where more than two sharp edges meet stay; on a crease a vertex
    // moves along it; elsewhere by its ring.
    void move_vertices(SubdNet& out) const {
        for (std::size_t v = 0; v < v_count_; ++v) {
            // Reads old positions from net_, so vertices moved earlier do not affect later ones.
            const Vec3& p = net_.vertices[v];
            const VertexRing& r = rings_[v];
            // A vertex of no face has no ring to move it by; it stays where it is.
            if (r.sharp > 2 || net_.vertex_tags[v] == kTagCorner || r.edges == 0) {
                out.vertices.push_back(p);
            } else if (r.sharp == 2) {
                // Weights 6/8, 1/8 and 1/8: with p at 0 and the ends at -1 and 3 on a line, the
                // vertex moves to 0.25.
                out.vertices.push_back((p * 6.0 + r.sharp_ends[0] + r.sharp_ends[1]) / 8.0);
            } else {
                // Also taken with a single sharp edge. For a corner (1, 1, 1) of a cube from -1 to
                // 1, n is 3, q is 1/3 and m is 2/3 on each axis; the term in p vanishes and the
                // result is 5/9.
                const double n = r.edges;
                const Vec3 q = r.face_point_sum / std::max(1.0, double(r.faces));
                const Vec3 m = r.midpoint_sum / n;
                out.vertices.push_back((q + m * 2.0 + p * (n - 3.0)) / n);
            }
        }
    }

    // at throws for an unknown edge, so a and b must be neighbours in a face that gather_edges has
    // walked.
    std::uint32_t edge_point(std::uint32_t a, std::uint32_t b) const {
        return static_cast<std::uint32_t>(v_count_ + f_count_ + edge_index_.at(edge_key(a, b)));
    }

    void make_faces(SubdNet& out) const {
        out.faces.reserve(corners_);
        for (std::size_t f = 0; f < f_count_; ++f) {
            const auto& face = net_.faces[f];
            const std::size_t m = face.size();
            const auto centre = static_cast<std::uint32_t>(v_count_ + f);
            for (std::size_t i = 0; i < m; ++i) {
                const std::uint32_t c = face[i];
                const std::uint32_t next = face[(i + 1) % m];
                // Adding m before subtracting keeps the unsigned value from wrapping: for i = 0
                // and m = 4 it gives 3.
                const std::uint32_t prev = face[(i + m - 1) % m];
                // Corner, edge point after it, centre, edge point before it: this order keeps the
                // winding of the old face. A face of five corners yields five quads.
                out.faces.push_back({c, edge_point(c, next), centre, edge_point(prev, c)});
            }
        }
    }

    // A crease goes on as the two halves through its edge point.
    void split_creases(SubdNet& out) const {
        for (const std::uint64_t key : net_.creases) {
            const auto found = edge_index_.find(key);
            // A crease along no face edge has no edge point and ends here.
            if (found == edge_index_.end()) continue;
            const auto j = static_cast<std::uint32_t>(v_count_ + f_count_ + found->second);
            const auto a = static_cast<std::uint32_t>(key >> 32);
            const auto b = static_cast<std::uint32_t>(key);
            // Old vertices keep their indices, so a and b are still right in the new net. Borders
            // need no entry: their halves again have one face and are found sharp by the next
            // step.
            out.creases.insert(edge_key(a, j));
            out.creases.insert(edge_key(j, b));
        }
    }

    const SubdNet& net_;
    const std::size_t v_count_;
    // Must stay declared ahead of face_points_, which takes its size from it during construction.
    const std::size_t f_count_;
    std::size_t corners_ = 0;
    std::vector<Vec3> face_points_;
    std::vector<Edge> edges_;
    std::unordered_map<std::uint64_t, std::uint32_t> edge_index_;
    std::vector<VertexRing> rings_;
    std::vector<Vec3> edge_points_;
};

}  // namespace

// Expects a net that meets the rules of subd_working_net; nothing is checked again here.
SubdNet subdivide_subd(const SubdNet& net) {
    return SubdivisionStep(net).run();
}

SubdNet refine_subd(const SubdControlNet& control, std::uint32_t levels) {
    SubdNet net = subd_working_net(control);
    for (std::uint32_t k = 0; k < std::min(levels, kMaxSubdLevels); ++k) {
        // Counts the faces the coming step would make, one per corner: 24 for a cube, then 96.
        // Past the limit the net stays at the level reached, so the caller may get fewer levels
        // than asked for.
        std::size_t next = 0;
        for (const auto& face : net.faces) next += face.size();
        if (next > kMaxRefinedFaces) break;
        net = subdivide_subd(net);
    }
    return net;
}

// Splits each face into a fan around its first corner: a quad gives two triangles, and a face with
// fewer than three corners gives none.
Mesh mesh_subd(const SubdControlNet& control, std::uint32_t levels) {
    SubdNet net = refine_subd(control, levels);
    Mesh mesh;
    for (const auto& face : net.faces)
        for (std::size_t k = 1; k + 1 < face.size(); ++k)
            mesh.indices.insert(mesh.indices.end(), {face[0], face[k], face[k + 1]});
    // The positions are moved out of the net, and must be in place before the normals are
    // computed.
    mesh.positions = std::move(net.vertices);
    mesh_compute_normals(mesh);
    return mesh;
}

namespace {

// Lists edges in the order first met, each in the direction of that first meeting; the shared key
// drops the reverse direction from a neighbouring face.
template <class Faces>
std::vector<std::pair<std::uint32_t, std::uint32_t>> distinct_edges(const Faces& faces) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    std::unordered_set<std::uint64_t> seen;
    for (const auto& face : faces)
        for (std::size_t i = 0; i < face.size(); ++i) {
            const std::uint32_t a = face[i], b = face[(i + 1) % face.size()];
            if (seen.insert(edge_key(a, b)).second) out.emplace_back(a, b);
        }
    return out;
}

}  // namespace

// Works on the control faces as given, including those that subd_working_net would drop.
std::vector<std::pair<std::uint32_t, std::uint32_t>> subd_control_edges(const SubdControlNet& net) {
    return distinct_edges(net.faces);
}

std::vector<std::vector<Vec3>> subd_refined_edges(const SubdControlNet& control,
                                                  std::uint32_t levels) {
    const SubdNet net = refine_subd(control, levels);
    std::vector<std::vector<Vec3>> out;
    for (const auto& [a, b] : distinct_edges(net.faces))
        out.push_back({net.vertices[a], net.vertices[b]});
    return out;
}

}  // namespace quillmont::subd
