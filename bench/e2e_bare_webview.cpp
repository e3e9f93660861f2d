// The yardstick for the installer's start-up: a bare GTK window with one
// WebKitGTK web view loading an empty page. It prints "drawn" on standard
// output two animation frames after the page's content was loaded (the same
// rule the installer's test build uses for its first screen), then exits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kMarkScript = R"JS(addEventListener("DOMContentLoaded", () =>
  requestAnimationFrame(() => requestAnimationFrame(() =>
    window.webkit.messageHandlers.bench.postMessage("drawn"))));)JS";

void on_drawn(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    std::fputs("drawn\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kMarkScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_drawn), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "bench");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);  // the view holds its own reference
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
