#pragma once
// The document behind a QuillmontDocument handle: the converted scene and everything the C
// interface derives from it and must keep alive while the host looks at it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-lod/simplifier.hpp"
#include "quillmont/scene/converted.hpp"
#include "quillmont/scene/once_cell.hpp"
#include "quillmont/scene/scene.hpp"
#include "quillmont.h"

namespace quillmont::capi {

// A fixed number of once-cells, made when the document is.
template <class T>
class CellList {
public:
    explicit CellList(std::size_t n) : cells_(std::make_unique<OnceCell<T>[]>(n)), size_(n) {}
    std::size_t size() const { return size_; }
    OnceCell<T>& operator[](std::size_t i) { return cells_[i]; }

private:
    std::unique_ptr<OnceCell<T>[]> cells_;
    std::size_t size_;
};

struct AttributeTexts {
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> values;  // none for numbers and booleans
};

struct Mesh32 {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<float> colors;
    std::vector<std::uint32_t> indices;
};

struct Document {
    Scene scene;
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
    CellList<Mesh32> mesh32_cache;
    std::vector<ScenePlacement> placements;
    std::vector<std::uint8_t> instanced_flags;
    CellList<std::vector<lod::LodLevel>> lod_cache;
    Convention convention;
    std::atomic<std::uint64_t> realized{0};
    std::atomic<std::uint64_t> realize_total{0};
    std::mutex geometry_diagnostic_mutex;
    std::vector<std::string> geometry_diagnostic_texts;
    std::atomic<std::uint8_t> cancel{0};

    Document(Scene scene, const Convention& convention, std::optional<std::string> source_name);
};

// Takes the scene; a source name holding a NUL byte is dropped.
std::unique_ptr<Document> document_new(Scene scene, const Convention& convention,
                                       std::optional<std::string> source_name);

// The text up to its first NUL byte.
std::string c_text(std::string_view text);

// The node whose geometry a node shows: itself when it has geometry, else its instance target
// when that has geometry (one level); none otherwise.
std::optional<std::uint64_t> resolve_geometry_node(const Document& document, std::uint64_t node);

// The document behind the handle when it holds the node; else null, with "no scene given" or
// "no node 9: the scene has 4" as the calling thread's last error.
Document* document_with_node(QuillmontDocument* handle, std::uint32_t node);

inline Document* doc_of(QuillmontDocument* handle) { return reinterpret_cast<Document*>(handle); }
inline const Document* doc_of(const QuillmontDocument* handle) {
    return reinterpret_cast<const Document*>(handle);
}

}  // namespace quillmont::capi

namespace qc = quillmont::capi;
