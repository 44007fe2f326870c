// The window's own parts around the page, on demo books: WebKit's menu
// keeps no navigation (a reload there loses a form), GTK's dialogs speak the
// page's language from the start and at every change, the page's
// confirmations are its own dialogs, the expenses month follows the key
// that steps it, the close button asks first about a half-filled form, and
// a file the page offers for download is saved where the user says.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/shell/counter_window/counter_support.hpp"

namespace {

using namespace counter_support;

// Logs `role` in through the page's bridge, with a drawer open, and shows
// the page again on `lang`.
bool open_as(shell::MainWindow& window, const std::string& role, const std::string& pin, const std::string& lang) {
  WebKitWebView* view = window.web_view();
  window.load();
  // Any of the three selectors will do here, because the script below needs a running page to
  // import the module into, not one particular screen.
  if (!wait_for(view, "#app .login, #app form, #app button")) return false;
  // `role`, `pin` and `lang` are pasted between single quotes as they stand, so none may hold a
  // quote. A role that no staff member has makes `find` give undefined, reading `.id` throws, and
  // the error text comes back instead of "ok". The drawer is opened only when none is, so a second
  // window on the same books can come through here again.
  const std::string done = run_js(view, "const { invoke } = await import('" + core_module_path() + R"(');
    const staff = await invoke('hub_staff');
    await invoke('hub_login', { user: staff.find((s) => s.role === ')" + role + "').id, pin: '" + pin + R"(' });
    if ((await invoke('hub_drawer')) === null)
      await invoke('hub_open_drawer', { sessionId: await invoke('new_command_id'), float: '0' });
    localStorage.setItem('korva-locale', ')" + lang + R"(');
    return 'ok')").text;
  if (done != "ok") return false;
  // The login and the stored language come before the reload, so that the page starts anew with
  // both.
  webkit_web_view_reload(view);
  return wait_for(view, "[data-testid=scan]");
}

// Returns void because ASSERT_EQ needs it: a failure here ends this helper but not the test that
// called it. Both selectors sit inside single-quoted script strings, so they may hold double
// quotes but no single ones. When `shown` does not come in time, `until` throws and its message
// takes the place of "ok".
void show_screen(WebKitWebView* view, const std::string& screen, const std::string& shown) {
  ASSERT_EQ(run_js(view, page_until() + "document.querySelector('nav.menu [data-screen=\"" + screen +
                             "\"]').click(); await until(() => document.querySelector('" + shown + "')); return 'ok'")
                .text,
            "ok");
}

// A key through GTK into the focused web view, as the keyboard sends it.
void press_key(WebKitWebView* view, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  // The view has a GdkWindow only once it is realized, so the window must be up before a key is
  // pressed.
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // Looks the keyval up in the current keymap for a hardware keycode to go with it. When no key of
  // the layout gives it, `n` is 0 and the event carries keycode 0.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The event owns a reference to its window, which gdk_event_free drops at the end of each
    // turn. Without the extra ref the view's window would lose one that was never the event's.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    // Handed straight to GTK's dispatch in this process, so neither the X server nor a window
    // manager takes part.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

// The centre of the first element `selector` finds, in the view's pixels.
std::pair<double, double> centre_of(WebKitWebView* view, const std::string& selector) {
  // The two numbers travel as one string split at the space: a box at left 100, top 20, 50 wide
  // and 10 high gives "125 25". If nothing matches, the script throws, and std::stod then throws
  // on the error text.
  const std::string at = run_js(view, "const r = document.querySelector('" + selector +
                                          "').getBoundingClientRect(); return `${r.left + r.width / 2} ${r.top + r.height / 2}`")
                             .text;
  const std::size_t space = at.find(' ');
  return {std::stod(at.substr(0, space)), std::stod(at.substr(space + 1))};
}

// A right-click at (x, y) of the view, as the mouse makes it.
void right_click(WebKitWebView* view, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkDisplay* display = gdk_window_get_display(window);
  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    // Button 3 is the secondary one, which asks for a context menu.
    event->button.button = 3;
    // The coordinates are relative to the event's window, here the view's own, so the values of
    // centre_of go in unchanged.
    event->button.x = x;
    event->button.y = y;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// The labels of the context menu's items up now; empty when none is up.
std::vector<std::string> menu_up() {
  std::vector<std::string> labels;
  // GTK puts an open menu in a toplevel window of its own, as its only child, so the menus are
  // found by going through the mapped toplevels. The caller owns the list but not the windows in
  // it.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child == nullptr || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i != nullptr; i = i->next) {
      // The label keeps its mnemonic underscore, as in "C_oller", so it can be compared with the
      // translated strings directly.
      if (GTK_IS_MENU_ITEM(i->data) && gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) != nullptr)
        labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)));
    }
    g_list_free(items);
    // Reading a menu also closes it, so that it does not stay up over the next step. A second call
    // therefore finds nothing, and the caller must keep the labels of the first.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
  }
  g_list_free(windows);
  return labels;
}

// Counts the emissions of a signal of the web views, whoever handles them.
struct Emissions {
  int count = 0;
  gulong hook = 0;
  guint signal = 0;
  // A signal can be looked up only once its class is initialised, so a web view must exist before
  // an Emissions is made; both tests build their window first.
  explicit Emissions(const char* name) : signal(g_signal_lookup(name, WEBKIT_TYPE_WEB_VIEW)) {
    // An emission hook belongs to the signal, not to one object: it sees every web view of the
    // process and takes no part in how the signal is handled.
    hook = g_signal_add_emission_hook(signal, 0, +[](GSignalInvocationHint*, guint, const GValue*, gpointer data) {
      ++static_cast<Emissions*>(data)->count;
      // TRUE keeps the hook installed; FALSE would remove it after the first emission.
      return gboolean(TRUE);
    }, this, nullptr);
  }
  ~Emissions() { g_signal_remove_emission_hook(signal, hook); }
  // The hook holds this object's address and the destructor removes it by id, so a copy would
  // remove the same hook a second time.
  Emissions(const Emissions&) = delete;
  Emissions& operator=(const Emissions&) = delete;
};

// Fixture of the window tests: each test gets demo books of its own, built before SetUp runs. They
// are a member so that they outlive the windows, which are locals of the test bodies.
class WindowParts : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so no window is tried without a
    // display.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
    // gtk_init would end the whole process when the display cannot be opened; the checking form
    // only fails this test.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    shell::prepare_dialog_language();
    ASSERT_TRUE(books_.ready);
  }
  DemoBooks books_;
};

TEST_F(WindowParts, WebKitsMenuHasNoNavigationAndInAFieldOnlyItsEditing) {
  shell::MainWindow window(shell::embedded_assets(), books_.dispatcher, shell::WindowOptions{books_.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_as(window, "owner", "5371", "fr"));
  show_screen(view, "expenses", "[data-testid=expense-label]");
  focus_page(window);
  // Looked up after the page has come up in French, because g_dgettext answers in the language in
  // force at the moment of the call.
  const std::vector<std::string> navigation = {g_dgettext("WebKitGTK-4.1", "_Back"), g_dgettext("WebKitGTK-4.1", "_Forward"),
                                               g_dgettext("WebKitGTK-4.1", "_Stop"), g_dgettext("WebKitGTK-4.1", "_Reload")};
  Emissions asked("context-menu");
  const struct {
    const char* where;
    std::string selector;
    bool field;
  } rows[] = {
      {"a blank part of the screen", "[data-testid=expenses] h1", false},
      {"a text field", "[data-testid=expense-label]", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.where);
    // The count runs on over both rows, so each row waits for it to go past where it stood before
    // its own click.
    const int before = asked.count;
    const auto [x, y] = centre_of(view, row.selector);
    right_click(view, x, y);
    ASSERT_TRUE(pump_until([&] { return asked.count > before; }, "WebKit's menu asked for"));
    // What the window made of it, once it has drawn it (or not).
    std::vector<std::string> items;
    // For the field, this waits until a menu is up and keeps its labels in `items`, since menu_up
    // closes what it reads. For the blank part the condition holds on the first look.
    pump_until([&] { return !(items = menu_up()).empty() || !row.field; }, "the field's menu up");
    pump(std::chrono::milliseconds(100));
    // No event tells that a menu will not come, so the blank part is read again after the 100 ms.
    // The field's labels must not be: that menu is already closed, and they would be lost.
    if (!row.field) items = menu_up();
    for (const std::string& item : items)
      EXPECT_EQ(std::find(navigation.begin(), navigation.end(), item), navigation.end()) << item;
    if (row.field) {
      // The editing items, in the page's words.
      const std::vector<std::string> editing = {g_dgettext("WebKitGTK-4.1", "Cu_t"), g_dgettext("WebKitGTK-4.1", "_Copy"),
                                                g_dgettext("WebKitGTK-4.1", "_Paste"), g_dgettext("WebKitGTK-4.1", "_Delete"),
                                                g_dgettext("WebKitGTK-4.1", "Select _All")};
      // Compares the whole list, so an extra item, a missing one or another order fails too.
      EXPECT_EQ(items, editing);
      // g_dgettext gives back the English string when it finds no translation, and both sides
      // above would then agree in English. This literal proves that the words are French.
      EXPECT_EQ(editing[2], "C_oller");
    } else {
      // `items.front()` is evaluated only when the expectation fails, that is, with at least one
      // item there.
      EXPECT_TRUE(items.empty()) << items.front();
    }
  }
}

TEST_F(WindowParts, GtksDialogsSpeakThePagesLanguageAndTheConfirmIsThePagesOwn) {
  // Another depot to sell from, for the counter's warehouse.
  shell::MainWindow window(shell::embedded_assets(), books_.dispatcher, shell::WindowOptions{books_.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_as(window, "owner", "5371", "fr"));
  ASSERT_EQ(run_js(view, "const { invoke } = await import('" + core_module_path() + R"(');
    await invoke('hub_save_warehouse', { form: { id: '', name: 'Dépôt El Eulma', active: true, counter: false, van: false } });
    return 'ok')").text,
            "ok");
  Emissions script_dialogs("script-dialog");
  // The order of the rows matters: the direction goes left, right, left, so each language after
  // the first changes it and the wait below has something to see. With "en" straight after "fr" it
  // would hold at once. An empty `select_file` leaves that title unchecked.
  const struct {
    std::string lang;
    GtkTextDirection direction;
    std::string select_file, cancel, question;
  } rows[] = {
      {"fr", GTK_TEXT_DIR_LTR, "Sélectionner le fichier", "A_nnuler", "L’application va redémarrer ; ce poste vendra depuis : Dépôt El Eulma"},
      {"ar", GTK_TEXT_DIR_RTL, "", "أ_لغِ", "سيُعاد تشغيل التطبيق؛ وسيبيع هذا الجهاز من: Dépôt El Eulma"},
      {"en", GTK_TEXT_DIR_LTR, "Select File", "_Cancel", "The application will restart; this computer will sell from: Dépôt El Eulma"},
  };
  // Before any print: from the page's first words, and at each change.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    // "fr" was set by open_as, so the first row checks the language the window started with,
    // without a change of its own.
    if (row.lang != "fr") {
      ASSERT_EQ(run_js(view, "localStorage.setItem('korva-locale', '" + row.lang + "'); return 'ok'").text, "ok");
      webkit_web_view_reload(view);
      ASSERT_TRUE(wait_for(view, "[data-testid=scan]"));
    }
    // The page's language reaches GTK some time after the reload, so the direction serves as the
    // sign that it has arrived before the words are compared.
    pump_until([&] { return gtk_widget_get_default_direction() == row.direction; }, "GTK in the page's direction");
    // WebKit's file chooser takes its title from WebKit's words, its buttons from GTK's.
    if (!row.select_file.empty()) {
      EXPECT_STREQ(g_dgettext("WebKitGTK-4.1", "Select File"), row.select_file.c_str());
    }
    EXPECT_STREQ(g_dgettext("gtk30", "_Cancel"), row.cancel.c_str());

    show_screen(view, "warehouses", "[data-testid=sell-here]");
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=sell-here]').click(); return 'ok'").text, "ok");
    ASSERT_TRUE(wait_for(view, "[data-testid=sell-here-dialog]"));
    EXPECT_EQ(run_js(view, "return document.querySelector('[data-testid=sell-here-dialog] p').textContent.trim()").text,
              row.question);
    save_snapshot(view, artifacts_folder() / ("window-sell-here-" + row.lang + ".png"));
    // The first button of the footer declines, so the restart that the question speaks of does not
    // take place and the next language can go on in the same window.
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=sell-here-dialog] footer button').click(); return 'ok'").text, "ok");
    pump_until([&] { return run_js(view, "return String(!document.querySelector('[data-testid=sell-here-dialog]'))").text == "true"; },
               "the confirmation gone once declined");
  }
  // A confirm() or alert() of the page would have raised this signal; the count covers all three
  // languages.
  EXPECT_EQ(script_dialogs.count, 0) << "WebKit's own dialog asked the page's question";
}

// A door over the demo books that notes the months the expenses are asked for.
struct MonthsAsked {
  desktop::Dispatcher door;
  std::vector<std::string> months;
  explicit MonthsAsked(desktop::Dispatcher& books) {
    for (const std::string& name : books.names()) {
      // Each command of the books is registered on the door under its own name and passed on
      // whole, so the window works as it would on the books themselves. The lambda keeps `name` by
      // value, because the loop's reference ends with its turn, but `this` and `books` by address:
      // both must stay in place as long as the door is used.
      door.add(name, [this, &books, name](desktop::Invocation&& call) {
        // The month is read before the call is moved on to the books, which leaves nothing to rely
        // on in it.
        if (name == "hub_expenses" && call.payload.contains("month")) months.push_back(call.payload["month"].get<std::string>());
        books.dispatch_command(std::move(call));
      });
    }
  }
};

TEST_F(WindowParts, TheExpensesMonthSteppedByAKeyListsThatMonth) {
  // Declared before the window, so that the door outlives the window using it.
  MonthsAsked asked(books_.dispatcher);
  shell::MainWindow window(shell::embedded_assets(), asked.door, shell::WindowOptions{books_.data.path, false});
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_as(window, "owner", "5371", "fr"));
  // Either selector will do, since the month on show may have no expenses.
  show_screen(view, "expenses", "[data-testid=expense-totals], [data-testid=expense-none]");
  focus_page(window);
  const std::string shown = run_js(view, "return document.querySelector('[data-testid=expense-month]').dataset.month").text;
  // Seven characters, four of year, a dash and two of month: the cuts at 5 below count on it.
  ASSERT_EQ(shown.size(), 7u) << shown;
  // The month before (the one after in January), by the arrow key.
  const int month = std::stoi(shown.substr(5));
  // A shown month ending in -03 gives -02, -11 gives -10 without an added zero, and -01 gives -02.
  // January steps forward because the month list has nothing above it and the year is to stay the
  // same.
  const std::string target = shown.substr(0, 5) + (month == 1 ? "02" : (month - 1 < 10 ? "0" : "") + std::to_string(month - 1));
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=expense-month-name]').focus(); return 'ok'").text, "ok");
  press_key(view, month == 1 ? GDK_KEY_Down : GDK_KEY_Up);
  // Looks at the last month asked for, since opening the screen may already have asked for others.
  ASSERT_TRUE(pump_until([&] { return !asked.months.empty() && asked.months.back() == target; },
                         "the month " + target + " asked while the field has the focus"));
  // The rows and the total are that month's, the field still focused.
  const std::string listed = run_js(view, "const { invoke } = await import('" + core_module_path() + "');"
                                          "const rows = await invoke('hub_expenses', { month: '" + target + "' });"
                                          "return String(rows.length)").text;
  // Polled, because the table is redrawn only some time after the answer has come.
  EXPECT_TRUE(pump_until([&] {
    return run_js(view, "return String(document.querySelectorAll('[data-testid=expense-rows] tbody tr').length)").text == listed;
  }, "the rows of " + target));
  EXPECT_EQ(run_js(view, "return document.querySelector('[data-testid=expense-month]').dataset.month").text, target);
  EXPECT_EQ(run_js(view, "return document.activeElement?.dataset.testid ?? ''").text, "expense-month-name");
  save_snapshot(view, artifacts_folder() / "window-expenses-month-fr.png");
  // Named in the page's language, never the system's.
  EXPECT_EQ(run_js(view, "return document.querySelector('[data-testid=expense-month-name] option[value=\"12\"]').textContent").text,
            "décembre");
}

TEST_F(WindowParts, TheCloseButtonAsksFirstAboutAHalfFilledForm) {
  // What was typed before the close button: only a form's input asks.
  const struct {
    const char* what;
    std::string screen, field, value;
    bool asks;
  } rows[] = {
      {"nothing typed", "expenses", "", "", false},
      {"a search typed", "warehouses", "input[type=search]", "lentilles", false},
      {"an amount typed", "expenses", "[data-testid=expense-amount]", "4500", true},
  };
  // A window of its own for each row, since closing destroys it; the books are shared.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    shell::MainWindow window(shell::embedded_assets(), books_.dispatcher, shell::WindowOptions{books_.data.path, false});
    WebKitWebView* view = window.web_view();
    bool closed = false;
    // "destroy" comes only when the window really goes, so a close that was held back for the
    // question leaves `closed` false.
    g_signal_connect(window.window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                     &closed);
    ASSERT_TRUE(open_as(window, "owner", "5371", "ar"));
    show_screen(view, row.screen, row.field.empty() ? "[data-testid=" + row.screen + "]" : row.field);
    focus_page(window);
    if (!row.field.empty()) {
      // Focused as a click focuses it, then typed in.
      ASSERT_EQ(run_js(view, "const field = document.querySelector('" + row.field + R"(');
        field.focus();
        field.value = ')" + row.value + R"(';
        field.dispatchEvent(new Event('input', { bubbles: true }));
        return 'ok')").text,
                "ok");
    }
    // Asks for the close as the title bar's button does. It returns before the window has
    // answered, so both outcomes are waited for.
    gtk_window_close(window.window());
    if (!row.asks) {
      EXPECT_TRUE(pump_until([&] { return closed; }, "the window closed"));
      continue;
    }
    ASSERT_TRUE(wait_for(view, "[data-testid=close-ask]"));
    EXPECT_EQ(run_js(view, "return document.querySelector('[data-testid=close-ask] p').textContent.trim()").text,
              "هناك إدخال غير محفوظ: سيضيع إذا أغلقت.");
    EXPECT_EQ(run_js(view, "return document.querySelector('[data-testid=close-ask] h2').textContent.trim()").text, "إغلاق Korvane");
    save_snapshot(view, artifacts_folder() / "window-close-ask-ar.png");
    // Back to the form: the window stays, the input with it.
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=close-stay]').click(); return 'ok'").text, "ok");
    // The first question has to be gone before the second close: otherwise the wait for it further
    // down would find the old one and prove nothing.
    pump_until([&] { return run_js(view, "return String(!document.querySelector('[data-testid=close-ask]'))").text == "true"; },
               "the question gone");
    EXPECT_FALSE(closed);
    // Staying must keep the very text that was typed, not just the window.
    EXPECT_EQ(run_js(view, "return document.querySelector('" + row.field + "').value").text, row.value);
    // Asked again, and closed without saving.
    gtk_window_close(window.window());
    ASSERT_TRUE(wait_for(view, "[data-testid=close-ask]"));
    ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=close-go]').click(); return 'ok'").text, "ok");
    EXPECT_TRUE(pump_until([&] { return closed; }, "the window closed once the user said so"));
  }
}

TEST_F(WindowParts, TheMonthsVatFileIsSavedWhereTheUserSays) {
  const fs::path chosen = books_.data.path / "chosen";
  fs::create_directories(chosen);
  int asked = 0;
  std::string suggested;
  bool cancel = false;
  shell::WindowOptions options{books_.data.path, false};
  // Stands in for the file dialog: it notes the name offered and answers at once, with a path in
  // `chosen` or with an empty string for a cancel. It captures by reference, so `cancel` can be
  // turned over later for the same window, and what it captures is declared before the window to
  // outlive it.
  options.save_dialog = [&](GtkWindow*, const std::string& name, std::function<void(std::string)> answer) {
    ++asked;
    suggested = name;
    answer(cancel ? "" : (chosen / name).string());
  };
  shell::MainWindow window(shell::embedded_assets(), books_.dispatcher, options);
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(open_as(window, "owner", "5371", "fr"));
  show_screen(view, "vat", "[data-testid=vat-rates]");
  const std::string month = run_js(view, "return document.querySelector('[data-testid=vat-month]').value").text;
  // The expected content is asked of the books directly, for the month the page shows, to be
  // compared with the saved file byte for byte.
  const std::string csv = run_js(view, "const { invoke } = await import('" + core_module_path() + "');"
                                       "return (await invoke('hub_vat', { month: '" + month + "' })).csv").text;
  // A missing file reads as an empty string further down, so an empty csv would let the comparison
  // pass with nothing saved.
  ASSERT_FALSE(csv.empty());

  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=vat-csv]').click(); return 'ok'").text, "ok");
  const fs::path file = chosen / ("tva-" + month + ".csv");
  // Waits for the page's message rather than for the file, which could exist before it is
  // completely written.
  ASSERT_TRUE(pump_until([&] { return !text_of(view, "vat-saved").empty(); }, "the page saying where the file went",
                         [&] { return page_text(view); }));
  EXPECT_EQ(suggested, "tva-" + month + ".csv");
  EXPECT_EQ(text_of(view, "vat-saved"), "Fichier enregistré : " + file.string());
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), csv);
  // The link must end as a download and not lead the page away from the application.
  EXPECT_EQ(run_js(view, "return location.href").text, "korvane://localhost/index.html");

  // Cancelled: no file, nothing said. A download from elsewhere is not even asked.
  cancel = true;
  // The first save left this file; with it gone, the check at the end can tell whether the
  // cancelled save wrote one.
  fs::remove(file);
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=vat-csv]').click(); return 'ok'").text, "ok");
  EXPECT_TRUE(pump_until([&] { return asked == 2; }, "the second save asked"));
  // The message of the first save is still there at the click, so this waits for it to be cleared.
  EXPECT_TRUE(pump_until([&] { return text_of(view, "vat-saved").empty(); }, "nothing said of a cancelled save"));
  ASSERT_EQ(run_js(view, R"(
    const a = document.createElement('a');
    a.href = 'https://example.org/tva.csv';
    a.download = 'tva.csv';
    document.body.appendChild(a);
    a.click();
    a.remove();
    return 'ok')").text,
            "ok");
  // There is no event to wait for when nothing should happen, so the main loop runs for a fixed
  // half second in which an offer would raise `asked` to 3.
  pump(std::chrono::milliseconds(500));
  EXPECT_EQ(asked, 2) << "a download from another site was offered";
  EXPECT_FALSE(fs::exists(file));
  // The foreign link must not have taken the page to its own site either.
  EXPECT_EQ(run_js(view, "return location.origin").text, "korvane://localhost");
}

}  // namespace
