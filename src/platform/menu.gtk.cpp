// The menu bar of a window: a GtkMenuBar above the web view, with the window's accelerators.
#include <cmath>

#include "platform/host_impl.hpp"

namespace corvane::platform {

// What an item's activate handler needs to act. The signal holds a bare pointer to it, so the
// MenuState that owns it must last as long as the item can be chosen.
struct ItemAction {
  HostWindow* window;
  MenuRole role;
  std::string id;
  GtkWidget* widget = nullptr;  // owned by the menu
};

namespace {

// The application's mark (the page's brand mark) drawn on a dark tile, `size` pixels square, as
// desktops show application icons.
GdkPixbuf* application_logo(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double unit = size / 20.0;  // the mark's own grid is 20 units square
  // From here on coordinates are grid units, whatever the size: at 128 pixels a unit is 6.4 pixels
  // and the tile runs from 3.2 to 124.8.
  cairo_scale(cr, unit, unit);
  // The tile: a rounded square.
  const double r = 5, x0 = 0.5, y0 = 0.5, x1 = 19.5, y1 = 19.5;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, G_PI / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.12, 0.13, 0.16);
  cairo_fill(cr);
  // The open ring and its dot, in white.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The ring's ends lie 3.4 above and below the middle on a radius of 4.6, so the angle is about
  // 0.83 radians, or 48 degrees. The centre falls at x = 13.6 - 3.1 = 10.5, which puts both ends
  // at x = 13.6 and leaves the gap on the right, where the dot sits.
  const double angle = std::asin(3.4 / 4.6);  // where the ring opens, as the mark's path has it
  cairo_arc(cr, 13.6 - std::sqrt(4.6 * 4.6 - 3.4 * 3.4), 10, 4.6, angle, 2 * G_PI - angle);
  cairo_stroke(cr);
  cairo_arc(cr, 13.4, 10, 1.3, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_destroy(cr);
  GdkPixbuf* logo = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return logo;
}

void show_about(HostWindow& window) {
  const config::AppConfig& config = window.host->config;
  GtkWidget* about = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), window.definition.title.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), config.version.c_str());
  if (GdkPixbuf* logo = application_logo(128)) {
    gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), logo);
    g_object_unref(logo);
  }
  gtk_window_set_transient_for(GTK_WINDOW(about), window.window);
  gtk_window_set_modal(GTK_WINDOW(about), TRUE);
  // Showing the dialog does not block, modal or not: the function returns at once, and whatever
  // response comes later, closing included, destroys the dialog.
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(about);
}

// Roles that act on the window or call the handler return from the switch; the editing roles only
// pick a command name. A new role must do one or the other, or the call at the end gets a null
// name.
void on_item_activate(GtkMenuItem*, gpointer data) {
  auto& action = *static_cast<ItemAction*>(data);
  HostWindow& window = *action.window;
  const char* editing = nullptr;
  switch (action.role) {
    case MenuRole::Command:
      if (window.menu && window.menu->handler) {
        // The handler may replace the menu; it keeps its own copy of the id.
        const std::string id = action.id;
        window.menu->handler(id);
      }
      return;
    case MenuRole::About: show_about(window); return;
    case MenuRole::Minimize: gtk_window_iconify(window.window); return;
    case MenuRole::CloseWindow: gtk_window_close(window.window); return;
    case MenuRole::Undo: editing = WEBKIT_EDITING_COMMAND_UNDO; break;
    case MenuRole::Redo: editing = WEBKIT_EDITING_COMMAND_REDO; break;
    case MenuRole::Cut: editing = WEBKIT_EDITING_COMMAND_CUT; break;
    case MenuRole::Copy: editing = WEBKIT_EDITING_COMMAND_COPY; break;
    case MenuRole::Paste: editing = WEBKIT_EDITING_COMMAND_PASTE; break;
    case MenuRole::SelectAll: editing = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    case MenuRole::Separator: return;
  }
  webkit_web_view_execute_editing_command(window.view, editing);
}

bool gtk_accelerator(const std::string& text, guint& key, GdkModifierType& mods) {
  auto accelerator = read_accelerator(text);
  if (!accelerator) return false;
  // A single character goes through its Unicode value, a longer key through GDK's name table,
  // which answers VoidSymbol for a name it does not know. "CmdOrCtrl+Shift+K" ends as the keyval
  // of k with the control and shift masks.
  key = accelerator->key.size() == 1 ? gdk_unicode_to_keyval(static_cast<guint32>(accelerator->key[0]))
                                     : gdk_keyval_from_name(accelerator->key.c_str());
  if (key == 0 || key == GDK_KEY_VoidSymbol) return false;
  mods = static_cast<GdkModifierType>((accelerator->control ? GDK_CONTROL_MASK : 0) |
                                      (accelerator->shift ? GDK_SHIFT_MASK : 0) |
                                      (accelerator->alt ? GDK_MOD1_MASK : 0));
  return true;
}

GtkWidget* build_item(HostWindow& window, MenuState& state, const MenuItem& item) {
  if (item.role == MenuRole::Separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  // Each action has its own allocation, so the pointer given to the signal stays good while the
  // list grows and when the MenuState is handed to the window.
  auto& action = state.actions.emplace_back(std::make_unique<ItemAction>(ItemAction{&window, item.role, item.id, widget}));
  g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), action.get());
  guint key = 0;
  GdkModifierType mods{};
  if (!item.accelerator.empty() && gtk_accelerator(item.accelerator, key, mods)) {
    // With shortcut_shown_only the key is drawn on the label but not entered in the accelerator
    // group, so pressing it does not activate the item.
    if (item.shortcut_shown_only)
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key, mods);
    else
      gtk_widget_add_accelerator(widget, "activate", state.accelerators, key, mods, GTK_ACCEL_VISIBLE);
  }
  return widget;
}

}  // namespace

MenuState::~MenuState() {
  if (accelerators != nullptr) g_object_unref(accelerators);
}

// Changes the first Command item with this id in place: only id and label are taken from the new
// item, while the widget and its shortcut stay as built. Later calls must use the new id. False
// when there is no menu, no match, or the new item is not a Command.
bool replace_menu_item(HostWindow& window, std::string_view id, const MenuItem& item) {
  if (!window.menu || item.role != MenuRole::Command) return false;
  for (auto& action : window.menu->actions) {
    if (action->role != MenuRole::Command || action->id != id) continue;
    action->id = item.id;
    gtk_menu_item_set_label(GTK_MENU_ITEM(action->widget), item.text.c_str());
    return true;
  }
  return false;
}

void attach_menu(HostWindow& window, std::vector<Submenu> menu, MenuHandler handler) {
  if (window.menu) return;  // one menu bar per window
  auto state = std::make_unique<MenuState>();
  state->handler = std::move(handler);
  state->accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window.window, state->accelerators);

  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : menu) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), state->accelerators);
    for (const MenuItem& item : submenu.items) gtk_menu_shell_append(GTK_MENU_SHELL(items), build_item(window, *state, item));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }

  // The web view moves into a box below the bar.
  GtkWidget* view = GTK_WIDGET(window.view);
  // Removing the view drops the window's reference to it, which may be the last; this one keeps
  // the view alive until the box holds it. The window takes a single child, so the view has to
  // leave before the box goes in.
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(window.window), view);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
  g_object_unref(view);
  gtk_container_add(GTK_CONTAINER(window.window), box);
  gtk_widget_show_all(box);
  state->bar = bar;
  window.menu = std::move(state);
  // A theme chosen before the menu existed is set again now that the bar is part of the window.
  if (window.theme != WindowTheme::System) set_window_theme(window, window.theme);
}

}  // namespace corvane::platform
