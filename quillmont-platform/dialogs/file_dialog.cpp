/*
 * Asks the user for one file to open or save, first through the desktop portal on the session bus,
 * then through zenity and kdialog as child processes. The portal call returns only a request path;
 * the answer arrives later as a signal, so the code subscribes first, then runs a private main
 * context until a handler marks the shared wait state done. Each backend returns an empty optional
 * when it could not show a dialog, which lets the next one try, while a cancel is a real answer
 * and ends the search. Chosen save names finally pass through one step that adds an extension.
 */
#include "quillmont-platform/dialogs/file_dialog.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that the dialog programs inherit this process's environment, including
// its display settings.
extern char** environ;

namespace quillmont::platform {

namespace dialog_detail {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// What the portal's answer and the bus's word on the portal's owner leave for the wait.
struct PortalWait {
    // Ends the wait loop, whether an answer came or the portal lost its owner; vanished tells the
    // two apart.
    bool done = false;
    bool vanished = false;
    // Only 0 counts as a choice, so the starting value reads as a cancel.
    guint32 response = 2;
    // An owned reference once on_response has filled it; portal_dialog releases it.
    GVariant* results = nullptr;
    // Subscriptions whose destroy notice has not run yet. Until this reaches 0 GDBus may still use
    // the pointer to this struct, which lives on the stack of portal_dialog.
    int live_subscriptions = 0;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* wait = static_cast<PortalWait*>(data);
    // The first answer wins: a second would overwrite results and lose its reference. The type is
    // checked first because g_variant_get requires a value that fits its format.
    if (wait->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    g_variant_get(parameters, "(u@a{sv})", &wait->response, &wait->results);
    wait->done = true;
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
    auto* wait = static_cast<PortalWait*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* new_owner = nullptr;
    g_variant_get_child(parameters, 2, "&s", &new_owner);
    // An empty new owner means that the name now belongs to nobody, so no answer will come and the
    // wait must end. An answer already received stays valid.
    if (new_owner != nullptr && new_owner[0] == '\0' && !wait->done) {
        wait->vanished = true;
        wait->done = true;
    }
}

// Passed as the destroy notice of every subscription, so it runs once for each, after the last
// possible call of its handler.
void subscription_gone(gpointer data) { --static_cast<PortalWait*>(data)->live_subscriptions; }

GVariant* filter_variant(const DialogFilter& filter) {
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    for (const std::string& ext : filter.extensions) {
        // The extension "step" becomes "*.step", while "*" stays as it is. The 0 in the next line
        // marks the entry as a glob rather than a MIME type.
        const std::string glob = ext == "*" ? std::string("*") : "*." + ext;
        g_variant_builder_add(&patterns, "(us)", 0u, glob.c_str());
    }
    // The result is a floating reference, which the builder that receives it takes over.
    return g_variant_new("(s@a(us))", filter.name.c_str(), g_variant_builder_end(&patterns));
}

// The extension of a filter's first glob "*.ext"; none for "*".
std::string first_glob_extension(GVariant* filter) {
    // Null is allowed here, since the portal's answer need not name a filter.
    if (filter == nullptr || !g_variant_is_of_type(filter, G_VARIANT_TYPE("(sa(us))"))) return {};
    GVariant* patterns = g_variant_get_child_value(filter, 1);
    std::string ext;
    if (g_variant_n_children(patterns) > 0) {
        const gchar* glob = nullptr;
        guint32 kind = 0;
        g_variant_get_child(patterns, 0, "(u&s)", &kind, &glob);
        const std::string text = glob != nullptr ? glob : "";
        // "*.step" gives "step"; "*", a bare "*." and MIME entries give nothing.
        if (kind == 0 && text.rfind("*.", 0) == 0 && text.size() > 2) ext = text.substr(2);
    }
    g_variant_unref(patterns);
    return ext;
}

struct PortalResult {
    DialogOutcome outcome;
    std::string chosen_extension;  // of the filter the user chose, when the portal says
};

guint subscribe_response(GDBusConnection* bus, const std::string& handle, PortalWait& wait) {
    // Handlers run in the main context that is the thread's default at this moment, so this must
    // be called while the private context is pushed.
    return g_dbus_connection_signal_subscribe(
        bus, kPortalName, "org.freedesktop.portal.Request", "Response", handle.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, subscription_gone);
}

// The call's options: the token that names the request, the filters and the name offered.
GVariant* dialog_options(const DialogRequest& request, const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (!request.filters.empty()) {
        GVariantBuilder filters;
        g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
        for (const DialogFilter& f : request.filters)
            g_variant_builder_add_value(&filters, filter_variant(f));
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
        // Preselects the first filter. It is built a second time because the first variant was
        // already given to the list.
        g_variant_builder_add(&options, "{sv}", "current_filter",
                              filter_variant(request.filters.front()));
    }
    // A suggested name makes sense only when saving; opening sends none.
    if (request.save && !request.initial_name.empty()) {
        g_variant_builder_add(&options, "{sv}", "current_name",
                              g_variant_new_string(request.initial_name.c_str()));
    }
    return g_variant_builder_end(&options);
}

// The first chosen file and the filter it was chosen under; cancelled without a file.
PortalResult portal_outcome(const PortalWait& wait) {
    PortalResult r;
    r.outcome.kind = DialogOutcome::Kind::Cancelled;
    if (wait.response == 0 && wait.results != nullptr) {
        GVariant* uris = g_variant_lookup_value(wait.results, "uris", G_VARIANT_TYPE_STRING_ARRAY);
        if (uris != nullptr) {
            gsize count = 0;
            // The array is ours but the strings belong to uris. That is why g_free releases the
            // array alone, and why uris is released only after the path has been converted.
            const gchar** list = g_variant_get_strv(uris, &count);
            if (count > 0) {
                // Gives null for a URI that is no local file, in which case the outcome stays
                // cancelled.
                gchar* path = g_filename_from_uri(list[0], nullptr, nullptr);
                if (path != nullptr) {
                    r.outcome.kind = DialogOutcome::Kind::Chosen;
                    r.outcome.path = path;
                    g_free(path);
                }
            }
            g_free(list);
            g_variant_unref(uris);
        }
        GVariant* chosen =
            g_variant_lookup_value(wait.results, "current_filter", G_VARIANT_TYPE("(sa(us))"));
        r.chosen_extension = first_glob_extension(chosen);
        if (chosen != nullptr) g_variant_unref(chosen);
    }
    return r;
}

// Returns nothing, with the reason in why, when the portal could not serve the request. A dialog
// that the user dismissed still returns a result, so no second dialog follows it.
std::optional<PortalResult> portal_dialog(const DialogRequest& request, std::string& why) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        why = std::string("no session bus (") + (error != nullptr ? error->message : "unknown") + ")";
        if (error != nullptr) g_error_free(error);
        return std::nullopt;
    }
    // With a private context the loops below dispatch only what is attached to it, not the host's
    // own events.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);

    // The request's object path is predictable from our bus name and the token, so the answer
    // is listened for before the call that may bring it.
    static int counter = 0;
    // The process id and a running number keep the request paths of successive dialogs apart.
    const std::string token = "quillmont" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    // Turns the unique bus name into a path element: ":1.42" loses its colon and becomes "1_42",
    // so the path ends in "/request/1_42/" and the token.
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;

    PortalWait wait;
    // Set before subscribing, one for each of the two subscriptions made next.
    wait.live_subscriptions = 2;
    // The bus sends this signal for every name; the match on the first argument lets through only
    // changes of the portal's own name.
    guint owner_sub = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kPortalName,
        G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, &wait, subscription_gone);
    guint response_sub = subscribe_response(bus, handle, wait);

    GVariant* options = dialog_options(request, token);
    char parent[32] = "";
    if (request.x11_parent != 0) {
        // The portal expects the window id in hexadecimal, so 255 is sent as "x11:ff".
        std::snprintf(parent, sizeof parent, "x11:%llx", static_cast<unsigned long long>(request.x11_parent));
    }
    // The limit of 30000 ms covers only the creation of the request, not the time the user takes.
    // The call takes over the floating options, and signals that arrive meanwhile wait in the
    // context.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser",
        request.save ? "SaveFile" : "OpenFile", g_variant_new("(ss@a{sv})", parent, "", options),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);

    std::optional<PortalResult> result;
    if (reply == nullptr) {
        why = std::string("the desktop portal did not answer (") + (error != nullptr ? error->message : "unknown") + ")";
        if (error != nullptr) g_error_free(error);
    } else {
        const gchar* returned = nullptr;
        g_variant_get(reply, "(&o)", &returned);
        if (returned != nullptr && handle != returned) {
            // An older portal chose its own path: listen there instead.
            handle = returned;
            g_dbus_connection_signal_unsubscribe(bus, response_sub);
            // Counted before the new subscription is made. The old one still counts too until its
            // destroy notice has run in the context.
            ++wait.live_subscriptions;
            response_sub = subscribe_response(bus, handle, wait);
        }
        // Comes after the last use of returned, which points into the reply; handle holds its own
        // copy.
        g_variant_unref(reply);
        while (!wait.done) g_main_context_iteration(context, TRUE);
        if (wait.vanished) {
            why = "the desktop portal went away before it answered";
        } else {
            result = portal_outcome(wait);
        }
    }
    if (wait.results != nullptr) g_variant_unref(wait.results);
    // Both are cancelled before the drain loop, since their destroy notices are what bring the
    // count to 0. The context must stay alive until then, because the notices are delivered
    // through it.
    g_dbus_connection_signal_unsubscribe(bus, response_sub);
    g_dbus_connection_signal_unsubscribe(bus, owner_sub);
    // Signals already queued for the subscriptions still refer to `wait`.
    while (wait.live_subscriptions > 0) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(bus);
    return result;
}

struct ProgramRun {
    bool started = false;
    // Stays -1 unless the program ended by an ordinary exit.
    int exit_code = -1;
    std::string output;
};

// Runs a program found on PATH with its arguments as given (no shell), stdin from /dev/null,
// and collects its standard output.
ProgramRun run_program(const std::vector<std::string>& argv) {
    ProgramRun run;
    int out[2];
    // Both ends close on exec, so the child keeps only the copy that dup2 places on its standard
    // output.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The list of arguments must end in a null pointer. The others point into argv, which outlives
    // the spawn.
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or the read loop would never see the end of the
    // output.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    // The output is drained before waitpid: a child blocked on a full pipe would never exit.
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.started = true;
    // A program killed by a signal reports -1, which program_outcome treats as no answer.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string glob_list(const DialogFilter& filter) {
    std::string out;
    for (const std::string& ext : filter.extensions) {
        if (!out.empty()) out += ' ';
        // The extensions "stp" and "step" give "*.stp *.step", the form that both programs take.
        out += ext == "*" ? std::string("*") : "*." + ext;
    }
    return out;
}

// A program's answer: exit 0 with a path, 1 for a cancel; anything else (127 when it could
// not start its own display, for instance) lets the next program try.
std::optional<DialogOutcome> program_outcome(const ProgramRun& run) {
    if (!run.started) return std::nullopt;
    DialogOutcome outcome;
    if (run.exit_code == 1) {
        outcome.kind = DialogOutcome::Kind::Cancelled;
        return outcome;
    }
    if (run.exit_code != 0) return std::nullopt;
    // The program ends its answer with a newline that is not part of the path. If nothing else is
    // left, the result is a cancel despite exit code 0.
    std::string path = run.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) {
        outcome.kind = DialogOutcome::Kind::Cancelled;
        return outcome;
    }
    outcome.kind = DialogOutcome::Kind::Chosen;
    outcome.path = std::move(path);
    return outcome;
}

std::optional<DialogOutcome> zenity_dialog(const DialogRequest& request) {
    std::vector<std::string> argv = {"zenity", "--file-selection"};
    if (request.save) {
        argv.emplace_back("--save");
        argv.emplace_back("--confirm-overwrite");
        if (!request.initial_name.empty()) argv.push_back("--filename=" + request.initial_name);
    }
    if (request.x11_parent != 0) argv.push_back("--attach=" + std::to_string(request.x11_parent));
    for (const DialogFilter& f : request.filters) {
        std::string name = f.name;
        for (char& c : name) {
            // In zenity's filter option '|' separates the name from the patterns, so a name must
            // not contain one: "A|B" is passed as "A/B".
            if (c == '|') c = '/';
        }
        argv.push_back("--file-filter=" + name + " | " + glob_list(f));
    }
    return program_outcome(run_program(argv));
}

std::optional<DialogOutcome> kdialog_dialog(const DialogRequest& request) {
    std::string filters;
    for (const DialogFilter& f : request.filters) {
        if (!filters.empty()) filters += '\n';
        std::string name = f.name;
        for (char& c : name) {
            // Here each line is one filter, with the patterns before '|' and the name after it, so
            // neither character may occur in a name.
            if (c == '|' || c == '\n') c = ' ';
        }
        filters += glob_list(f) + "|" + name;
    }
    std::vector<std::string> argv = {"kdialog"};
    if (request.x11_parent != 0) {
        argv.emplace_back("--attach");
        argv.push_back(std::to_string(request.x11_parent));
    }
    argv.emplace_back(request.save ? "--getsavefilename" : "--getopenfilename");
    // The start path is positional and comes before the filters, so it needs a value even without
    // a suggested name; "." is the current directory.
    argv.push_back(request.save && !request.initial_name.empty() ? request.initial_name : std::string("."));
    argv.push_back(filters);
    return program_outcome(run_program(argv));
}

// A saved name without an extension gets the chosen filter's first one, as native dialogs do.
void add_default_extension(const DialogRequest& request, const std::string& chosen, DialogOutcome& outcome) {
    if (!request.save || outcome.kind != DialogOutcome::Kind::Chosen) return;
    // The filter reported by the portal takes precedence. Otherwise the first extension of the
    // request's first filter is used.
    std::string ext = chosen;
    if (ext.empty() && !request.filters.empty() && !request.filters.front().extensions.empty()) {
        ext = request.filters.front().extensions.front();
    }
    if (ext.empty() || ext == "*") return;
    // Only the part after the last slash is examined, so a dot in a directory does not count:
    // "/a.b/part" with "step" becomes "/a.b/part.step".
    const std::size_t slash = outcome.path.find_last_of('/');
    const std::string_view name = std::string_view(outcome.path).substr(slash == std::string::npos ? 0 : slash + 1);
    // Any dot counts as an extension, so "part.v2" is left unchanged.
    if (name.empty() || name.find('.') != std::string_view::npos) return;
    outcome.path += "." + ext;
}

}  // namespace dialog_detail

// Blocks the calling thread until a dialog is answered or every way of showing one has failed.
DialogOutcome show_file_dialog(const DialogRequest& request) {
    namespace dd = dialog_detail;
    std::string portal_why;
    if (auto portal = dd::portal_dialog(request, portal_why)) {
        dd::add_default_extension(request, portal->chosen_extension, portal->outcome);
        return std::move(portal->outcome);
    }
    for (auto* program : {&dd::zenity_dialog, &dd::kdialog_dialog}) {
        if (auto outcome = program(request)) {
            // These programs return just a path, not the filter in use, so the default comes from
            // the request's first filter.
            dd::add_default_extension(request, {}, *outcome);
            return std::move(*outcome);
        }
    }
    DialogOutcome none;
    none.kind = DialogOutcome::Kind::Unavailable;
    // Only the portal supplies a reason; the two programs merely report that they gave no answer.
    none.why = "no file dialog could be shown: " + portal_why + ", and neither zenity nor kdialog could show one";
    return none;
}

}  // namespace quillmont::platform
