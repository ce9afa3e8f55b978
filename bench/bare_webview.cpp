// The baseline of the cold-start benchmark: a bare WebKitGTK window of the workspace's size
// showing a static page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 740);
  // The new view carries a floating reference, which the container takes over when the view is
  // added, so nothing here releases it.
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  // Loading is asynchronous: the page appears only once the main loop runs. The null base URI is
  // enough because the markup refers to no other resource.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body style='font:14px sans-serif;margin:0;display:flex'>"
                            "<nav style='width:240px;height:100vh;background:#eef'><p>Skills</p><p>Groups</p></nav>"
                            "<main style='padding:24px'><h1>Static page</h1><p>Some text to draw.</p></main>"
                            "</body></html>",
                            nullptr);
  // Without this, closing the window would leave gtk_main running and the process alive.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
