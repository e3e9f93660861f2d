// The user's shell on a GTK desktop: GTK's folder chooser and GIO's default
// URI handlers, which also open folders in the file manager.

#include <gtk/gtk.h>

#include <memory>

#include "orlune/platform/shell.h"

namespace orlune::platform {
namespace {

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};

struct GErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
using FilePtr = std::unique_ptr<GFile, GObjectUnref>;

// The dialog is a toplevel widget: destroyed, not unreferenced.
struct WidgetDestroy {
    void operator()(GtkWidget* widget) const {
        if (widget) gtk_widget_destroy(widget);
    }
};

}  // namespace

std::optional<std::string> pick_folder(const std::string& title) {
    if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
    std::unique_ptr<GtkWidget, WidgetDestroy> dialog(gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr));
    if (!dialog) return std::nullopt;
    gtk_window_set_modal(GTK_WINDOW(dialog.get()), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog.get()), TRUE);
    if (gtk_dialog_run(GTK_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
    std::unique_ptr<gchar, GFree> folder(
        gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get())));
    if (!folder) return std::nullopt;
    return std::string(folder.get());
}

Result<void> open_url(const std::string& url) {
    GError* raw_error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) return {};
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    return fail(error ? std::string(error->message) : "no application opens " + url);
}

Result<void> reveal_item(const std::string& path) {
    FilePtr item(g_file_new_for_path(path.c_str()));
    if (!g_file_query_exists(item.get(), nullptr))
        return fail(std::string(kNoSuchItemPrefix) + path);
    FilePtr folder(g_file_get_parent(item.get()));
    if (!folder) folder.reset(G_FILE(g_object_ref(item.get())));
    std::unique_ptr<gchar, GFree> uri(g_file_get_uri(folder.get()));
    GError* raw_error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw_error)) return {};
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    return fail(error ? std::string(error->message) : std::string(kFileManagerFailedText));
}

}  // namespace orlune::platform
