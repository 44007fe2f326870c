// A sale made in the window itself, on demo books: a cashier scans, pays in
// cash, and the receipt asks the web view to print. The test takes the web
// view's print request itself, so no dialog waits for a printer.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop/handlers/register.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/serve.hpp"
#include "shell/window/window.hpp"
#include "tests/shell/window_support.hpp"

namespace {

using namespace window_support;

bool wait_for(WebKitWebView* view, const std::string& selector) {
  for (;;) {
    pump(std::chrono::milliseconds(50));
    if (webkit_web_view_is_loading(view)) continue;
    if (run_js(view, "return document.querySelector('" + selector + "') ? 'yes' : 'no'").text == "yes") return true;
  }
}

TEST(CounterWindow, SellsAndAsksForOnePrint) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (make test-window runs this under Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  TempDir data;
  { std::ofstream(data.path / "reset-demo.json") << "{}"; }  // demo books at set-up

  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids(desktop::system_clock(), desktop::system_random());
  desktop::add_new_command_id(dispatcher, ids);
  desktop::CommandContext commands{slot, desktop::system_clock(), desktop::system_monotonic(),
                                   desktop::system_random(), ids};
  desktop::register_commands(dispatcher, commands);
  shell::Background background;
  ASSERT_TRUE(shell::setup(data.path, slot, ids, background));

  shell::MainWindow window(shell::embedded_assets(), dispatcher, shell::WindowOptions{data.path, false});
  int prints = 0;
  g_signal_connect(window.web_view(), "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer n) {
                     ++*static_cast<int*>(n);
                     return gboolean(TRUE);  // taken here: no dialog in a test
                   }),
                   &prints);
  window.load();
  ASSERT_TRUE(wait_for(window.web_view(), "#app .login, #app form, #app button"));

  // The cashier logs in and a drawer is open, through the page's own bridge.
  const std::string core = core_module_path();
  const std::string login = run_js(window.web_view(), R"(
    const { invoke } = await import(')" + core + R"(');
    const staff = await invoke('hub_staff');
    const cashier = staff.find((s) => s.role === 'cashier');
    await invoke('hub_login', { user: cashier.id, pin: '9604' });
    if ((await invoke('hub_drawer')) === null)
      await invoke('hub_open_drawer', { sessionId: await invoke('new_command_id'), float: '0' });
    return 'ok';)").text;
  ASSERT_EQ(login, "ok");
  webkit_web_view_reload(window.web_view());
  ASSERT_TRUE(wait_for(window.web_view(), "[data-testid=scan]"));

  // Scan, pay in cash with F10 twice, as the keyboard would.
  const std::string sale = run_js(window.web_view(), R"(
    const until = async (test) => {
      for (;;) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 50)) }
    }
    const key = (k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    const scan = document.querySelector('[data-testid=scan]');
    scan.value = '6139990000011';
    scan.dispatchEvent(new Event('input'));
    scan.form.requestSubmit();
    await until(() => document.querySelector('[data-testid=line]'));
    key('F10');
    const cash = await until(() => document.querySelector('[data-testid=pay-cash]'));
    cash.value = '1000';
    cash.dispatchEvent(new Event('input'));
    await until(() => document.querySelector('[data-testid=pay-change]'));
    key('F10');
    await until(() => document.querySelector('[data-testid=receipt-lines]'));
    return document.querySelector('[data-testid=counter-message]').textContent.trim();)").text;
  ASSERT_NE(sale.find("Vente validée"), std::string::npos) << sale;
  // The print request, then a moment for a second one that must not come.
  pump_until([&] { return prints > 0; });
  pump(std::chrono::milliseconds(1500));
  EXPECT_EQ(prints, 1);
}

}  // namespace
