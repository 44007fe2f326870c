// A scanner's burst (13 digits 8 ms apart, then Enter) typed while the print
// dialog that F12 opens after a failed print is up, cut in the ways a real
// one is: wholly into the dialog; its first digits reaching the window
// before the dialog had the keyboard; its Enter coming after the dialog went.
// Each time the article reaches the ticket behind the receipt's sheet.
#include <string>

#include <gtest/gtest.h>

#include "tests/shell/counter_window/counter_support.hpp"

namespace {

using namespace counter_support;

// The dialog closed as its title bar's ✕ closes it, in turn with the keys
// on the display's queue.
void put_close(GdkWindow* dialog) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(dialog));
  event->any.send_event = TRUE;
  gdk_display_put_event(gdk_window_get_display(dialog), event);
  gdk_event_free(event);
}

struct Burst {
  std::string code;
  std::size_t to_window_first = 0;  // digits that reach the window before the dialog has the keyboard
  bool enter_after = false;          // the Enter comes once the dialog has gone
  GdkWindow* own = nullptr;          // the window's
  int step = 0;
  bool typed = false, done = false;
  guint32 at = 0;
};

GtkWidget* open_print_dialog() {
  GtkWidget* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (std::string_view(G_OBJECT_TYPE_NAME(w->data)) == "GtkPrintUnixDialog" && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      dialog = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return dialog;
}

gboolean scan_while_dialog(gpointer data) {
  auto* burst = static_cast<Burst*>(data);
  GtkWidget* dialog = open_print_dialog();
  if (!burst->typed) {
    if (dialog == nullptr) return G_SOURCE_CONTINUE;  // not up yet
    burst->typed = true;
    if (burst->code.empty()) return G_SOURCE_CONTINUE;  // nothing scanned: cancelled as it is
    const std::string digits = burst->code;
    burst->at = gtk_get_current_event_time() + 1000;
    burst->at = put_keys(burst->own, digits.substr(0, burst->to_window_first), burst->at);
    burst->at = put_keys(gtk_widget_get_window(dialog), digits.substr(burst->to_window_first) + (burst->enter_after ? "" : "\n"),
                         burst->at);
    if (burst->enter_after) {
      // The dialog goes between the last digit and the Enter, all on the
      // queue: no pause of this test's own can pass for the scan's end.
      put_close(gtk_widget_get_window(dialog));
      put_keys(burst->own, "\n", burst->at);
    }
    return G_SOURCE_CONTINUE;
  }
  // Once every key is read, the dialog is cancelled.
  if (gdk_events_pending() || (!burst->enter_after && ++burst->step < 3)) return G_SOURCE_CONTINUE;
  if (dialog != nullptr) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
  }
  burst->done = true;
  return G_SOURCE_REMOVE;
}

TEST(CounterWindow, AScanIntoTheDialogThatF12OpensAfterAFailedPrintReachesTheTicket) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);

  // A sale whose receipt is not printed: its dialog cancelled.
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
  type_keys(view, "6139990000011\n");
  wait_lines(view, 1);
  Burst none{"", 0, false, nullptr};
  g_timeout_add(20, &scan_while_dialog, &none);
  pay_cash(view);
  pump_until([&] { return none.done && !text_of(view, "receipt-not-printed").empty(); });

  const Burst tries[] = {
      {"6139990000035", 0, false, nullptr},
      {"6139990000059", 5, false, nullptr},
      {"6139990000073", 0, true, nullptr},
      {"6139990000097", 9, false, nullptr},
      {"6139990000103", 3, true, nullptr},
  };
  int lines = ticket_lines(view);
  for (Burst burst : tries) {
    SCOPED_TRACE(burst.code + ": " + std::to_string(burst.to_window_first) + " digits to the window first" +
                 (burst.enter_after ? ", Enter after the dialog" : ""));
    burst.own = gtk_widget_get_window(GTK_WIDGET(view));
    g_timeout_add(20, &scan_while_dialog, &burst);
    ASSERT_EQ(run_js(view, "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F12', bubbles: true })); return 'ok'").text,
              "ok");
    pump_until([&] { return burst.done; });
    // The article on the ticket, or a line saying what became of the scan.
    pump_until([&] { return ticket_lines(view) == lines + 1 || !text_of(view, "counter-message").empty(); });
    EXPECT_EQ(ticket_lines(view), lines + 1) << text_of(view, "counter-message");
    lines = ticket_lines(view);
    EXPECT_FALSE(text_of(view, "receipt-not-printed").empty()) << "the unprinted receipt's sheet stays up";
  }
}

}  // namespace
