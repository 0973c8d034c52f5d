// Baseline for the start-up benchmark: one bare WebKitGTK window, placed and
// sized as the editor's, on a page from a custom scheme that paints one line
// of text in the middle. The benchmark ends it once that line shows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_request(WebKitURISchemeRequest* req, gpointer) {
  static const char page[] =
      "<body style=\"margin:0;background:#fff\"><div style=\"position:fixed;top:50%;width:100%;"
      "text-align:center;font:16px sans-serif\">Nubo</div></body>";
  GInputStream* s = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  webkit_uri_scheme_request_finish(req, s, sizeof page - 1, "text/html");
  g_object_unref(s);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "bench", on_request, nullptr, nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1200, 750);
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  gtk_container_add(GTK_CONTAINER(win), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://app/index.html");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
