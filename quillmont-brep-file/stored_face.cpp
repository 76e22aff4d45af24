/*
 * Keeps a stored face in a reference-counted heap box behind a scene handle. The provider copies
 * its shared face into a new box on every call, and the reader checks the handle's type by address
 * before casting the box back.
 */
#include "quillmont-brep-file/stored_face.hpp"

#include <atomic>

#include "quillmont-brep/scene_brep.hpp"

namespace quillmont::brep_file {

namespace {

struct StoredFaceBox {
    mutable std::atomic<std::size_t> references{1};
    StoredFaceBody face;
};

void stored_face_acquire(const void* box) {
    static_cast<const StoredFaceBox*>(box)->references.fetch_add(1, std::memory_order_relaxed);
}

void stored_face_release(const void* box) noexcept {
    const auto* b = static_cast<const StoredFaceBox*>(box);
    // fetch_sub returns the count before the decrement, so 1 means the last reference; acq_rel
    // orders the other holders' accesses before the delete.
    if (b->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
}

constexpr SceneBrepType kStoredFaceType{&stored_face_acquire, &stored_face_release};

}  // namespace

BrepSource stored_face_provider(StoredFaceBody face) {
    auto shared = std::make_shared<const StoredFaceBody>(std::move(face));
    return [shared]() -> std::optional<SceneBrep> {
        auto* box = new StoredFaceBox{};
        box->face = *shared;
        return SceneBrep(box, &kStoredFaceType);
    };
}

const StoredFaceBody* stored_face_of(const SceneBrep& handle) {
    if (handle.body() == nullptr || handle.type() != &kStoredFaceType) return nullptr;
    return &static_cast<const StoredFaceBox*>(handle.body())->face;
}

}  // namespace quillmont::brep_file
