#pragma once
// The chord tolerance that a detail setting asks for, from the tessellation driver's rules.

#include "quillmont-brep/detail_rules.hpp"

namespace quillmont::extrusion {

using quillmont::tolerance_for_detail;

}  // namespace quillmont::extrusion
