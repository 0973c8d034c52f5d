// Baseline for the start-up benchmark: one bare WebKitGTK window on a
// one-line page from a custom scheme; exits when that page's first request
// to the scheme arrives, as the editor exits on its first bridge call.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

static void on_request(WebKitURISchemeRequest* req, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(req);
  if (path && std::strcmp(path, "/ping") == 0) {
    gtk_main_quit();
    return;
  }
  static const char page[] = "<script>fetch('bench://app/ping')</script>";
  GInputStream* s = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  webkit_uri_scheme_request_finish(req, s, sizeof page - 1, "text/html");
  g_object_unref(s);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "bench", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(ctx), "bench");
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1200, 750);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  gtk_container_add(GTK_CONTAINER(win), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://app/index.html");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
