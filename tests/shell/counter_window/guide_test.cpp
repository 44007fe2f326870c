// The counter's guide closed with the mouse, as a cashier does: the click
// takes the focus to its button, which goes with the guide. A scan typed
// right after must reach the ticket, in every language.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/shell/counter_window/counter_support.hpp"

namespace {

using namespace counter_support;

// A click of the first button at (x, y) of the web view, through GTK.
void click(WebKitWebView* view, double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
    pump(std::chrono::milliseconds(5));
  }
}

TEST(CounterWindow, AScanRightAfterTheGuideIsClosedWithTheMouseReachesTheTicket) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DemoBooks books;
  ASSERT_TRUE(books.ready);
  shell::MainWindow window(shell::embedded_assets(), books.dispatcher, shell::WindowOptions{books.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_counter_as_cashier(window));
  focus_page(window);
  int lines = 0;
  // Another article in each language: each scan makes a line of its own.
  const std::pair<std::string, std::string> rows[] = {{"fr", "6139990000011"}, {"ar", "6139990000035"}, {"en", "6139990000059"}};
  for (const auto& [lang, code] : rows) {
    SCOPED_TRACE(lang);
    ASSERT_EQ(run_js(view, "localStorage.setItem('korva-locale', '" + lang + "');"
                           " localStorage.removeItem('korva-pref-guide.counter'); return 'ok'").text,
              "ok");
    webkit_web_view_reload(view);
    ASSERT_TRUE(wait_for(view, "[data-testid=counter] .guide .close"));
    lines = ticket_lines(view);
    // The guide's ✕, where the page draws it; the keys the page reads, counted.
    const std::string at = run_js(view, R"(
      window.__enters = 0;
      window.addEventListener('keyup', (e) => e.key === 'Enter' && window.__enters++, true);
      const r = document.querySelector('[data-testid=counter] .guide .close').getBoundingClientRect();
      return `${r.left + r.width / 2} ${r.top + r.height / 2}`)").text;
    const double x = std::stod(at.substr(0, at.find(' ')));
    const double y = std::stod(at.substr(at.find(' ') + 1));
    click(view, x, y);
    pump_until([&] { return run_js(view, "return document.querySelector('.guide') ? 'up' : 'gone'").text == "gone"; });
    type_keys(view, code + "\n");
    // Once the page has read the scan's Enter and drawn what it did.
    pump_until([&] { return run_js(view, "return String(window.__enters)").text == "1"; });
    ASSERT_EQ(run_js(view, "await new Promise((r) => requestAnimationFrame(() => setTimeout(r))); return 'drawn'").text, "drawn");
    EXPECT_EQ(ticket_lines(view), lines + 1) << "the scan did not reach the ticket";
    EXPECT_EQ(run_js(view, "return document.activeElement?.dataset.testid ?? document.activeElement?.tagName").text, "scan");
  }
}

}  // namespace
