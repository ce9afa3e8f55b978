// A person's pointer and keys on the test's X display, through the XTest extension, so input
// goes the whole way: the X server, GDK, the window's handlers and then the page.
#pragma once

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <initializer_list>
#include <vector>

namespace corvane::test {

inline Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Lets GTK take in what the server sent.
inline void settle_x() {
  for (int round = 0; round < 3; ++round) {
    g_usleep(2000);
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }
}

inline void pointer_to(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  settle_x();
}

// Button numbers as X gives them: 1 the primary, 8 back, 9 forward.
inline void pointer_button(Display* display, bool down, unsigned button = 1) {
  XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
  XSync(display, False);
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

inline void click_button(Display* display, unsigned button) {
  pointer_button(display, true, button);
  pointer_button(display, false, button);
  settle_x();
}

// Presses the keys in order and lets them go in reverse: {XK_Control_L, XK_q} is Ctrl+Q.
inline void press_keys(Display* display, std::initializer_list<KeySym> keys) {
  std::vector<KeyCode> codes;
  for (KeySym key : keys) codes.push_back(XKeysymToKeycode(display, key));
  for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
  settle_x();
}

// The middle of a widget, in root coordinates.
inline void centre_of(GtkWidget* widget, int* x, int* y) {
  gdk_window_get_origin(gtk_widget_get_window(widget), x, y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  *x += allocation.x + allocation.width / 2;
  *y += allocation.y + allocation.height / 2;
}

}  // namespace corvane::test
