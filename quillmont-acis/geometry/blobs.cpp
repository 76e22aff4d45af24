/*
 * Finds the spline data of a geometry record by going from record number to blob index to table
 * entry. The base lookup checks the index and hands out a pointer, and a shared template then
 * picks the wanted type from the blob's variant. The surface and curve lookups are that template
 * with its two types swapped. Absence is an empty optional inside a successful result, so callers
 * must test both layers.
 */
#include "quillmont-acis/geometry/blobs.hpp"

#include <fmt/format.h>

namespace quillmont::acis {

tl::expected<std::optional<SatRecordBlob>, std::string> sat_record_blob(const SatBlobTables& tables,
                                                                        const SatRecord& record) {
    const auto found = tables.record_blob.find(record.number);
    if (found == tables.record_blob.end()) return std::optional<SatRecordBlob>{};
    const std::uint64_t n = found->second;
    // Indices count from 0: with three blobs, 0 to 2 pass and 3 is an error.
    if (n >= tables.blobs.size()) {
        const auto line = tables.ref_line.find(record.number);
        return tl::unexpected(fmt::format(
            "line {}: `{}` says `ref {}`, but the file has only {} spline blobs before it",
            line != tables.ref_line.end() ? line->second : record.line, record.name, n,
            tables.blobs.size()));
    }
    // The pointer leads into the table's own vector, so it holds only while that vector is neither
    // changed nor destroyed.
    return SatRecordBlob{n, &tables.blobs[static_cast<std::size_t>(n)]};
}

namespace {

template <typename Wanted, typename Other>
tl::expected<std::optional<Wanted>, std::string> blob_of(const SatBlobTables& tables,
                                                         const SatRecord& record,
                                                         std::string_view role,
                                                         std::string_view other_kind) {
    auto found = sat_record_blob(tables, record);
    if (!found) return tl::unexpected(std::move(found.error()));
    if (!*found) return std::optional<Wanted>{};
    const SatBlob& blob = *(*found)->blob;
    // The shape is copied out, so several records can take the same blob and the table keeps its
    // own.
    if (const auto* wanted = std::get_if<Wanted>(&blob.kind)) return std::optional<Wanted>{*wanted};
    // This has to come before the error below, which would otherwise refuse a record whose blob
    // was merely left unread.
    if (std::holds_alternative<SatBlob::Unread>(blob.kind)) return std::optional<Wanted>{};
    const std::string_view kind =
        std::holds_alternative<Other>(blob.kind) ? other_kind : "not one this reader read";
    return tl::unexpected(
        fmt::format("line {}: `{}` names spline blob {} as its {}, but that blob is {}",
                    record.line, record.name, (*found)->number, role, kind));
}

}  // namespace

tl::expected<std::optional<NurbsSurface>, std::string> sat_blob_surface(const SatBlobTables& tables,
                                                                        const SatRecord& record) {
    return blob_of<NurbsSurface, NurbsCurve>(tables, record, "surface", "a curve");
}

tl::expected<std::optional<NurbsCurve>, std::string> sat_blob_curve(const SatBlobTables& tables,
                                                                    const SatRecord& record) {
    return blob_of<NurbsCurve, NurbsSurface>(tables, record, "curve", "a surface");
}

}  // namespace quillmont::acis
