#pragma once
// The spline blobs of one file, numbered in the order the scan meets them, and the lookups by
// which a spline-surface or intcurve-curve record finds the surface or curve of its blob: its
// own, or the one a `ref` names.

#include "quillmont-acis/scan/records.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

#include <map>
#include <unordered_map>

namespace quillmont::acis {

struct SatBlob {
    // A surface or curve form this reader does not build; counted in the census.
    struct Unread {};
    // A blob whose form word names neither a surface nor a curve.
    struct Foreign {};
    std::variant<NurbsSurface, NurbsCurve, Unread, Foreign> kind;
};

struct SatBlobTables {
    std::vector<SatBlob> blobs;
    // Form word to the number of its blobs left unread, in byte order of the words.
    std::map<std::string, std::uint64_t, std::less<>> census;
    // The first blob or `ref` of each record that has one.
    std::unordered_map<std::uint64_t, std::uint64_t> record_blob;
    // The line of each record whose first blob is a `ref`.
    std::unordered_map<std::uint64_t, std::uint64_t> ref_line;
};

struct SatRecordBlob {
    std::uint64_t number = 0;
    const SatBlob* blob = nullptr;
};

// None when the record names no blob; an error when it names one past the table.
tl::expected<std::optional<SatRecordBlob>, std::string> sat_record_blob(const SatBlobTables& tables,
                                                                        const SatRecord& record);
// None for no blob or an unread one; an error for a blob of the other or of a foreign kind.
tl::expected<std::optional<NurbsSurface>, std::string> sat_blob_surface(const SatBlobTables& tables,
                                                                        const SatRecord& record);
tl::expected<std::optional<NurbsCurve>, std::string> sat_blob_curve(const SatBlobTables& tables,
                                                                    const SatRecord& record);

}  // namespace quillmont::acis
