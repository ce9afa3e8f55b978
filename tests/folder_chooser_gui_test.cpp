// The GTK folder chooser on a real display: the command's worker waits while the main loop shows
// the chooser; cancelling gives no folders, opening gives the chosen ones in order.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>

#include <filesystem>
#include <functional>

#include "platform/folder_chooser.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Choice = Result<std::vector<std::string>, platform::ChooserFailure>;

// A folder of the test's own (this test stands alone: it needs no engine).
struct TempDir {
  TempDir() {
    std::string tmpl = "/tmp/corvane-chooser.XXXXXX";
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// Runs the main loop until `done` or about ten seconds have passed.
bool pump_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(5000);
  }
  return done();
}

// The chooser's window, once it is shown.
GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  g_list_free(all);
  return found;
}

class GtkChooser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_setenv("GTK_USE_PORTAL", "0", TRUE);  // the chooser itself, not a desktop portal
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);  // the size the chooser keeps stays in the test
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  }

  // Starts a choice on a worker, as the command does, and returns the chooser it shows.
  GtkWidget* start(std::future<Choice>& choice, const std::string& title) {
    choice = std::async(std::launch::async, [this, title] { return chooser->choose_folders(title); });
    GtkWidget* window = nullptr;
    EXPECT_TRUE(pump_until([&] { return (window = shown_chooser()) != nullptr; }));
    return window;
  }
  Choice finish(std::future<Choice>& choice) {
    EXPECT_TRUE(pump_until([&] { return choice.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return choice.get();
  }

  std::unique_ptr<platform::FolderChooser> chooser = platform::make_gtk_folder_chooser();
  TempDir dir;
};

TEST_F(GtkChooser, CancellingGivesNoFolders) {
  std::future<Choice> choice;
  GtkWidget* window = start(choice, "Choose a skill folder or folder of skills");
  ASSERT_TRUE(window);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Choose a skill folder or folder of skills");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(window)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(window)));
  gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
  Choice result = finish(choice);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
}

TEST_F(GtkChooser, OpeningGivesTheChosenFolder) {
  const std::string a = dir / "alpha", b = dir / "beta";
  fs::create_directory(a);
  fs::create_directory(b);
  std::future<Choice> choice;
  GtkWidget* window = start(choice, "Pick");
  ASSERT_TRUE(window);
  auto* files = GTK_FILE_CHOOSER(window);
  gtk_file_chooser_set_current_folder(files, dir.path.c_str());
  // The folder loads in the background; selecting waits for it. (Selecting several at once is the
  // user's gesture in the list; the chooser allows it, as the first test shows.)
  ASSERT_TRUE(pump_until([&] {
    gtk_file_chooser_select_filename(files, b.c_str());
    gchar* chosen = gtk_file_chooser_get_filename(files);
    const bool selected = chosen && b == chosen;
    g_free(chosen);
    return selected;
  }));
  gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
  Choice result = finish(choice);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::vector<std::string>{b}));
}

TEST_F(GtkChooser, FitsOnTheScreenWithItsButtons) {
  // GTK sizes its chooser from the font: a large one stands in for a small screen (on an 800-pixel
  // one the usual font already runs the chooser past the bottom edge).
  // The size GTK keeps from the last chooser (in memory here) would stand in for the font's.
  GSettings* kept = g_settings_new("org.gtk.Settings.FileChooser");
  g_settings_reset(kept, "window-size");
  g_object_unref(kept);
  GtkSettings* settings = gtk_settings_get_default();
  gchar* font = nullptr;
  g_object_get(settings, "gtk-font-name", &font, nullptr);
  g_object_set(settings, "gtk-font-name", "Sans 24", nullptr);
  std::future<Choice> choice;
  GtkWidget* window = start(choice, "Pick");
  ASSERT_TRUE(window);
  GdkMonitor* monitor = gdk_display_get_monitor(gtk_widget_get_display(window), 0);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  ASSERT_TRUE(pump_until([&] {
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    return gtk_widget_get_mapped(window) && width > 0;
  }));
  EXPECT_LE(width, area.width);
  EXPECT_LE(height, area.height);
  gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
  Choice result = finish(choice);
  g_object_set(settings, "gtk-font-name", font, nullptr);
  g_free(font);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
}

TEST_F(GtkChooser, TheMainThreadIsNeverMadeToWait) {
  // Called where the loop runs, the chooser refuses instead of stopping the loop for good.
  g_main_context_acquire(nullptr);
  Choice result = chooser->choose_folders("Pick");
  g_main_context_release(nullptr);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().not_started);
}

}  // namespace
}  // namespace corvane
