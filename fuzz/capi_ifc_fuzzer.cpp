// libFuzzer target: arbitrary bytes opened through the exchange library's C interface as an IFC
// file, so that the header, units, spatial structure, products, property sets, profiles,
// extrusions, face sets, booleans and opening cuts run on the element worker threads; then
// everything a host would ask of the document (capi_walk.hpp).

#include <cstddef>
#include <cstdint>

#include "fuzz/capi_walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuillmontDocument* document = quillmont_open_memory(data, size, "ifc", nullptr);
    if (document == nullptr) return 0;
    const std::uint64_t checksum = walk_document(document);
    quillmont_close(document);
    return checksum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
