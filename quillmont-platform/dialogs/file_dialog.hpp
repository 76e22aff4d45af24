#pragma once
// The desktop's native open and save dialogs: the desktop portal's file chooser over D-Bus,
// else zenity, else kdialog. Each call is modal and runs on the calling thread.

#include <cstdint>
#include <string>
#include <vector>

namespace quillmont::platform {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" is any extension
};

struct DialogRequest {
    bool save = false;
    std::vector<DialogFilter> filters;  // the first is the default; its first extension is
                                        // appended to a saved name that has none
    std::string initial_name;           // save dialogs only; empty for none
    std::uint64_t x11_parent = 0;       // an X11 window id, or 0 for no owner
};

struct DialogOutcome {
    enum class Kind { Chosen, Cancelled, Unavailable };
    Kind kind = Kind::Unavailable;
    std::string path;  // the chosen path as the system gives it (bytes)
    std::string why;   // for Unavailable: what was tried
};

DialogOutcome show_file_dialog(const DialogRequest& request);

}  // namespace quillmont::platform
