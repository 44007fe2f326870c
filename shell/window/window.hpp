#pragma once
// The window `main`: a GTK window holding a WebKit web view that shows the
// embedded page under the korvane: scheme and passes the page's command calls
// to the dispatcher through a script message handler with reply.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/dispatch/dispatcher.hpp"
#include "shell/assets/serve.hpp"
#include "shell/window/counter_keep.hpp"
#include "shell/window/print_dialog.hpp"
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
// The bridge message by which the cashier lets the receipt printer go: the
// next receipt asks for one.
inline constexpr char kChoosePrinterMessage[] = "window_choose_printer";
// The printer last chosen for documents, for each paper, in the data folder.
inline constexpr char kDocumentPrintersFile[] = "document-printers.ini";
// What the counter keeps across a stop of the window (CounterKeep), in the
// data folder, and the bridge messages that read it whole ({key: text}) and
// change one key ({key, text}; a null text forgets it), answered once the
// change is on disk.
inline constexpr char kCounterKeepFile[] = "counter-kept.json";
inline constexpr char kKeptMessage[] = "window_kept";
inline constexpr char kKeepMessage[] = "window_keep";
// Page events the window sends: a receipt print's outcome ({printed, reason,
// reasons}: why it is not printed, and the printer's own state reasons) and
// a code scanned while one of the window's dialogs was up (the code).
inline constexpr char kPrintOutcomeEvent[] = "korvane-print-outcome";
inline constexpr char kWindowScanEvent[] = "korvane-window-scan";
// What came of an announced document's print ({id, sent, reason}: the id
// the page gave it, whether the printer or the file has it, why not).
inline constexpr char kDocumentOutcomeEvent[] = "korvane-document-outcome";
// The bridge message by which the page's script says the language it now
// speaks ({lang}): GTK's dialogs speak it and take its direction.
inline constexpr char kLanguageMessage[] = "window_language";
// The close button asks the page first (a cancelable event it may refuse,
// to ask about what is typed and not saved); the page closes the window
// with the bridge message once the user says so.
inline constexpr char kCloseAskedEvent[] = "korvane-window-close";
inline constexpr char kCloseMessage[] = "window_close";
// A file the page offered for download ({name, file}: where it went, or
// {name, failed} / {name, cancelled}).
inline constexpr char kDownloadEvent[] = "korvane-download";
// Where prints for the print system are laid out before they are handed to
// it, in the data folder.
inline constexpr char kPrintSpoolFolder[] = "print-spool";
inline constexpr int kWindowWidth = 1366;          // logical pixels
inline constexpr int kWindowHeight = 768;
inline constexpr int kMinWidth = 1024;
inline constexpr int kMinHeight = 640;

struct WindowOptions {
  // The data folder: the web view keeps the page's local storage in it, the
  // window its printers and what the counter keeps.
  std::filesystem::path web_data_folder;
  // Page console lines to standard output (tests).
  bool console_to_stdout = false;
  // Shows the print dialog over the window, opening on the settings and
  // page set-up given (either may be null); true when printing was chosen,
  // with the choice put in their place (run_print_dialog's contract). Empty:
  // GTK's dialog (print_dialog.hpp). Tests hand in one that picks a printer
  // without a screen.
  std::function<bool(GtkWindow*, GtkPrintSettings**, GtkPageSetup**)> print_dialog = {};
  // Asks where a downloaded file goes, `suggested` its plain name: the path
  // chosen, or empty for none; `answer` is called once, on the main thread.
  // Empty: GTK's save dialog, opening on the Downloads folder. Tests hand in
  // one that answers without a screen.
  std::function<void(GtkWindow*, const std::string& suggested, std::function<void(std::string)> answer)> save_dialog = {};
};

// A document's paper and margins, in millimetres, as its page announces
// them: WebKitGTK lays a page out on the paper and margins of its print
// set-up and not on the sheet's own @page rule, so the window gives it the
// sheet's, whatever printer is chosen.
struct PageGeometry {
  double width = 0, height = 0;
  double top = 0, right = 0, bottom = 0, left = 0;
};
// Read from {size: [width, height], margins: [top, right, bottom, left]};
// nullopt when it is not that or not a sheet one could print.
std::optional<PageGeometry> page_geometry(const nlohmann::json& page);
// The page set-up for a document on `sheet`: the paper and orientation
// `chosen` names (null: the sheet's own paper, upright), the sheet's margins.
GtkPageSetup* document_page_setup(const PageGeometry& sheet, GtkPageSetup* chosen);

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

  // Closes the window as a logout or a shutdown does: at once, without
  // asking the page, every dialog up answered as cancelled (a print that
  // was waiting on one does not go).
  void close();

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
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static void on_event(GdkEvent* event, gpointer self);
  static gboolean on_quiet(gpointer self);
  struct Announced;
  // Forgets the receipt printer, here and in the data folder: the next
  // receipt asks again.
  void forget_receipt_printer();
  void load_receipt_printer();
  void save_receipt_printer();
  // Prints `operation` on the printer `settings` name. To a queue of the
  // print system (`queue`) WebKit prints a PDF into the spool folder, handed
  // to the queue from a thread of its own, each request within its deadline:
  // WebKit hands a print to a queue on the main thread, where a scheduler
  // gone quiet would hold the window for minutes. Any other printer (the
  // file printer) prints as WebKit prints. `done` hears what came of it, on
  // the main thread, while the window lives.
  void print_to(WebKitPrintOperation* operation, GtkPrintSettings* settings, GtkPageSetup* setup, bool queue,
                std::function<void(MainWindow&, Sent)> done);
  // Follows a receipt's print to its end: a printer chosen now is kept once
  // it has printed (`keep`), a failure forgets it, and the page hears the
  // outcome; a queue that refused the job or holds it, or a job that has not
  // started printing after a few seconds, counts as not printed, with its word.
  void finish_receipt(Sent sent, bool chosen_now, bool keep, const std::string& printer, double narrow_roll_mm);
  void print_receipt(WebKitPrintOperation* operation, const Announced& announced);
  void print_document(WebKitPrintOperation* operation, const PageGeometry& sheet, const Announced& announced);
  // Every dialog of the process that is up answered as cancelled.
  static void cancel_dialogs();
  // The downloaded file's destination chosen (empty: none), and the page told.
  void save_download(WebKitDownload* download, const std::string& name);
  // The print dialog for `paper`; `*keep` false when the choice is the file
  // printer the dialog selected by itself. GTK's dialog opens only once the
  // print system is seen to answer; when it does not, a receipt's is not
  // shown (`*quiet`) and a document's lists the file printer alone.
  bool run_dialog(GtkPrintSettings** settings, GtkPageSetup** setup, const PrintPaper& paper,
                  const std::vector<QueuePaper>& papers, bool* keep, bool* quiet);
  // `work` on a thread of its own, then `done` on the main thread while the
  // window lives: the print system is never asked on the main thread.
  void off_main(std::function<void()> work, std::function<void(MainWindow&)> done);
  // The queue of `printer` asked now: on a thread, the main loop running
  // meanwhile (inside a print, whose page waits anyway).
  QueueReport settle_now(const std::string& printer);
  // Whatever `work` answers, asked on a thread while the main loop runs, as settle_now.
  template <typename T>
  T ask_now(std::function<T()> work);
  void answer_announcements();
  // The printer last chosen for documents on a paper, kept in the data folder.
  std::string document_printer(const PageGeometry& sheet) const;
  void keep_document_printer(const PageGeometry& sheet, const char* printer);
  void tell_page(const std::string& event, const std::string& detail_json);
  void tell_receipt_outcome(bool printed, std::string_view why = {}, const std::vector<std::string>& reasons = {},
                            double narrow_roll_mm = 0);
  void tell_document_outcome(const std::string& id, bool sent, std::string_view why = {});
  // The keys typed into a dialog of the window, and the codes scanned there.
  void filter_dialog_key(GdkEvent* event);
  void replay_held_keys();
  void deliver_scans();
  static gboolean on_deliver(gpointer self);

  const AssetServer& assets_;
  const desktop::Dispatcher& dispatcher_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // a reference of ours: it outlives the window's destruction
  bool destroyed_ = false;  // the user closed the window
  bool asking_close_ = false;  // the close button was pressed, the page not heard yet
  guint close_fallback_ = 0;    // closes the window if the page never answers
  CounterKeep counter_keep_;
  std::function<bool(GtkWindow*, GtkPrintSettings**, GtkPageSetup**)> print_dialog_;
  std::function<void(GtkWindow*, const std::string&, std::function<void(std::string)>)> save_dialog_;
  std::filesystem::path spool_;  // the PDFs of prints on their way to a queue
  // Receipts go to the printer the station chose at its first receipt, kept
  // in the data folder across logins and restarts, without a dialog a scan
  // could type into; a failed print forgets it, and the next receipt asks.
  std::filesystem::path receipt_file_;
  std::filesystem::path documents_file_;  // the printer last chosen for each paper of documents
  // A print the page announced. What the print system says is asked as it
  // is announced, off the main thread, and the announcement answered once
  // it is known (in order), so that the print finds it ready: the queue of
  // the kept receipt printer, or the queues' papers for the dialog.
  struct Announced {
    bool receipt = false;
    std::optional<PageGeometry> page;  // a document's sheet
    std::string id;                     // the page's name for a document's print, told back with its outcome
    bool ready = false;                 // what the print system says is known
    std::string checked;                // the printer whose queue `queue` is (the kept receipt printer)
    QueueReport queue;
    std::vector<QueuePaper> papers;
    std::function<void()> answer;       // answers the page's announcement
  };
  std::deque<std::shared_ptr<Announced>> announced_;    // the prints the page announced, in order
  std::deque<std::shared_ptr<Announced>> unanswered_;  // announcements not answered yet, in order
  GtkPrintSettings* receipt_settings_ = nullptr;    // owned; null until chosen
  GtkPageSetup* receipt_page_setup_ = nullptr;      // owned; null until chosen
  ScanKeys scan_keys_;
  std::vector<GdkEvent*> held_keys_;  // owned copies, in order
  guint quiet_timer_ = 0;
  std::vector<std::string> scans_;  // scanned in a dialog, for the page
  int dialogs_ = 0;                 // print dialogs of the window up now: every key goes through the scan filter
  guint deliver_idle_ = 0;
};

// The LANGUAGE list gettext reads for a page language ("fr", "ar", "en").
std::string dialog_languages(std::string_view page_language);

// Whether a navigation to `uri` stays on the page's own origin (or is a
// blank frame, which printing uses).
bool navigation_allowed(std::string_view uri);
// Whether `uri` is a file the page made and offers for download (a blob of
// the page's own origin): saved where the user says, never shown.
bool page_download(std::string_view uri);
// Whether a context menu item of WebKit's edits a field (cut, copy, paste,
// delete, select all): the only items the window's menu keeps.
bool editing_action(WebKitContextMenuAction action);

}  // namespace shell
