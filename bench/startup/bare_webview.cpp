// bare_webview: what WebKitGTK costs on its own. A GTK window of the same
// size as Korvane's holding a bare WebKitWebView, painting on the CPU as
// Korvane's does, that loads a trivial page; timed by window_start_probe like
// the program itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 768);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view,
                            "<!doctype html><html><body style=\"margin:0;display:grid;place-items:center;height:100vh\">"
                            "<div style=\"padding:40px;border:1px solid #888;font:24px sans-serif\">Korvane</div>"
                            "</body></html>",
                            "about:blank");
  gtk_main();
  return 0;
}
