#pragma once
// The sweep path handle, shared by the path exports that draw it and the sweeps that follow it.

#include "quillmont-anvilcrest-abi/path.hpp"
#include "quillmont_anvilcrest.h"

struct QuillmontAnvilcrestSweepPath {
    quillmont::anvilcrest::SweepPath path;
};
