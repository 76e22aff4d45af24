#pragma once
// The handle a node shown by a stored triangulation gives a save. It is the writer's own type:
// the reader makes such handles, and only the BRep text writer looks inside them.

#include <cstddef>
#include <memory>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep/shared_brep.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::brep_file {

// A top-most face that its node shows by the file's stored triangulation, as the node hands it
// to a save: the body its surface and wires give, in the face's own frame, the node's
// placement, and the triangulation in the document. Only the BRep text writer takes such a
// handle; to every other user of the scene the node holds a mesh and no body.
struct StoredFaceBody {
    SharedBrep body;
    Transform placement;
    std::shared_ptr<const BrepDocument> document;
    std::size_t triangulation = 0;
};
BrepSource stored_face_provider(StoredFaceBody face);
// The stored face behind a handle, valid while the handle lives; null for other handles.
const StoredFaceBody* stored_face_of(const SceneBrep& handle);

}  // namespace quillmont::brep_file
