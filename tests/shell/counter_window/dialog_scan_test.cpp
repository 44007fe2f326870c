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

// Keys put on the display's queue for `window`, a scanner's 8 ms apart from
// `at`, as the display would stamp them; answers the time after the last.
guint32 put_keys(GdkWindow* window, const std::string& text, guint32 at) {
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  for (const char c : text) {
    const guint keyval = c == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(static_cast<guint32>(c));
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(window));
      event->key.send_event = TRUE;
      event->key.time = type == GDK_KEY_PRESS ? at : at + 2;
      event->key.keyval = keyval;
      event->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
      event->key.group = n > 0 ? static_cast<guint8>(keys[0].group) : 0;
      gdk_event_set_device(event, keyboard);
      gdk_display_put_event(display, event);
      gdk_event_free(event);
    }
    g_free(keys);
    at += 8;
  }
  return at;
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
    return G_SOURCE_CONTINUE;
  }
  // Once every key is read, the dialog is cancelled; an Enter still to come
  // reaches the window right after, within a scanner's pace.
  if (gdk_events_pending() || (!burst->enter_after && ++burst->step < 3)) return G_SOURCE_CONTINUE;
  if (dialog != nullptr) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
  }
  if (burst->enter_after) put_keys(burst->own, "\n", burst->at + 8);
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
