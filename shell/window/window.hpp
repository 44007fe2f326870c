#pragma once
// The window `main`: a GTK window holding a WebKit web view that shows the
// embedded page under the korvane: scheme and passes the page's command calls
// to the dispatcher through a script message handler with reply.

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/dispatch/dispatcher.hpp"
#include "shell/assets/serve.hpp"
#include "shell/window/scan_keys.hpp"

namespace shell {

inline constexpr char kScheme[] = "korvane";
inline constexpr char kPageOrigin[] = "korvane://localhost";
inline constexpr char kBridgeName[] = "korvane";  // window.webkit.messageHandlers.korvane
// The bridge message by which the page says what its next print is (a
// receipt or a document) and in which language the page is.
inline constexpr char kReceiptPrintMessage[] = "window_print";
// The receipt printer and page set-up the station chose, in the data folder.
inline constexpr char kReceiptPrinterFile[] = "receipt-printer.ini";
// Page events the window sends: a print's outcome ({printed}) and a code
// scanned while one of the window's dialogs was up (the code).
inline constexpr char kPrintOutcomeEvent[] = "korvane-print-outcome";
inline constexpr char kWindowScanEvent[] = "korvane-window-scan";
inline constexpr int kWindowWidth = 1366;          // logical pixels
inline constexpr int kWindowHeight = 768;
inline constexpr int kMinWidth = 1024;
inline constexpr int kMinHeight = 640;

struct WindowOptions {
  // The data folder: the web view keeps the page's local storage in it, the
  // window its receipt printer.
  std::filesystem::path web_data_folder;
  // Page console lines to standard output (tests).
  bool console_to_stdout = false;
  // Shows the print dialog for a receipt and prints when the user confirms;
  // true when printing was chosen. Empty: WebKitGTK's own dialog. Tests hand
  // in one that picks a printer without a screen.
  std::function<bool(WebKitPrintOperation*, GtkWindow*)> receipt_dialog = {};
};

// Makes the process's messages (GTK's dialogs) able to follow the page's
// language: call once at the start of main, before any thread. Idempotent.
void prepare_dialog_language();

// Lives on the GTK main thread. The asset server and dispatcher must outlive it.
// While it lives it sees every event first (GDK's event handler): the keys
// typed into one of its dialogs go through its scan filter.
class MainWindow {
 public:
  MainWindow(const AssetServer& assets, const desktop::Dispatcher& dispatcher, const WindowOptions& options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Loads korvane://localhost/index.html.
  void load();
  // Unminimizes and gives the window the keyboard focus.
  void focus();

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const char* label() const { return "main"; }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
  static void on_event(GdkEvent* event, gpointer self);
  static gboolean on_quiet(gpointer self);
  // Forgets the receipt printer, here and in the data folder: the next
  // receipt asks again.
  void forget_receipt_printer();
  void load_receipt_printer();
  void save_receipt_printer();
  // Follows a receipt's print to its end: a printer chosen now is kept once
  // it has printed, a failure forgets it, and the page hears the outcome.
  void watch_receipt(WebKitPrintOperation* operation, bool chosen_now);
  void tell_page(const std::string& event, const std::string& detail_json);
  // The keys typed into a dialog of the window, and the codes scanned there.
  void filter_dialog_key(GdkEvent* event);
  void replay_held_keys();
  void deliver_scans();

  const AssetServer& assets_;
  const desktop::Dispatcher& dispatcher_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool destroyed_ = false;  // the user closed the window
  std::function<bool(WebKitPrintOperation*, GtkWindow*)> receipt_dialog_;
  // Receipts go to the printer the station chose at its first receipt, kept
  // in the data folder across logins and restarts, without a dialog a scan
  // could type into; a failed print forgets it, and the next receipt asks.
  std::filesystem::path receipt_file_;
  std::deque<bool> announced_;  // the prints the page announced, in order: true for a receipt
  GtkPrintSettings* receipt_settings_ = nullptr;    // owned; null until chosen
  GtkPageSetup* receipt_page_setup_ = nullptr;      // owned; null until chosen
  ScanKeys scan_keys_;
  std::vector<GdkEvent*> held_keys_;  // owned copies, in order
  guint quiet_timer_ = 0;
  std::vector<std::string> scans_;  // scanned in a dialog, for the page
};

// The LANGUAGE list gettext reads for a page language ("fr", "ar", "en").
std::string dialog_languages(std::string_view page_language);

// Whether a navigation to `uri` stays on the page's own origin (or is a
// blank frame, which printing uses).
bool navigation_allowed(std::string_view uri);

}  // namespace shell
