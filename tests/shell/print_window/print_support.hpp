#pragma once
// What the print tests of the window share: the demo books behind a door
// that can lengthen an invoice to any number of lines, the print system of
// the tests' own (started once for the whole program, before anything
// prints), the page driven to print (a sale's receipt, an A4 invoice, the
// Z), GTK's print dialog looked at, and what came out read back: a PDF's
// words with their boxes and its pages as pictures.
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>
#include <nlohmann/json.hpp>

#include "tests/shell/counter_window/counter_support.hpp"
#include "tests/shell/counter_window/private_cups.hpp"

namespace print_support {

using namespace counter_support;

// The print system, up before the first test: CUPS's clients read where it
// is once, at their first use.
inline PrivateCups*& cups_slot() {
  static PrivateCups* cups = nullptr;
  return cups;
}
class CupsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { cups_slot() = new PrivateCups; }
  void TearDown() override {
    delete cups_slot();
    cups_slot() = nullptr;
  }
};
inline PrivateCups& cups() { return *cups_slot(); }

// Demo books behind a door whose invoices carry `invoice_lines` lines (0:
// as the books hold them), named "L001 …" in each language.
struct PrintBooks {
  DemoBooks demo;
  desktop::Dispatcher door;
  int invoice_lines = 0;
  PrintBooks() {
    for (const std::string& name : demo.dispatcher.names()) {
      if (name == "hub_invoice") continue;
      door.add(name, [this](desktop::Invocation&& call) { demo.dispatcher.dispatch_command(std::move(call)); });
    }
    door.add("hub_invoice", [this](desktop::Invocation&& call) {
      auto outer = std::make_shared<desktop::Responder>(std::move(call.responder));
      const int wanted = invoice_lines;
      demo.dispatcher.dispatch_command(desktop::Invocation{
          call.name, call.payload, false, desktop::Responder([outer, wanted](bool ok, std::string text) {
            if (!ok) return outer->reject(text);
            nlohmann::json invoice = nlohmann::json::parse(text);
            nlohmann::json& lines = invoice["sale"]["lines"];
            if (wanted > 0 && !lines.empty()) {
              const nlohmann::json first = lines[0];
              lines = nlohmann::json::array();
              for (int i = 1; i <= wanted; ++i) {
                char tag[16];
                std::snprintf(tag, sizeof tag, "L%03d", i);
                nlohmann::json line = first;
                line["name_fr"] = std::string(tag) + " Article de la facture";
                line["name_ar"] = std::string(tag) + " مادة الفاتورة";
                lines.push_back(line);
              }
              invoice["sale"]["free"] = nlohmann::json::array();
            }
            outer->resolve(invoice);
          })});
    });
  }
};

// Logs `role` in through the page's bridge and shows the page again.
inline bool log_in(WebKitWebView* view, const std::string& role, const std::string& pin) {
  const std::string done = run_js(view, "const { invoke } = await import('" + core_module_path() + R"(');
    await invoke('hub_logout').catch(() => undefined);
    const staff = await invoke('hub_staff');
    await invoke('hub_login', { user: staff.find((s) => s.role === ')" + role + "').id, pin: '" + pin + R"(' });
    if ((await invoke('hub_drawer')) === null)
      await invoke('hub_open_drawer', { sessionId: await invoke('new_command_id'), float: '0' });
    return 'ok')").text;
  if (done != "ok") return false;
  webkit_web_view_reload(view);
  return wait_for(view, "[data-testid=scan]");
}

// Loads the page and logs `role` in, as log_in does.
inline bool open_logged_in(shell::MainWindow& window, const std::string& role, const std::string& pin) {
  window.load();
  return wait_for(window.web_view(), "#app .login, #app form, #app button") && log_in(window.web_view(), role, pin);
}

// The window's options on the data folder `data`, its print dialog the
// stand-in `dialog`.
inline shell::WindowOptions printing_through(FileDialog& dialog, const fs::path& data) {
  shell::WindowOptions options{data, false};
  options.print_dialog = dialog.runner();
  return options;
}

// Sets the page's language and shows the page again.
inline bool speak(WebKitWebView* view, const std::string& lang) {
  if (run_js(view, "localStorage.setItem('korva-locale', '" + lang + "'); return 'ok'").text != "ok") return false;
  webkit_web_view_reload(view);
  return wait_for(view, "[data-testid=scan]");
}

inline const std::string kUntil = page_until();

struct PdfWord {
  int page;  // from 1
  double x0, y0, x1, y1;  // points, from the page's top left
  std::string text;
};
struct PdfPages {
  std::vector<std::pair<double, double>> size;  // each page's width and height, points
  std::vector<PdfWord> words;
};

// The words of a PDF with their boxes (poppler's pdftotext).
inline PdfPages pdf_words(const fs::path& pdf) {
  const std::string text = command_output({"pdftotext", "-bbox", pdf.string(), "-"});
  PdfPages out;
  static const std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t end = text.find('\n', line_start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(line_start, end - line_start);
    line_start = end + 1;
    std::smatch m;
    if (std::regex_search(line, m, page)) {
      out.size.emplace_back(std::stod(m[1]), std::stod(m[2]));
    } else if (std::regex_search(line, m, word) && !out.size.empty()) {
      out.words.push_back({static_cast<int>(out.size.size()), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]),
                           std::stod(m[4]), m[5]});
    }
  }
  return out;
}

inline constexpr double kPointsPerMm = 72.0 / 25.4;

// The pages of a PDF as PNG pictures at `dpi`, named `stem`-1.png and so on.
inline std::vector<fs::path> pdf_pictures(const fs::path& pdf, const fs::path& stem, int dpi) {
  command_output({"pdftoppm", "-png", "-r", std::to_string(dpi), pdf.string(), stem.string()});
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(stem.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem.filename().string() + "-", 0) == 0 && entry.path().extension() == ".png") pictures.push_back(entry.path());
  }
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

// The codes zbar reads in a picture, one per symbol found.
inline std::vector<std::string> decoded(const fs::path& picture) {
  const std::string text = command_output({"zbarimg", "--quiet", "--raw", picture.string()});
  std::vector<std::string> codes;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) codes.push_back(text.substr(at, end - at));
  }
  return codes;
}

// Prints the first sale of the history as an A4 invoice of `lines` lines.
inline void print_invoice(WebKitWebView* view, int lines) {
  ASSERT_EQ(run_js(view, std::string(kUntil) + R"(
    document.querySelector('nav.menu [data-screen="history"]').click();
    (await until(() => document.querySelector('[data-testid=history-row] button'))).click();
    (await until(() => document.querySelector('[data-testid=invoice-open]'))).click();
    await until(() => document.querySelectorAll('[data-testid=a4-sheet] table:not(.totals) tbody tr').length === )" +
                         std::to_string(lines) + R"();
    document.querySelector('[data-testid=a4-print]').click();
    return 'ok')")
                .text,
            "ok");
}

inline void close_invoice(WebKitWebView* view) {
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=a4-close]').click(); return 'ok'").text, "ok");
}

// Prepares `copies` labels of the first article whose code is an EAN-13
// (the demo catalogue has others, printed as digits only) on `sheet` and
// prints them; answers the label's code.
inline std::string print_labels(WebKitWebView* view, int copies, const std::string& sheet) {
  return run_js(view, std::string(kUntil) + R"(
    document.querySelector('nav.menu [data-screen="stock"]').click();
    (await until(() => document.querySelector('[data-testid=labels-open]'))).click();
    const product = await until(() => document.querySelector('[data-testid=label-product] option:not([disabled])') &&
                                      document.querySelector('[data-testid=label-product]'));
    const copies = document.querySelector('[data-testid=label-copies]');
    copies.value = ')" + std::to_string(copies) + R"(';
    copies.dispatchEvent(new Event('input'));
    const sheet = document.querySelector('[data-testid=label-sheet]');
    sheet.value = ')" + sheet + R"(';
    sheet.dispatchEvent(new Event('change'));
    const labels = () => document.querySelectorAll('[data-testid=label-preview] .label');
    for (const option of product.querySelectorAll('option:not([disabled])')) {
      product.value = option.value;
      product.dispatchEvent(new Event('change'));
      await until(() => labels().length === 0);
      (await until(() => !document.querySelector('[data-testid=label-make]').disabled && document.querySelector('[data-testid=label-make]'))).click();
      await until(() => labels().length === )" + std::to_string(copies) + R"();
      if (labels()[0].querySelector('svg rect')) break;
    }
    const code = labels()[0].querySelector('.digits').textContent.replace(/\s/g, '');
    document.querySelector('[data-testid=label-print]').click();
    return code)")
      .text;
}

inline void close_labels(WebKitWebView* view) {
  run_js(view, "document.querySelector('[data-testid=label-dialog] .close').click(); return 'ok'");
}

// Closes the drawer with 4 850 counted, twice as the dialog asks, and waits
// for the Z report.
inline void close_drawer(WebKitWebView* view) {
  ASSERT_EQ(run_js(view, std::string(kUntil) + R"(
    (await until(() => document.querySelector('[data-testid=drawer-close]'))).click();
    const amount = await until(() => document.querySelector('[data-testid=drawer-amount]'));
    amount.value = '4850';
    amount.dispatchEvent(new Event('input'));
    document.querySelector('[data-testid=drawer-submit]').click();
    await until(() => document.querySelector('[data-testid=drawer-check]'));
    document.querySelector('[data-testid=drawer-submit]').click();
    await until(() => document.querySelector('[data-testid=z-report]'));
    return 'ok')")
                .text,
            "ok");
}

// Leaves the Z report and opens the drawer again.
inline void open_drawer(WebKitWebView* view) {
  ASSERT_EQ(run_js(view, std::string(kUntil) + R"(
    document.querySelector('[data-testid=z-done]').click();
    const amount = await until(() => document.querySelector('[data-testid=drawer-amount]'));
    amount.value = '5000';
    amount.dispatchEvent(new Event('input'));
    document.querySelector('[data-testid=drawer-submit]').click();
    await until(() => document.querySelector('[data-testid=drawer-close]'));
    return 'ok')")
                .text,
            "ok");
}

// What GTK's print dialog offers, seen by look_at_dialog from a timeout
// while the window runs it.
struct OpenedDialog {
  int rows_wanted = 0;  // the printers the list shows once every one is listed
  bool print_enabled = false;
  std::string selected;
  int looks = 0;
  bool done = false;
};

inline int listed(GtkWidget* dialog) {
  GtkWidget* list = find_tree_view(dialog);
  GtkTreeModel* model = list != nullptr ? gtk_tree_view_get_model(GTK_TREE_VIEW(list)) : nullptr;
  return model != nullptr ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
}

// Once the dialog lists every printer and has nothing left to do, what it
// offers; then it is cancelled.
inline gboolean look_at_dialog(gpointer data) {
  auto* seen = static_cast<OpenedDialog*>(data);
  GtkWidget* dialog = print_dialog_up();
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

// What the receipt sheet says of its queue.
inline std::string queue_text(WebKitWebView* view) { return text_of(view, "receipt-queue"); }

// The window's answers about the receipts' prints, counted by the page
// from its start; the last one is kept (last_outcome).
inline int outcomes(WebKitWebView* view) {
  return std::stoi(run_js(view, R"(
    if (window.__outcomes === undefined) {
      window.__outcomes = 0;
      window.addEventListener('korvane-print-outcome', (e) => { window.__outcomes++; window.__lastOutcome = e.detail });
    }
    return String(window.__outcomes))").text);
}
inline nlohmann::json last_outcome(WebKitWebView* view) {
  return nlohmann::json::parse(run_js(view, "return JSON.stringify(window.__lastOutcome ?? null)").text, nullptr, false);
}
// Until the window has answered one more print than `before`.
inline void wait_outcome(WebKitWebView* view, int before) {
  pump_until([&] { return outcomes(view) > before; });
}

// A sale whose receipt the window has answered for.
inline void scan_and_pay(WebKitWebView* view) {
  const int before = outcomes(view);
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=scan]').focus(); return 'ok'").text, "ok");
  type_keys(view, "6139990000011\n");
  wait_lines(view, 1);
  pay_cash(view);
  wait_outcome(view, before);
}

inline void close_receipt(WebKitWebView* view) {
  ASSERT_EQ(run_js(view, "document.querySelector('[data-testid=receipt-close]').click(); return 'ok'").text, "ok");
}

inline void press_f12(WebKitWebView* view) {
  run_js(view, "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F12', bubbles: true })); return 'ok'");
}

}  // namespace print_support
