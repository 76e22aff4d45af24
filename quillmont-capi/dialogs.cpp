// The open and save dialogs: the filters they offer, the owner window, and the per-thread
// slot that holds the last path picked.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/formats.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont-platform/dialogs/file_dialog.hpp"
#include "quillmont-stl/mesh_formats.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::capi {

namespace dialog_exports {

using platform::DialogFilter;

// "All supported" first (every extension once, ascending) when asked and there are several
// formats, one filter per format in order, and "All files" last when asked.
std::vector<DialogFilter> dialog_filters(const std::vector<DialogFilter>& formats, bool all_supported,
                                         bool all_files) {
    std::vector<DialogFilter> out;
    // With a single format this entry would only repeat that format's own filter.
    if (all_supported && formats.size() > 1) {
        DialogFilter all{"All supported", {}};
        for (const DialogFilter& f : formats) all.extensions.insert(all.extensions.end(), f.extensions.begin(), f.extensions.end());
        // std::unique removes only neighbouring duplicates, hence the sort first: stl, step, stl
        // becomes step, stl, stl and then step, stl.
        std::sort(all.extensions.begin(), all.extensions.end());
        all.extensions.erase(std::unique(all.extensions.begin(), all.extensions.end()), all.extensions.end());
        out.push_back(std::move(all));
    }
    out.insert(out.end(), formats.begin(), formats.end());
    if (all_files) out.push_back({"All files", {"*"}});
    return out;
}

std::vector<DialogFilter> open_filters() {
    std::vector<DialogFilter> formats;
    for (const FormatInfo& info : reader_formats(open_registry())) formats.push_back({info.name, info.extensions});
    // Added before dialog_filters runs, so zip also appears among the extensions of "All
    // supported".
    formats.push_back({"Zip archive", {"zip"}});
    return dialog_filters(formats, true, true);
}

// One filter per row of the mesh format table, in table order, without the two collective entries
// that the open dialog has.
std::vector<DialogFilter> save_filters() {
    std::vector<DialogFilter> formats;
    for (const MeshFormatRow& row : kMeshFormats) formats.push_back({row.label, {row.extension}});
    return dialog_filters(formats, false, false);
}

// The path of the last pick on this thread that returned one.
thread_local std::optional<std::string> picked_path;

constexpr const char* kBadWindow =
    "the window kind is unknown or unsupported on this build, its handle is null, or (for Wayland) its "
    "display is missing";

// Shows the dialog and returns the picked path, or null. After null, the last error tells the
// cases apart: it is empty when the user cancelled and holds a text when the window was refused,
// the dialog was unavailable or the path could not be returned.
const char* pick_path(const QuillmontWindow* window, bool save, const char* file_name) {
    // Without this, a message left by an earlier call would make a cancelled dialog look like a
    // failure.
    clear_last_error();
    platform::DialogRequest request;
    // A null window and the kind NONE both mean a dialog without an owner; x11_parent then keeps
    // its default.
    if (window != nullptr && window->kind != QUILLMONT_WINDOW_NONE) {
        // X11 is the one window kind accepted here; any other kind, or a null handle, ends the
        // call before a dialog is shown.
        if (window->kind != QUILLMONT_WINDOW_X11 || window->handle == nullptr) {
            set_last_error_str(kBadWindow);
            return nullptr;
        }
        request.x11_parent = reinterpret_cast<std::uintptr_t>(window->handle);
    }
    request.save = save;
    request.filters = save ? save_filters() : open_filters();
    if (save && file_name != nullptr) request.initial_name = utf8_with_replacement(file_name);
    platform::DialogOutcome outcome = platform::show_file_dialog(request);
    // picked_path is left alone on this and the other null returns, so the pointer from an earlier
    // pick on this thread stays valid.
    if (outcome.kind == platform::DialogOutcome::Kind::Cancelled) return nullptr;
    if (outcome.kind == platform::DialogOutcome::Kind::Unavailable) {
        set_last_error(std::move(outcome.why));
        return nullptr;
    }
    // c_str() callers stop at the first NUL, so such a path would silently name another file.
    if (outcome.path.find('\0') != std::string::npos) {
        set_last_error_str("the chosen path is not representable as a C string");
        return nullptr;
    }
    // Assigning here replaces the text of the previous pick and ends the life of the pointer
    // returned for it; a caller that needs the old path must have copied it.
    picked_path = is_valid_utf8(outcome.path) ? std::move(outcome.path) : utf8_with_replacement(outcome.path);
    return picked_path->c_str();
}

}  // namespace dialog_exports

}  // namespace quillmont::capi

extern "C" {

QUILLMONT_API const char* quillmont_pick_file(const QuillmontWindow* window) {
    qc::enter();
    return qc::guarded<const char*>(nullptr, [&] { return qc::dialog_exports::pick_path(window, false, nullptr); }, true);
}

QUILLMONT_API const char* quillmont_pick_save(const QuillmontWindow* window, const char* file_name) {
    qc::enter();
    return qc::guarded<const char*>(nullptr, [&] { return qc::dialog_exports::pick_path(window, true, file_name); }, true);
}

}  // extern "C"
