// GTK's print dialog itself, as the window opens it for a station's first
// receipt, with print queues of which none is the system's default: a
// printer is selected as it opens, so its "Print" takes Enter or one click,
// in every language.
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include "tests/shell/print_window/print_support.hpp"

namespace {

using namespace print_support;

struct OpenedDialog {
  int rows_wanted = 0;  // the printers the list shows once every one is listed
  bool print_enabled = false;
  std::string selected;
  int looks = 0;
  bool done = false;
};

int listed(GtkWidget* dialog) {
  GtkWidget* list = find_tree_view(dialog);
  GtkTreeModel* model = list != nullptr ? gtk_tree_view_get_model(GTK_TREE_VIEW(list)) : nullptr;
  return model != nullptr ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
}

// Once the dialog lists every printer and has nothing left to do, what it
// offers; then it is cancelled.
gboolean look_at_dialog(gpointer data) {
  auto* seen = static_cast<OpenedDialog*>(data);
  GtkWidget* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  if (dialog == nullptr || listed(dialog) < seen->rows_wanted) return G_SOURCE_CONTINUE;
  if (gdk_events_pending() || ++seen->looks < 10) return G_SOURCE_CONTINUE;
  if (GtkWidget* print = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))
    seen->print_enabled = gtk_widget_is_sensitive(print);
  if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog)))
    seen->selected = gtk_printer_get_name(printer);
  seen->done = true;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

TEST(WindowPrint, ThePrintDialogOpensWithAPrinterSelected) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  if (!cups().available()) GTEST_SKIP() << "no print system of the tests' own could start (cupsd)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  shell::prepare_dialog_language();
  ASSERT_TRUE(cups().add_queue("counter"));
  ASSERT_TRUE(cups().add_queue("office"));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  for (const std::string lang : {"fr", "ar", "en"}) {
    SCOPED_TRACE(lang);
    ASSERT_EQ(run_js(view, std::string(kForgetKeptCounters) + "localStorage.setItem('korva-locale', '" + lang + "'); return 'ok'").text, "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
    type_keys(view, "6139990000011\n");
    wait_lines(view, 1);
    OpenedDialog seen;
    seen.rows_wanted = 3;  // the two queues and the file printer
    g_timeout_add(50, &look_at_dialog, &seen);
    pay_cash(view);
    pump_until([&] { return seen.done; });
    EXPECT_TRUE(seen.print_enabled) << "selected: \"" << seen.selected << "\"";
    EXPECT_FALSE(seen.selected.empty());
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
  }
}

}  // namespace
