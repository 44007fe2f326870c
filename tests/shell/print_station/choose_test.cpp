// The receipt printer is the cashier's choice: one the cashier chose (here
// the file printer) is kept until the cashier chooses another from the
// receipt sheet ("Choisir l'imprimante"); a queue the dialog opened on,
// taken with Enter, is kept as well; the file printer that GTK's dialog
// falls on by itself, no queue being listed, is not taken for a choice. A
// roll narrower than the receipt prints it, and the sheet says so.
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

std::string kept_printer(const fs::path& data) {
  GKeyFile* file = g_key_file_new();
  std::string name;
  if (g_key_file_load_from_file(file, (data / shell::kReceiptPrinterFile).c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* printer = g_key_file_get_string(file, "Print Settings", "printer", nullptr)) {
      name = printer;
      g_free(printer);
    }
  }
  g_key_file_free(file);
  return name;
}

TEST(PrintStation, TheCashierChoosesTheReceiptPrinterAgainFromTheSheet) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(cups().add_queue("counter58", "oe_58x210mm_58x210mm"));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  const fs::path out = books.data.path / "out";
  fs::create_directories(out);
  FileDialog dialog;
  dialog.uri = "file://" + (out / "sortie.pdf").string();
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, printing_through(dialog, books.data.path));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);

  // The file printer chosen: kept, the next receipt goes there unasked.
  for (int sale = 1; sale <= 2; ++sale) {
    fs::remove(out / "sortie.pdf");
    scan_and_pay(view);
    wait_printed(out / "sortie.pdf");
    close_receipt(view);
  }
  EXPECT_EQ(dialog.shown, 1);
  EXPECT_EQ(kept_printer(books.data.path), g_dgettext("gtk30", "Print to File"));

  // From the sheet: the dialog again, and the queue chosen there is kept.
  dialog.printer = "counter58";
  const int answered = outcomes(view);
  press_f12(view);
  wait_outcome(view, answered);
  const int again = outcomes(view);
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-choose-printer]').click(); return 'ok'").text, "ok");
  wait_outcome(view, again);
  EXPECT_EQ(dialog.shown, 2);
  pump_until([&] { return cups().printed("counter58").size() == 1; });
  pump_until([&] { return kept_printer(books.data.path) == "counter58"; });
  // The only roll there is, narrower than the receipt: printed, and said.
  const std::string narrow = "Rouleau de 58 mm : ce ticket de 72 mm y est coupé ; une imprimante à rouleau de 80 mm l’imprime en entier";
  EXPECT_EQ(text_of(view, "receipt-narrow"), narrow);
  close_receipt(view);
  scan_and_pay(view);
  pump_until([&] { return cups().printed("counter58").size() == 2; });
  EXPECT_EQ(dialog.shown, 2);
  EXPECT_EQ(text_of(view, "receipt-narrow"), narrow) << "a kept narrow roll is said at each receipt";
  close_receipt(view);
  EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", "counter58"}), 0);
}

// Answers GTK's dialog once it has selected a printer and is quiet, as
// Enter would, after a click on the printer's row when `click`.
struct Answer {
  bool click = false;
  int looks = 0;
  bool done = false;
};
gboolean answer_dialog(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GtkWidget* dialog = print_dialog_up();
  if (dialog == nullptr || gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog)) == nullptr)
    return G_SOURCE_CONTINUE;
  if (gdk_events_pending() || ++answer->looks < 10) return G_SOURCE_CONTINUE;
  if (answer->click) {
    // A press of the first button on the list's first row.
    GtkTreeView* list = GTK_TREE_VIEW(find_tree_view(dialog));
    GtkTreePath* first = gtk_tree_path_new_first();
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(list, first, nullptr, &cell);
    gtk_tree_path_free(first);
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(list)));
    press->button.button = 1;
    press->button.x = cell.x + 4;
    press->button.y = cell.y + cell.height / 2.0;
    press->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(press, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(list), press);
    gdk_event_free(press);
  }
  answer->done = true;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

TEST(PrintStation, TheFilePrinterTheDialogFallsOnIsNotTheCashiersChoice) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // No queue: the file printer alone is listed.
  const std::string queues = command_output({"lpstat", "-e"});
  for (std::size_t at = 0, end; at < queues.size(); at = end + 1) {
    end = queues.find('\n', at);
    if (end == std::string::npos) end = queues.size();
    if (end > at) {
      ASSERT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", queues.substr(at, end - at)}), 0);
    }
  }
  for (const bool click : {false, true}) {
    SCOPED_TRACE(click ? "picked in the list" : "as the dialog opened");
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* setup = nullptr;
    bool picked = !click;
    Answer answer{click};
    g_timeout_add(50, &answer_dialog, &answer);
    ASSERT_TRUE(shell::run_print_dialog(nullptr, &settings, &setup, shell::PrintPaper{true}, {}, &picked));
    EXPECT_TRUE(answer.done);
    EXPECT_STREQ(gtk_print_settings_get_printer(settings), g_dgettext("gtk30", "Print to File"));
    EXPECT_EQ(picked, click);
    g_clear_object(&settings);
    g_clear_object(&setup);
  }
}

// A cashier who works from the keyboard: Enter on the queue the dialog
// opened on prints, and keeps it; the next sale prints there without a
// dialog.
TEST(PrintStation, EnterOnTheQueueTheDialogOpenedOnKeepsIt) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(cups().add_queue("ticket80", "oe_80x200mm_80x200mm"));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);

  Answer enter;
  g_timeout_add(50, &answer_dialog, &enter);
  scan_and_pay(view);
  EXPECT_TRUE(enter.done);
  EXPECT_EQ(last_outcome(view), nlohmann::json({{"printed", true}}));
  pump_until([&] { return cups().printed("ticket80").size() == 1; }, "the first receipt out of the queue");
  EXPECT_EQ(kept_printer(books.data.path), "ticket80");
  close_receipt(view);

  // No dialog this time: one would be answered, and counted, here.
  Answer none;
  const guint watching = g_timeout_add(50, &answer_dialog, &none);
  scan_and_pay(view);
  pump_until([&] { return cups().printed("ticket80").size() == 2; }, "the second receipt out of the queue");
  EXPECT_FALSE(none.done) << "the second sale asked for the printer again";
  if (!none.done) g_source_remove(watching);
  close_receipt(view);
  EXPECT_EQ(cups().admin({"/usr/sbin/lpadmin", "-x", "ticket80"}), 0);
}

}  // namespace
