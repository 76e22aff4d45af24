/*
 * Carries shared bodies into and out of the scene's type-erased handle, with both sides counting
 * on the body's own strong count.
 */
#include "quillmont-brep/scene_brep.hpp"

namespace quillmont {

namespace {

void scene_brep_acquire(const void* body) { brep_acquire(static_cast<const TrimmedBrep*>(body)); }

void scene_brep_release(const void* body) noexcept { brep_release(static_cast<const TrimmedBrep*>(body)); }

constexpr SceneBrepType kTrimmedBrepSceneType{&scene_brep_acquire, &scene_brep_release};

}  // namespace

const SceneBrepType* trimmed_brep_scene_type() noexcept { return &kTrimmedBrepSceneType; }

SceneBrep scene_brep_of(const SharedBrep& body) {
    // into_raw empties the copy without a release, so the reference taken by copying goes over to
    // the handle.
    SharedBrep copy = body;
    return SceneBrep(std::move(copy).into_raw(), trimmed_brep_scene_type());
}

SharedBrep shared_brep_of(const SceneBrep& handle) {
    if (handle.body() == nullptr || handle.type() != trimmed_brep_scene_type()) return {};
    return SharedBrep::acquire(static_cast<const TrimmedBrep*>(handle.body()));
}

}  // namespace quillmont
