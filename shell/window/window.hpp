#pragma once
// The window `main`: a GTK window holding a WebKit web view that shows the
// embedded page under the korvane: scheme and passes the page's command calls
// to the dispatcher through a script message handler with reply.

#include <filesystem>
#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/dispatch/dispatcher.hpp"
#include "shell/assets/serve.hpp"

namespace shell {

inline constexpr char kScheme[] = "korvane";
inline constexpr char kPageOrigin[] = "korvane://localhost";
inline constexpr char kBridgeName[] = "korvane";  // window.webkit.messageHandlers.korvane
// The bridge message by which the page says its next print is a receipt.
inline constexpr char kReceiptPrintMessage[] = "window_print";
inline constexpr int kWindowWidth = 1366;          // logical pixels
inline constexpr int kWindowHeight = 768;
inline constexpr int kMinWidth = 1024;
inline constexpr int kMinHeight = 640;

struct WindowOptions {
  // Where the web view keeps the page's local storage: inside the data folder.
  std::filesystem::path web_data_folder;
  // Page console lines to standard output (tests).
  bool console_to_stdout = false;
  // Shows the print dialog for a receipt and prints when the user confirms;
  // true when printing was chosen. Empty: WebKitGTK's own dialog. Tests hand
  // in one that picks a printer without a screen.
  std::function<bool(WebKitPrintOperation*, GtkWindow*)> receipt_dialog = {};
};

// Lives on the GTK main thread. The asset server and dispatcher must outlive it.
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
  // Forgets the receipt printer: the next receipt asks again.
  void forget_receipt_printer();

  const AssetServer& assets_;
  const desktop::Dispatcher& dispatcher_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool destroyed_ = false;  // the user closed the window
  std::function<bool(WebKitPrintOperation*, GtkWindow*)> receipt_dialog_;
  // Receipts go to the printer chosen at the first receipt of a login,
  // without a dialog a scan could type into; logging in or out forgets it.
  bool receipt_next_ = false;                       // the page announced a receipt
  GtkPrintSettings* receipt_settings_ = nullptr;    // owned; null until chosen
  GtkPageSetup* receipt_page_setup_ = nullptr;      // owned; null until chosen
};

// Whether a navigation to `uri` stays on the page's own origin (or is a
// blank frame, which printing uses).
bool navigation_allowed(std::string_view uri);

}  // namespace shell
