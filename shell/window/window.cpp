#include "shell/window/window.hpp"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/platform/platform.hpp"
#include "shell/window/icon.hpp"

// glibc's count of message catalogue changes: raised, gettext looks its
// translations up again instead of answering from its cache.
extern "C" int _nl_msg_cat_cntr;

namespace shell {
namespace {

GdkPixbuf* load_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, icon_png().data(), icon_png().size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The icon is decoded on a worker thread (the image loaders' start-up alone
// takes milliseconds the page waits for) and set once it is ready; the task
// keeps the window object alive until then.
void decode_icon(GTask* task, gpointer, gpointer, GCancellable*) {
  g_task_return_pointer(task, load_icon(), g_object_unref);
}

void set_icon_when_decoded(GtkWindow* window) {
  GTask* task = g_task_new(window, nullptr, +[](GObject* source, GAsyncResult* result, gpointer) {
    if (auto* icon = static_cast<GdkPixbuf*>(g_task_propagate_pointer(G_TASK(result), nullptr))) {
      gtk_window_set_icon(GTK_WINDOW(source), icon);
      g_object_unref(icon);
    }
  }, nullptr);
  g_task_run_in_thread(task, &decode_icon);
  g_object_unref(task);
}

// Builds the envelope the command-call module reads.
std::string envelope(bool ok, const std::string& text) {
  if (ok) {
    // Copied once: a snapshot answer runs to tens of megabytes.
    std::string out;
    out.reserve(text.size() + 20);
    out += "{\"ok\":true,\"value\":";
    out += text;
    out += '}';
    return out;
  }
  return "{\"ok\":false,\"error\":" +
         nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

// A raw-bytes answer: the bridge carries only texts across to the page, so
// the bytes travel as base64 and the command-call module turns them back.
std::string bytes_envelope(std::string_view raw) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "{\"ok\":true,\"bytes\":\"";
  out.reserve(out.size() + (raw.size() + 2) / 3 * 4 + 2);
  std::size_t i = 0;
  for (; i + 3 <= raw.size(); i += 3) {
    const auto n = (static_cast<unsigned char>(raw[i]) << 16) | (static_cast<unsigned char>(raw[i + 1]) << 8) |
                   static_cast<unsigned char>(raw[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(n >> shift) & 0x3F]);
  }
  if (i < raw.size()) {
    const bool two = i + 1 < raw.size();
    const auto n = (static_cast<unsigned char>(raw[i]) << 16) | (two ? static_cast<unsigned char>(raw[i + 1]) << 8 : 0);
    out.push_back(kAlphabet[(n >> 18) & 0x3F]);
    out.push_back(kAlphabet[(n >> 12) & 0x3F]);
    out.push_back(two ? kAlphabet[(n >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  out += "\"}";
  return out;
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;
};

gboolean send_reply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(p->context, p->text.c_str());
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
  return G_SOURCE_REMOVE;
}

constexpr char kWindowKey[] = "korvane-main-window";  // the MainWindow, on its web view

MainWindow* window_of(gpointer view) {
  return static_cast<MainWindow*>(g_object_get_data(G_OBJECT(view), kWindowKey));
}

// GTK's own words (its print dialog's) in the page's language, and their
// direction. gettext reads the LANGUAGE list, except under the plain "C"
// locale; C.UTF-8, which every system has, lets it through, set for this
// thread only.
void apply_dialog_language(std::string_view page_language) {
  static std::string applied;
  const std::string languages = dialog_languages(page_language);
  if (languages.empty() || languages == applied) return;
  applied = languages;
  g_setenv("LANGUAGE", languages.c_str(), TRUE);
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0) {
    static const locale_t utf8 = newlocale(LC_MESSAGES_MASK, "C.UTF-8", duplocale(LC_GLOBAL_LOCALE));
    if (utf8 != static_cast<locale_t>(nullptr)) uselocale(utf8);
  }
  ++_nl_msg_cat_cntr;  // the translations looked up so far are looked up again
  gtk_widget_set_default_direction(page_language == "ar" ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
}

// How a key in one of the window's dialogs counts for the scan filter;
// `digit` is set for a digit, of the main rows or the keypad.
ScanKeys::Key key_kind(const GdkEventKey& key, char& digit) {
  const guint v = key.keyval;
  if (v >= GDK_KEY_0 && v <= GDK_KEY_9) {
    digit = static_cast<char>('0' + (v - GDK_KEY_0));
    return ScanKeys::Key::digit;
  }
  if (v >= GDK_KEY_KP_0 && v <= GDK_KEY_KP_9) {
    digit = static_cast<char>('0' + (v - GDK_KEY_KP_0));
    return ScanKeys::Key::digit;
  }
  if (v == GDK_KEY_Return || v == GDK_KEY_KP_Enter || v == GDK_KEY_ISO_Enter) return ScanKeys::Key::enter;
  return key.is_modifier ? ScanKeys::Key::modifier : ScanKeys::Key::other;
}

// The state of a receipt's print, kept on its operation.
constexpr char kReceiptKey[] = "korvane-receipt";
struct ReceiptPrint {
  bool chosen_now;      // the printer was chosen in the dialog for this print
  bool keep;            // and is to be kept once it has printed
  std::string printer;  // its name
  bool failed = false;
};

// A receipt's paper, for the dialog's choice of printer.
constexpr PrintPaper kRoll{true};

// The state of a document's print: the printer chosen and its sheet.
constexpr char kDocumentKey[] = "korvane-document";
struct DocumentPrint {
  PageGeometry sheet;
  std::string printer;
  bool failed = false;
};

const char* printer_of(GtkPrintSettings* settings) {
  const char* name = settings != nullptr ? gtk_print_settings_get_printer(settings) : nullptr;
  return name != nullptr ? name : "";
}

// The group of the documents' printer file for a paper ("210x297").
std::string paper_group(const PageGeometry& sheet) {
  char group[64];
  std::snprintf(group, sizeof group, "%.0fx%.0f", sheet.width, sheet.height);
  return group;
}

}  // namespace

std::string dialog_languages(std::string_view page_language) {
  if (page_language == "fr") return "fr";
  if (page_language == "ar") return "ar";
  if (page_language == "en") return "en_GB:en";
  return "";
}

// LANGUAGE is made to exist before any thread can read it: later it is only
// replaced, which glibc does without moving the environment under a reader.
void prepare_dialog_language() {
  if (g_getenv("LANGUAGE") == nullptr) g_setenv("LANGUAGE", "", FALSE);
}

std::optional<PageGeometry> page_geometry(const nlohmann::json& page) {
  if (!page.is_object() || !page.contains("size") || !page.contains("margins")) return std::nullopt;
  const nlohmann::json& size = page["size"];
  const nlohmann::json& margins = page["margins"];
  if (!size.is_array() || size.size() != 2 || !margins.is_array() || margins.size() != 4) return std::nullopt;
  for (const auto* list : {&size, &margins}) {
    for (const auto& v : *list) {
      if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0) return std::nullopt;
    }
  }
  PageGeometry g{size[0].get<double>(), size[1].get<double>(), margins[0].get<double>(), margins[1].get<double>(),
                 margins[2].get<double>(), margins[3].get<double>()};
  // A sheet a printer could take, with room inside its margins.
  if (g.width < 10 || g.height < 10 || g.width > 2000 || g.height > 2000) return std::nullopt;
  if (g.left + g.right >= g.width || g.top + g.bottom >= g.height) return std::nullopt;
  return g;
}

GtkPageSetup* document_page_setup(const PageGeometry& sheet, GtkPageSetup* chosen) {
  GtkPageSetup* setup = gtk_page_setup_new();
  if (chosen != nullptr) {
    gtk_page_setup_set_paper_size(setup, gtk_page_setup_get_paper_size(chosen));
    gtk_page_setup_set_orientation(setup, gtk_page_setup_get_orientation(chosen));
  } else {
    GtkPaperSize* paper = nullptr;
    if (std::fabs(sheet.width - 210) < 0.5 && std::fabs(sheet.height - 297) < 0.5) {
      paper = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    } else {
      const std::string name = "korvane_" + paper_group(sheet) + "mm";
      paper = gtk_paper_size_new_custom(name.c_str(), (paper_group(sheet) + " mm").c_str(), sheet.width, sheet.height,
                                        GTK_UNIT_MM);
    }
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
  }
  gtk_page_setup_set_top_margin(setup, sheet.top, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, sheet.right, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, sheet.bottom, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, sheet.left, GTK_UNIT_MM);
  return setup;
}

bool navigation_allowed(std::string_view uri) {
  const std::string_view origin = kPageOrigin;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

MainWindow::MainWindow(const AssetServer& assets, const desktop::Dispatcher& dispatcher, const WindowOptions& options)
    : assets_(assets), dispatcher_(dispatcher), counter_keep_(options.web_data_folder / kCounterKeepFile) {
  const std::string data_dir = (options.web_data_folder / "webview").string();
  const std::string cache_dir = (options.web_data_folder / "webview-cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context_, kScheme, &MainWindow::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kBridgeName).c_str(),
                   G_CALLBACK(&MainWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kBridgeName, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       nullptr));
  // Held until this object goes, after the window that shows it: a close
  // button destroys the window and its children first.
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout ? TRUE : FALSE);
  // The page is forms and lists, painted sooner on the CPU than through GL
  // compositing, which without a GPU (virtual machines, remote displays) runs
  // in software and costs seconds of the start.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
  print_dialog_ = options.print_dialog;
  receipt_file_ = options.web_data_folder / kReceiptPrinterFile;
  documents_file_ = options.web_data_folder / kDocumentPrintersFile;
  load_receipt_printer();
  g_object_set_data(G_OBJECT(view_), kWindowKey, this);
  g_signal_connect(view_, "print", G_CALLBACK(&MainWindow::on_print), this);
  gdk_event_handler_set(&MainWindow::on_event, this, nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_widget_set_name(GTK_WIDGET(window_), label());
  gtk_window_set_title(window_, std::string(kProductName).c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  GdkGeometry min{};
  min.min_width = kMinWidth;
  min.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &min, GDK_HINT_MIN_SIZE);
  set_icon_when_decoded(window_);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<MainWindow*>(self)->destroyed_ = true;
                   }),
                   this);
  // Back from a dialog of its own: what was scanned there goes to the page.
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     static_cast<MainWindow*>(self)->deliver_scans();
                     return gboolean(FALSE);
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));
}

MainWindow::~MainWindow() {
  // The page that announced them goes with the window.
  for (const auto& a : unanswered_) a->answer();
  unanswered_.clear();
  gdk_event_handler_set(+[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  if (quiet_timer_ != 0) g_source_remove(quiet_timer_);
  if (deliver_idle_ != 0) g_source_remove(deliver_idle_);
  for (GdkEvent* e : held_keys_) gdk_event_free(e);
  // Nothing the page or GTK does from here on reaches this object.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_object_set_data(G_OBJECT(view_), kWindowKey, nullptr);
  g_clear_object(&receipt_settings_);
  g_clear_object(&receipt_page_setup_);
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

void MainWindow::load() { webkit_web_view_load_uri(view_, (std::string(kPageOrigin) + "/index.html").c_str()); }

void MainWindow::focus() {
  if (destroyed_) return;
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Response r = w->assets_.serve(path != nullptr && *path != '\0' ? path : "/");
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), r.status == 200 ? "OK" : "Error");
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  // With custom headers set WebKit takes the type from them, so it is there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : r.headers) soup_message_headers_replace(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  bool understood = false;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string()) {
      name = msg["cmd"].get<std::string>();
      if (msg.contains("args")) args = msg["args"];
      understood = true;
    }
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  // Replies go out on the main thread, whichever thread answered. (Not
  // g_main_context_invoke: a worker that finds the main context free for a
  // moment, between two turns of its loop, would run the reply itself.)
  auto deliver = [](PendingReply* p) {
    if (g_main_context_is_owner(g_main_context_default())) {
      send_reply(p);
    } else {
      g_idle_add_full(G_PRIORITY_DEFAULT, &send_reply, p, nullptr);
    }
  };
  auto answer = [reply, context, deliver](bool ok, std::string text) {
    deliver(new PendingReply{reply, context, envelope(ok, text)});
  };
  auto bytes = [reply, context, deliver](std::string raw) {
    deliver(new PendingReply{reply, context, bytes_envelope(raw)});
  };
  if (!understood) {
    answer(false, "bridge: malformed call");
  } else if (name == kReceiptPrintMessage) {
    // Answered once noted and once what the print system says of it is
    // known, so the page prints only after the window knows. Kept in order:
    // two prints asked at once are announced before either reaches the
    // window, and answered in that order. An announcement never printed
    // ages out.
    auto print = std::make_shared<Announced>();
    print->receipt = args.is_object() && args.value("kind", "") == "receipt";
    if (!print->receipt && args.is_object() && args.contains("page")) print->page = page_geometry(args["page"]);
    print->answer = [answer] { answer(true, "null"); };
    w->announced_.push_back(print);
    if (w->announced_.size() > 8) w->announced_.pop_front();
    w->unanswered_.push_back(print);
    if (args.is_object() && args.contains("lang") && args["lang"].is_string())
      apply_dialog_language(args["lang"].get<std::string>());
    auto done = [print](MainWindow& window) {
      print->ready = true;
      window.answer_announcements();
    };
    if (print->receipt && w->receipt_settings_ != nullptr) {
      // The kept printer's queue: a receipt never waits, unsaid, in a queue
      // that refuses, holds or does not print it, nor behind one that waits.
      print->checked = printer_of(w->receipt_settings_);
      w->off_main([print] { print->queue = settle_queue(print->checked); }, done);
    } else if (print->receipt || print->page) {
      w->off_main([print] { print->papers = queue_papers(); }, done);
    } else {
      print->ready = true;
      w->answer_announcements();
    }
  } else if (name == kChoosePrinterMessage) {
    w->forget_receipt_printer();
    answer(true, "true");
  } else if (name == kKeptMessage) {
    answer(true, w->counter_keep_.all());
  } else if (name == kKeepMessage) {
    const bool readable = args.is_object() && args.contains("key") && args["key"].is_string() && args.contains("text") &&
                          (args["text"].is_string() || args["text"].is_null());
    if (!readable) {
      answer(false, "bridge: malformed call");
    } else {
      std::optional<std::string> text;
      if (args["text"].is_string()) text = args["text"].get<std::string>();
      w->counter_keep_.put(args["key"].get<std::string>(), std::move(text),
                           [answer](bool written) { answer(written, written ? "true" : "keep"); });
    }
  } else {
    desktop::answer_call(w->dispatcher_, std::move(name), std::move(args), false, answer, bytes);
  }
  return TRUE;
}

void MainWindow::forget_receipt_printer() {
  g_clear_object(&receipt_settings_);
  g_clear_object(&receipt_page_setup_);
  std::error_code ignored;
  std::filesystem::remove(receipt_file_, ignored);
}

// A file that does not read is no choice: the next receipt asks.
void MainWindow::load_receipt_printer() {
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, receipt_file_.c_str(), G_KEY_FILE_NONE, nullptr)) {
    receipt_settings_ = gtk_print_settings_new_from_key_file(file, nullptr, nullptr);
    if (receipt_settings_ != nullptr) receipt_page_setup_ = gtk_page_setup_new_from_key_file(file, nullptr, nullptr);
  }
  g_key_file_free(file);
}

void MainWindow::save_receipt_printer() {
  if (receipt_settings_ == nullptr) return;
  GKeyFile* file = g_key_file_new();
  gtk_print_settings_to_key_file(receipt_settings_, file, nullptr);
  if (receipt_page_setup_ != nullptr) gtk_page_setup_to_key_file(receipt_page_setup_, file, nullptr);
  // Written whole or not at all (a temporary file renamed over the old one).
  if (!g_key_file_save_to_file(file, receipt_file_.c_str(), nullptr)) {
    std::error_code ignored;
    std::filesystem::remove(receipt_file_, ignored);
  }
  g_key_file_free(file);
}

void MainWindow::tell_page(const std::string& event, const std::string& detail_json) {
  const std::string script = "window.dispatchEvent(new CustomEvent(" + nlohmann::json(event).dump() +
                             ", { detail: " + detail_json + " }))";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::tell_receipt_outcome(bool printed, std::string_view why, const std::vector<std::string>& reasons) {
  nlohmann::json detail = {{"printed", printed}};
  if (!why.empty()) detail["reason"] = std::string(why);
  if (!reasons.empty()) detail["reasons"] = reasons;
  tell_page(kPrintOutcomeEvent, detail.dump());
}

void MainWindow::answer_announcements() {
  while (!unanswered_.empty() && unanswered_.front()->ready) {
    const auto print = unanswered_.front();
    unanswered_.pop_front();
    print->answer();
  }
}

namespace {
// What a thread of off_main hands back to the main thread.
struct OffMain {
  GObject* view;  // a reference: the window is looked up on it
  std::function<void()> work;
  std::function<void(MainWindow&)> done;
};
}  // namespace

void MainWindow::off_main(std::function<void()> work, std::function<void(MainWindow&)> done) {
  auto* job = new OffMain{G_OBJECT(g_object_ref(view_)), std::move(work), std::move(done)};
  std::thread([job] {
    job->work();
    // An idle of the main context, never called here: this thread could
    // take the context between two of the main thread's iterations.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) {
      std::unique_ptr<OffMain> back(static_cast<OffMain*>(data));
      if (MainWindow* w = window_of(back->view)) back->done(*w);
      g_object_unref(back->view);
      return gboolean(G_SOURCE_REMOVE);
    }, job, nullptr);
  }).detach();
}

QueueReport MainWindow::settle_now(const std::string& printer) {
  auto report = std::make_shared<QueueReport>();
  auto known = std::make_shared<bool>(false);
  off_main([report, printer] { *report = settle_queue(printer); }, [known](MainWindow&) { *known = true; });
  // Keys typed meanwhile go through the scan filter, as in the dialog.
  ++dialogs_;
  while (!*known) g_main_context_iteration(nullptr, TRUE);
  --dialogs_;
  return *report;
}

void MainWindow::watch_receipt(WebKitPrintOperation* operation, bool chosen_now, bool keep, std::string printer) {
  g_object_set_data_full(G_OBJECT(operation), kReceiptKey, new ReceiptPrint{chosen_now, keep, std::move(printer)},
                         [](gpointer p) { delete static_cast<ReceiptPrint*>(p); });
  // The printer gone or refusing: the next receipt asks again.
  g_signal_connect_object(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation* op, GError*, gpointer view) {
                            static_cast<ReceiptPrint*>(g_object_get_data(G_OBJECT(op), kReceiptKey))->failed = true;
                            if (MainWindow* w = window_of(view)) w->forget_receipt_printer();
                          }),
                          view_, GConnectFlags(0));
  g_signal_connect_object(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer view) {
                            const ReceiptPrint print = *static_cast<ReceiptPrint*>(g_object_get_data(G_OBJECT(op), kReceiptKey));
                            MainWindow* w = window_of(view);
                            if (w == nullptr) return;
                            if (print.failed) return w->tell_receipt_outcome(false);
                            // Handed to the queue is not printed: a queue that refused
                            // it, holds it or does not print it says so only when asked.
                            auto queue = std::make_shared<QueueReport>();
                            w->off_main([queue, printer = print.printer] { *queue = settle_queue(printer); },
                                        [queue, print](MainWindow& window) {
                                          const bool kept = queue->state == QueueState::ready ||
                                                            queue->state == QueueState::waiting ||
                                                            queue->state == QueueState::no_answer;
                                          if (!kept) window.forget_receipt_printer();
                                          else if (print.chosen_now && print.keep) window.save_receipt_printer();
                                          switch (queue->state) {
                                            case QueueState::ready: return window.tell_receipt_outcome(true);
                                            case QueueState::refusing: return window.tell_receipt_outcome(false, "refused");
                                            case QueueState::no_answer: return window.tell_receipt_outcome(false, "unconfirmed");
                                            default: return window.tell_receipt_outcome(false, "held", queue->reasons);
                                          }
                                        });
                          }),
                          view_, GConnectFlags(0));
}

bool MainWindow::run_dialog(GtkPrintSettings** settings, GtkPageSetup** setup, const PrintPaper& paper,
                            const std::vector<QueuePaper>& papers, bool* keep) {
  ++dialogs_;
  bool picked = true;
  const bool chosen = print_dialog_ ? print_dialog_(window_, settings, setup)
                                    : run_print_dialog(window_, settings, setup, paper, papers, &picked);
  --dialogs_;
  *keep = picked;
  // Keys a scanner was typing as the dialog went are the page's now, and
  // the next ones go to it as typed.
  if (scan_keys_.holding()) scan_keys_.quiet();
  replay_held_keys();
  return chosen;
}

// A receipt goes to the printer the station chose, without a dialog, once
// its queue is seen to take and print it: a receipt never waits, unsaid,
// in a queue that refuses it or holds it, nor behind one that waits there.
void MainWindow::print_receipt(WebKitPrintOperation* operation, const Announced& announced) {
  bool chosen_now = false;
  bool keep = true;
  GtkPrintSettings* settings = receipt_settings_ != nullptr ? GTK_PRINT_SETTINGS(g_object_ref(receipt_settings_)) : nullptr;
  GtkPageSetup* setup = receipt_page_setup_ != nullptr ? GTK_PAGE_SETUP(g_object_ref(receipt_page_setup_)) : nullptr;
  if (settings == nullptr) {
    if (!run_dialog(&settings, &setup, kRoll, announced.papers, &keep)) {
      g_clear_object(&settings);
      g_clear_object(&setup);
      tell_receipt_outcome(false);
      return;
    }
    chosen_now = true;
    // The file printer the dialog fell on prints this receipt, and the
    // next one asks again.
    if (keep) {
      g_clear_object(&receipt_settings_);
      g_clear_object(&receipt_page_setup_);
      receipt_settings_ = GTK_PRINT_SETTINGS(g_object_ref(settings));
      receipt_page_setup_ = setup != nullptr ? GTK_PAGE_SETUP(g_object_ref(setup)) : nullptr;
    }
  }
  std::string printer = printer_of(settings);
  const QueueReport queue = !chosen_now && announced.ready && announced.checked == printer ? announced.queue : settle_now(printer);
  const bool ready = queue.state == QueueState::ready;
  if (!ready) {
    if (queue.state == QueueState::refusing || queue.state == QueueState::stopped || queue.state == QueueState::holding) {
      forget_receipt_printer();
    } else if (chosen_now && keep) {
      save_receipt_printer();  // a real queue chosen: it waits on its printer or its scheduler
    }
    tell_receipt_outcome(false, queue.state == QueueState::holding ? "waiting" : queue_word(queue.state), queue.reasons);
  } else {
    webkit_print_operation_set_print_settings(operation, settings);
    if (setup != nullptr) webkit_print_operation_set_page_setup(operation, setup);
    watch_receipt(operation, chosen_now, keep, std::move(printer));
    webkit_print_operation_print(operation);
  }
  g_clear_object(&settings);
  g_clear_object(&setup);
}

std::string MainWindow::document_printer(const PageGeometry& sheet) const {
  GKeyFile* file = g_key_file_new();
  std::string name;
  if (g_key_file_load_from_file(file, documents_file_.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* kept = g_key_file_get_string(file, paper_group(sheet).c_str(), "printer", nullptr)) {
      name = kept;
      g_free(kept);
    }
  }
  g_key_file_free(file);
  return name;
}

void MainWindow::keep_document_printer(const PageGeometry& sheet, const char* printer) {
  GKeyFile* file = g_key_file_new();
  g_key_file_load_from_file(file, documents_file_.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  if (printer != nullptr) {
    g_key_file_set_string(file, paper_group(sheet).c_str(), "printer", printer);
  } else {
    g_key_file_remove_group(file, paper_group(sheet).c_str(), nullptr);
  }
  g_key_file_save_to_file(file, documents_file_.c_str(), nullptr);
  g_key_file_free(file);
}

// A document asks every time (it may go to a printer or to a PDF), opening
// on the printer last chosen for its paper, and is laid out on the sheet's
// own margins whatever printer and paper are chosen.
void MainWindow::print_document(WebKitPrintOperation* operation, const PageGeometry& sheet, const Announced& announced) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  if (const std::string kept = document_printer(sheet); !kept.empty()) gtk_print_settings_set_printer(settings, kept.c_str());
  GtkPageSetup* setup = document_page_setup(sheet, nullptr);
  bool keep = true;
  if (run_dialog(&settings, &setup, PrintPaper{false, sheet.width, sheet.height}, announced.papers, &keep)) {
    GtkPageSetup* laid = document_page_setup(sheet, setup);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, laid);
    g_object_unref(laid);
    g_object_set_data_full(G_OBJECT(operation), kDocumentKey, new DocumentPrint{sheet, printer_of(settings)},
                           [](gpointer p) { delete static_cast<DocumentPrint*>(p); });
    g_signal_connect_object(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation* op, GError*, gpointer) {
                              static_cast<DocumentPrint*>(g_object_get_data(G_OBJECT(op), kDocumentKey))->failed = true;
                            }),
                            view_, GConnectFlags(0));
    g_signal_connect_object(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer view) {
                              const auto* print = static_cast<DocumentPrint*>(g_object_get_data(G_OBJECT(op), kDocumentKey));
                              if (MainWindow* w = window_of(view))
                                w->keep_document_printer(print->sheet, print->failed ? nullptr : print->printer.c_str());
                            }),
                            view_, GConnectFlags(0));
    webkit_print_operation_print(operation);
  }
  g_object_unref(settings);
  g_object_unref(setup);
}

// Receipts and announced documents go the window's ways; any other print is
// left to WebKit's own dialog for the frame that asked.
gboolean MainWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  auto print = std::make_shared<Announced>();
  if (!w->announced_.empty()) {
    print = w->announced_.front();
    w->announced_.pop_front();
  }
  if (print->receipt) {
    w->print_receipt(operation, *print);
  } else if (print->page) {
    w->print_document(operation, *print->page, *print);
  } else {
    return FALSE;
  }
  w->deliver_scans();
  return TRUE;
}

void MainWindow::on_event(GdkEvent* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if ((event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) && event->key.window != nullptr) {
    // While a print dialog of the window is up, a key for the window too: a
    // scanner's first digits can reach it before the dialog has the keyboard.
    GdkWindow* own = w->destroyed_ ? nullptr : gtk_widget_get_window(GTK_WIDGET(w->window_));
    if (own != nullptr && (gdk_window_get_toplevel(event->key.window) != own || w->dialogs_ > 0)) {
      w->filter_dialog_key(event);
      return;
    }
  }
  gtk_main_do_event(event);
}

void MainWindow::filter_dialog_key(GdkEvent* event) {
  char digit = 0;
  const ScanKeys::Key key = key_kind(event->key, digit);
  // The key's own time, as the display stamped it.
  const std::uint32_t at =
      event->key.time != GDK_CURRENT_TIME ? event->key.time : static_cast<std::uint32_t>(g_get_monotonic_time() / 1000);
  const ScanKeys::Step step =
      event->type == GDK_KEY_PRESS ? scan_keys_.press(key, digit, at) : scan_keys_.release(key);
  if (step.replay) replay_held_keys();
  if (step.code) {
    for (GdkEvent* e : held_keys_) gdk_event_free(e);
    held_keys_.clear();
    scans_.push_back(*step.code);
    // Typed after the dialog went (its keys were still on their way): the
    // page has it now, not at some later focus.
    if (dialogs_ == 0 && deliver_idle_ == 0) deliver_idle_ = g_idle_add(&MainWindow::on_deliver, this);
  }
  switch (step.action) {
    case ScanKeys::Action::pass: gtk_main_do_event(event); break;
    case ScanKeys::Action::hold: held_keys_.push_back(gdk_event_copy(event)); break;
    case ScanKeys::Action::drop: break;
  }
  if (quiet_timer_ != 0) g_source_remove(quiet_timer_);
  quiet_timer_ = scan_keys_.holding() ? g_timeout_add(ScanKeys::kGapMs + 15, &MainWindow::on_quiet, this) : 0;
}

// No key for a while. A key already waiting in the queue is read first: its
// own time says whether the run goes on.
gboolean MainWindow::on_quiet(gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (gdk_events_pending()) return G_SOURCE_CONTINUE;
  w->quiet_timer_ = 0;
  if (w->scan_keys_.quiet().replay) w->replay_held_keys();
  return G_SOURCE_REMOVE;
}

// Handed on in order; a key typed into a dialog that is gone goes to the
// window, where the next ones go.
void MainWindow::replay_held_keys() {
  std::vector<GdkEvent*> held;
  held.swap(held_keys_);
  GdkWindow* own = destroyed_ ? nullptr : gtk_widget_get_window(GTK_WIDGET(view_));
  for (GdkEvent* e : held) {
    GdkWindow* to = e->key.window;
    if ((to == nullptr || gdk_window_is_destroyed(to) || !gdk_window_is_visible(gdk_window_get_toplevel(to))) &&
        own != nullptr) {
      if (to != nullptr) g_object_unref(to);
      e->key.window = GDK_WINDOW(g_object_ref(own));
    }
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

gboolean MainWindow::on_deliver(gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->deliver_idle_ = 0;
  w->deliver_scans();
  return G_SOURCE_REMOVE;
}

void MainWindow::deliver_scans() {
  std::vector<std::string> codes;
  codes.swap(scans_);
  for (const std::string& code : codes) tell_page(kWindowScanEvent, nlohmann::json(code).dump());
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !navigation_allowed(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace shell
