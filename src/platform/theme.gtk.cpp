// A window's own theme variant: the page's light or dark choice for the parts GTK draws around it
// (its menu bar and menus, and the frame the window manager draws).
//
// GTK's dark preference is a setting of the whole screen, and WebKit derives every page's
// prefers-color-scheme from it: setting it for the workspace turned the popover dark too. So the
// setting is left to the desktop, and a window that chose a variant carries its theme's style sheet
// for that variant on its own widgets, and names the variant on its X window for the frame.
#include <gdk/gdkx.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/host_impl.hpp"

namespace corvane::platform {

namespace {

// The desktop theme's style sheet for `variant` ("dark", or nullptr for the light one). A theme
// named for its dark variant ("Adwaita-dark") has its light one under the plain name.
GtkStyleProvider* theme_style(const char* variant) {
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  std::string base = name != nullptr ? name : "Adwaita";
  g_free(name);
  for (std::string_view suffix : {"-dark", "-Dark"})
    if (base.size() > suffix.size() && base.ends_with(suffix)) base.resize(base.size() - suffix.size());
  // Owned by GTK, which keeps each named theme it loads.
  GtkCssProvider* provider = gtk_css_provider_get_named(base.c_str(), variant);
  return provider != nullptr ? GTK_STYLE_PROVIDER(provider) : nullptr;
}

// A style provider on a widget reaches that widget alone, not its children: every widget of the
// window gets it, and so does each menu that hangs off the menu bar (each in a popup window).
void put_style(GtkWidget* widget, GtkStyleProvider* old_style, GtkStyleProvider* new_style) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  if (old_style != nullptr) gtk_style_context_remove_provider(context, old_style);
  // Above the theme and the desktop's settings, below a person's own gtk.css.
  if (new_style != nullptr) gtk_style_context_add_provider(context, new_style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GTK_IS_MENU_ITEM(widget))
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
      put_style(submenu, old_style, new_style);
      GtkWidget* popup = gtk_widget_get_toplevel(submenu);
      if (popup != submenu) put_style(popup, old_style, new_style);
    }
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          auto* styles = static_cast<GtkStyleProvider**>(data);
          put_style(child, styles[0], styles[1]);
        },
        std::array<GtkStyleProvider*, 2>{old_style, new_style}.data());
}

// The window manager draws the frame in the variant the X window names (GTK names the screen's
// preference when it realizes a window, so a window realized later is named again then).
void name_variant(HostWindow& window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.window));
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return;
  const char* variant = window.theme == WindowTheme::Dark ? "dark" : window.theme == WindowTheme::Light ? "light" : nullptr;
  if (variant == nullptr) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    variant = dark ? "dark" : nullptr;
  }
  gdk_x11_window_set_theme_variant(surface, const_cast<char*>(variant));
}

}  // namespace

void set_window_theme(HostWindow& window, WindowTheme theme) {
  GtkStyleProvider* style = theme == WindowTheme::Dark    ? theme_style("dark")
                            : theme == WindowTheme::Light ? theme_style(nullptr)
                                                          : nullptr;
  put_style(GTK_WIDGET(window.window), window.theme_style, style);
  window.theme_style = style;
  window.theme = theme;
  if (window.theme_realize_handler == 0)
    window.theme_realize_handler = g_signal_connect_after(
        window.window, "realize", G_CALLBACK(+[](GtkWidget*, gpointer data) { name_variant(*static_cast<HostWindow*>(data)); }),
        &window);
  name_variant(window);
}

}  // namespace corvane::platform
