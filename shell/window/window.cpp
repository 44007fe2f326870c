#include "shell/window/window.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <cups/cups.h>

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

// A receipt's paper, for the dialog's choice of printer.
constexpr PrintPaper kRoll{true};

// A print on its way to its printer, kept on its operation.
constexpr char kPrintKey[] = "korvane-print";
struct Spooled {
  std::string printer;  // the queue, or the other printer WebKit prints to
  std::string pdf;      // the PDF WebKit lays the print out into, for a queue; empty otherwise
  std::string title;    // the job's
  std::vector<std::pair<std::string, std::string>> options;  // the queue's job options
  std::function<void(MainWindow&, Sent)> done;
  bool failed = false;  // WebKit said the print failed
};

// The job options GTK would give the queue for these settings: the
// driver's own options the dialog set (GTK keeps them as "cups-" keys),
// the paper, both sides. WebKit lays out copies, pages per sheet and the
// page order itself.
std::vector<std::pair<std::string, std::string>> job_options(GtkPrintSettings* settings, GtkPageSetup* setup) {
  std::vector<std::pair<std::string, std::string>> options;
  gtk_print_settings_foreach(settings, +[](const gchar* key, const gchar* value, gpointer data) {
    if (g_str_has_prefix(key, "cups-") && value != nullptr)
      static_cast<decltype(options)*>(data)->emplace_back(key + 5, value);
  }, &options);
  const auto has = [&](std::string_view name) {
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
  };
  if (setup != nullptr && !has("media") && !has("PageSize")) {
    const double width = gtk_page_setup_get_paper_width(setup, GTK_UNIT_MM);
    const double height = gtk_page_setup_get_paper_height(setup, GTK_UNIT_MM);
    if (pwg_media_t* media = pwgMediaForSize(static_cast<int>(std::lround(std::min(width, height) * 100)),
                                             static_cast<int>(std::lround(std::max(width, height) * 100))))
      options.emplace_back("media", media->pwg);
  }
  if (!has("sides")) {
    switch (gtk_print_settings_get_duplex(settings)) {
      case GTK_PRINT_DUPLEX_HORIZONTAL: options.emplace_back("sides", "two-sided-long-edge"); break;
      case GTK_PRINT_DUPLEX_VERTICAL: options.emplace_back("sides", "two-sided-short-edge"); break;
      default: break;
    }
  }
  return options;
}

// The file printer's name as GTK's file backend gives it, in the language GTK speaks now.
const char* file_printer_name() { return g_dgettext("gtk30", "Print to File"); }

// A downloaded file's name as a plain file name: no folder, nothing hidden,
// no control character.
std::string plain_file_name(const char* suggested) {
  std::string name = suggested != nullptr ? std::filesystem::path(suggested).filename().string() : "";
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == 0x7f; });
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  return name.empty() ? "korvane" : name;
}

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

bool page_download(std::string_view uri) {
  const std::string blob = std::string("blob:") + kPageOrigin + "/";
  return uri.size() > blob.size() && uri.substr(0, blob.size()) == blob;
}

bool editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return true;
    default: return false;
  }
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
  g_signal_connect(context_, "download-started", G_CALLBACK(&MainWindow::on_download), this);

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kBridgeName).c_str(),
                   G_CALLBACK(&MainWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kBridgeName, nullptr);
  // The page's language, from its first words and at every change: GTK's
  // dialogs (the file chooser, the print dialog, select lists) speak it.
  const std::string says_language = R"((() => {
    const bridge = window.webkit?.messageHandlers?.)" + std::string(kBridgeName) + R"(
    if (!bridge) return
    let said = ''
    const say = () => {
      const lang = document.documentElement.lang
      if (!lang || lang === said) return
      said = lang
      bridge.postMessage(JSON.stringify({ cmd: ')" + std::string(kLanguageMessage) + R"(', args: { lang } })).catch(() => {})
    }
    new MutationObserver(say).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] })
    say()
  })())";
  WebKitUserScript* language = webkit_user_script_new(says_language.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, language);
  webkit_user_script_unref(language);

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
  g_signal_connect(view_, "context-menu", G_CALLBACK(&MainWindow::on_context_menu), this);
  print_dialog_ = options.print_dialog;
  save_dialog_ = options.save_dialog;
  // What a stop left on its way to a queue is not sent again.
  spool_ = options.web_data_folder / kPrintSpoolFolder;
  std::error_code ignored;
  std::filesystem::remove_all(spool_, ignored);
  std::filesystem::create_directories(spool_, ignored);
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
                     // A dialog left up would keep its loop, and the program, going.
                     cancel_dialogs();
                   }),
                   this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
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
  if (close_fallback_ != 0) g_source_remove(close_fallback_);
  for (GdkEvent* e : held_keys_) gdk_event_free(e);
  g_signal_handlers_disconnect_by_data(context_, this);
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
    if (args.is_object() && args.contains("id") && args["id"].is_string()) print->id = args["id"].get<std::string>();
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
  } else if (name == kLanguageMessage) {
    if (args.is_object() && args.contains("lang") && args["lang"].is_string())
      apply_dialog_language(args["lang"].get<std::string>());
    answer(true, "null");
  } else if (name == kCloseMessage) {
    // The user said so on the page: closed as the close button closes it.
    answer(true, "null");
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer view) {
      if (MainWindow* window = window_of(view); window != nullptr && !window->destroyed_)
        gtk_widget_destroy(GTK_WIDGET(window->window_));
      return gboolean(G_SOURCE_REMOVE);
    }, g_object_ref(w->view_), g_object_unref);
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
  if (destroyed_) return;  // the page went with the window
  const std::string script = "window.dispatchEvent(new CustomEvent(" + nlohmann::json(event).dump() +
                             ", { detail: " + detail_json + " }))";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::tell_receipt_outcome(bool printed, std::string_view why, const std::vector<std::string>& reasons,
                                      double narrow_roll_mm) {
  nlohmann::json detail = {{"printed", printed}};
  if (!why.empty()) detail["reason"] = std::string(why);
  if (!reasons.empty()) detail["reasons"] = reasons;
  if (narrow_roll_mm > 0) detail["roll_mm"] = std::lround(narrow_roll_mm);
  tell_page(kPrintOutcomeEvent, detail.dump());
}

void MainWindow::tell_document_outcome(const std::string& id, bool sent, std::string_view why) {
  nlohmann::json detail = {{"id", id}, {"sent", sent}};
  if (!why.empty()) detail["reason"] = std::string(why);
  tell_page(kDocumentOutcomeEvent, detail.dump());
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

template <typename T>
T MainWindow::ask_now(std::function<T()> work) {
  auto answer = std::make_shared<T>();
  auto known = std::make_shared<bool>(false);
  off_main([answer, work = std::move(work)] { *answer = work(); }, [known](MainWindow&) { *known = true; });
  // Keys typed meanwhile go through the scan filter, as in the dialog. The
  // window closed meanwhile ends the wait: its answer reaches no one.
  ++dialogs_;
  while (!*known && !destroyed_) g_main_context_iteration(nullptr, TRUE);
  --dialogs_;
  return *answer;
}

QueueReport MainWindow::settle_now(const std::string& printer) {
  return ask_now<QueueReport>([printer] { return settle_queue(printer); });
}

void MainWindow::print_to(WebKitPrintOperation* operation, GtkPrintSettings* settings, GtkPageSetup* setup, bool queue,
                          std::function<void(MainWindow&, Sent)> done) {
  auto* print = new Spooled{printer_of(settings), {}, {}, {}, std::move(done)};
  GtkPrintSettings* laid = GTK_PRINT_SETTINGS(g_object_ref(settings));
  if (queue) {
    std::string pdf = (spool_ / "print-XXXXXX.pdf").string();
    const int fd = ::mkstemps(pdf.data(), 4);
    if (fd < 0) {
      g_object_unref(laid);
      auto finish = std::move(print->done);
      delete print;
      return finish(*this, Sent::failed);
    }
    ::close(fd);
    print->pdf = pdf;
    const char* title = webkit_web_view_get_title(view_);
    print->title = title != nullptr && *title != '\0' ? title : std::string(kProductName);
    print->options = job_options(settings, setup);
    g_object_unref(laid);
    laid = gtk_print_settings_copy(settings);
    gtk_print_settings_set_printer(laid, file_printer_name());
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    gtk_print_settings_set(laid, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    gtk_print_settings_set(laid, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  }
  webkit_print_operation_set_print_settings(operation, laid);
  g_object_unref(laid);
  if (setup != nullptr) webkit_print_operation_set_page_setup(operation, setup);
  g_object_set_data_full(G_OBJECT(operation), kPrintKey, print, [](gpointer p) {
    auto* spooled = static_cast<Spooled*>(p);
    if (!spooled->pdf.empty()) {
      std::error_code ignored;
      std::filesystem::remove(spooled->pdf, ignored);
    }
    delete spooled;
  });
  g_signal_connect_object(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation* op, GError*, gpointer) {
                            static_cast<Spooled*>(g_object_get_data(G_OBJECT(op), kPrintKey))->failed = true;
                          }),
                          view_, GConnectFlags(0));
  g_signal_connect_object(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer view) {
                            auto* spooled = static_cast<Spooled*>(g_object_get_data(G_OBJECT(op), kPrintKey));
                            MainWindow* w = window_of(view);
                            if (w == nullptr) return;
                            if (spooled->failed || spooled->pdf.empty())
                              return spooled->done(*w, spooled->failed ? Sent::failed : Sent::sent);
                            // The file is the thread's now: it sends it, then removes it.
                            auto sent = std::make_shared<Sent>(Sent::failed);
                            w->off_main([sent, printer = spooled->printer, pdf = std::exchange(spooled->pdf, {}),
                                         title = spooled->title, options = spooled->options] {
                                          *sent = send_pdf(printer, pdf, title, options);
                                          std::error_code ignored;
                                          std::filesystem::remove(pdf, ignored);
                                        },
                                        [sent, done = spooled->done](MainWindow& window) { done(window, *sent); });
                          }),
                          view_, GConnectFlags(0));
  webkit_print_operation_print(operation);
}

bool MainWindow::run_dialog(GtkPrintSettings** settings, GtkPageSetup** setup, const PrintPaper& paper,
                            const std::vector<QueuePaper>& papers, bool* keep, bool* quiet) {
  *quiet = false;
  bool only_files = false;
  if (!print_dialog_ && !ask_now<bool>([] { return scheduler_answers(); })) {
    if (destroyed_) return false;
    if (paper.roll) {
      *quiet = true;  // the file printer alone is no receipt printer
      return false;
    }
    only_files = true;
  }
  GtkSettings* gtk = gtk_settings_get_default();
  gchar* backends = nullptr;
  if (only_files) {
    g_object_get(gtk, "gtk-print-backends", &backends, nullptr);
    g_object_set(gtk, "gtk-print-backends", "file", nullptr);
  }
  ++dialogs_;
  bool own = true;
  const bool chosen = print_dialog_ ? print_dialog_(window_, settings, setup)
                                    : run_print_dialog(window_, settings, setup, paper, papers, &own);
  --dialogs_;
  if (only_files) {
    g_object_set(gtk, "gtk-print-backends", backends, nullptr);
    g_free(backends);
  }
  *keep = own;
  // Keys a scanner was typing as the dialog went are the page's now, and
  // the next ones go to it as typed.
  if (scan_keys_.holding()) scan_keys_.quiet();
  replay_held_keys();
  return chosen && !destroyed_;
}

void MainWindow::finish_receipt(Sent sent, bool chosen_now, bool keep, const std::string& printer, double narrow_roll_mm) {
  const auto kept = [&] {
    if (chosen_now && keep) save_receipt_printer();
  };
  switch (sent) {
    case Sent::failed: forget_receipt_printer(); return tell_receipt_outcome(false);
    case Sent::refused: forget_receipt_printer(); return tell_receipt_outcome(false, "refused");
    // Not the printer's doing: it stays the station's.
    case Sent::no_answer: kept(); return tell_receipt_outcome(false, "no_answer");
    case Sent::unconfirmed: kept(); return tell_receipt_outcome(false, "unconfirmed");
    case Sent::sent: break;
  }
  // Handed to the queue is not printed: a queue that holds it or does not
  // print it says so only when asked.
  auto queue = std::make_shared<QueueReport>();
  off_main([queue, printer] { *queue = settle_queue(printer); },
           [queue, chosen_now, keep, narrow_roll_mm](MainWindow& window) {
             const bool stays = queue->state == QueueState::ready || queue->state == QueueState::waiting ||
                                queue->state == QueueState::no_answer;
             if (!stays) window.forget_receipt_printer();
             else if (chosen_now && keep) window.save_receipt_printer();
             switch (queue->state) {
               case QueueState::ready: return window.tell_receipt_outcome(true, {}, {}, narrow_roll_mm);
               case QueueState::refusing: return window.tell_receipt_outcome(false, "refused");
               case QueueState::no_answer: return window.tell_receipt_outcome(false, "unconfirmed");
               default: return window.tell_receipt_outcome(false, "held", queue->reasons, narrow_roll_mm);
             }
           });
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
    bool quiet = false;
    if (!run_dialog(&settings, &setup, kRoll, announced.papers, &keep, &quiet)) {
      g_clear_object(&settings);
      g_clear_object(&setup);
      tell_receipt_outcome(false, quiet ? "no_answer" : "");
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
  if (destroyed_) {
    g_clear_object(&settings);
    g_clear_object(&setup);
    return;
  }
  if (queue.state != QueueState::ready) {
    if (queue.state == QueueState::refusing || queue.state == QueueState::stopped || queue.state == QueueState::holding) {
      forget_receipt_printer();
    } else if (chosen_now && keep) {
      save_receipt_printer();  // a real queue chosen: it waits on its printer or its scheduler
    }
    // A held job of the user's own blocks the queue: it says so, not that a
    // receipt waits.
    tell_receipt_outcome(false, queue.state == QueueState::holding ? "holding" : queue_word(queue.state), queue.reasons);
  } else {
    // A roll too narrow for the receipt's lines (the only one there was): said with the outcome.
    const double narrow = queue.paper.kind == PaperKind::roll && queue.paper.width_mm < kWholeReceiptRollMm
                              ? queue.paper.width_mm : 0;
    print_to(operation, settings, setup, queue.queue, [chosen_now, keep, printer, narrow](MainWindow& w, Sent sent) {
      w.finish_receipt(sent, chosen_now, keep, printer, narrow);
    });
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
// own margins whatever printer and paper are chosen. A queue is asked what
// it does before the document goes, off the main thread: one that does not
// answer in time, or refuses, is told to the page as the document not sent.
void MainWindow::print_document(WebKitPrintOperation* operation, const PageGeometry& sheet, const Announced& announced) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  if (const std::string kept = document_printer(sheet); !kept.empty()) gtk_print_settings_set_printer(settings, kept.c_str());
  GtkPageSetup* setup = document_page_setup(sheet, nullptr);
  bool keep = true;
  const std::string id = announced.id;
  bool quiet = false;
  if (!run_dialog(&settings, &setup, PrintPaper{false, sheet.width, sheet.height}, announced.papers, &keep, &quiet)) {
    tell_document_outcome(id, false, "cancelled");
  } else {
    const std::string printer = printer_of(settings);
    const QueueReport queue = ask_now<QueueReport>([printer] { return look_queue(printer); });
    if (destroyed_) {
      // the page went with the window
    } else if (queue.state == QueueState::no_answer || queue.state == QueueState::refusing) {
      tell_document_outcome(id, false, queue_word(queue.state));
    } else {
      GtkPageSetup* laid = document_page_setup(sheet, setup);
      print_to(operation, settings, laid, queue.queue, [sheet, printer, keep, id](MainWindow& w, Sent sent) {
        const bool failed = sent == Sent::failed || sent == Sent::refused;
        if (failed) w.keep_document_printer(sheet, nullptr);
        else if (keep) w.keep_document_printer(sheet, printer.c_str());
        switch (sent) {
          case Sent::sent: return w.tell_document_outcome(id, true);
          case Sent::refused: return w.tell_document_outcome(id, false, "refused");
          case Sent::no_answer: return w.tell_document_outcome(id, false, "no_answer");
          case Sent::unconfirmed: return w.tell_document_outcome(id, false, "unconfirmed");
          case Sent::failed: return w.tell_document_outcome(id, false);
        }
      });
      g_object_unref(laid);
    }
  }
  g_object_unref(settings);
  g_object_unref(setup);
}

// Receipts and announced documents go the window's ways; any other print is
// left to WebKit's own dialog for the frame that asked.
gboolean MainWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (w->destroyed_) return TRUE;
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
    // A file the page made (the month's VAT as CSV) is saved, never shown.
    if (uri != nullptr && page_download(uri)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (uri == nullptr || !navigation_allowed(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// WebKit's menu without its navigation: in a field that takes text the
// editing items alone, elsewhere no menu (a reload there loses the form).
gboolean MainWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                     gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  std::vector<WebKitContextMenuAction> kept;
  for (GList* items = webkit_context_menu_get_items(menu); items != nullptr; items = items->next) {
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(items->data));
    if (editing_action(action)) kept.push_back(action);
  }
  // Made again here, in the words GTK's dialogs speak (the page's): WebKit's
  // page process names them in the language it started with.
  webkit_context_menu_remove_all(menu);
  for (const WebKitContextMenuAction action : kept)
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  return kept.empty() ? TRUE : FALSE;
}

// The close button asks the page first: it may hold typed input not saved,
// and asks the user in its own words. A page that does not answer (gone,
// or never drawn) lets the window close.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (w->asking_close_) return TRUE;
  w->asking_close_ = true;
  const std::string script = "return window.dispatchEvent(new CustomEvent(" + nlohmann::json(kCloseAskedEvent).dump() +
                             ", { cancelable: true }))";
  webkit_web_view_call_async_javascript_function(
      w->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool close = value == nullptr || !jsc_value_is_boolean(value) || jsc_value_to_boolean(value);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        MainWindow* window = window_of(source);
        if (window == nullptr || window->destroyed_) return;
        window->asking_close_ = false;
        if (window->close_fallback_ != 0) g_source_remove(std::exchange(window->close_fallback_, 0));
        if (close) gtk_widget_destroy(GTK_WIDGET(window->window_));
      },
      nullptr);
  w->close_fallback_ = g_timeout_add_seconds(10, +[](gpointer data) {
    auto* window = static_cast<MainWindow*>(data);
    window->close_fallback_ = 0;
    if (window->asking_close_ && !window->destroyed_) gtk_widget_destroy(GTK_WIDGET(window->window_));
    return gboolean(G_SOURCE_REMOVE);
  }, w);
  return TRUE;
}

void MainWindow::close() {
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::cancel_dialogs() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
  }
  g_list_free(windows);
}

namespace {
constexpr char kDownloadKey[] = "korvane-download";
struct Download {
  std::string name;  // the page's name for it
  std::string file;  // where it goes, once chosen
  bool failed = false;
};
}  // namespace

// Only what the page itself offers is saved, and only where the user says.
void MainWindow::on_download(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (w->destroyed_ || webkit_download_get_web_view(download) != w->view_ || uri == nullptr || !page_download(uri)) {
    webkit_download_cancel(download);
    return;
  }
  g_object_set_data_full(G_OBJECT(download), kDownloadKey, new Download, [](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect_object(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer view) {
                            MainWindow* window = window_of(view);
                            if (window == nullptr || window->destroyed_) {
                              webkit_download_cancel(d);
                              return gboolean(TRUE);
                            }
                            const std::string name = plain_file_name(suggested);
                            static_cast<Download*>(g_object_get_data(G_OBJECT(d), kDownloadKey))->name = name;
                            window->save_download(d, name);
                            return gboolean(TRUE);
                          }),
                          w->view_, GConnectFlags(0));
  g_signal_connect_object(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                            if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
                              static_cast<Download*>(g_object_get_data(G_OBJECT(d), kDownloadKey))->failed = true;
                          }),
                          w->view_, GConnectFlags(0));
  g_signal_connect_object(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer view) {
                            const auto* saved = static_cast<Download*>(g_object_get_data(G_OBJECT(d), kDownloadKey));
                            MainWindow* window = window_of(view);
                            if (window == nullptr) return;
                            nlohmann::json detail = nlohmann::json::object();
                            detail["name"] = saved->name;
                            if (saved->failed) detail["failed"] = true;
                            else if (saved->file.empty()) detail["cancelled"] = true;
                            else detail["file"] = saved->file;
                            window->tell_page(kDownloadEvent, detail.dump());
                          }),
                          w->view_, GConnectFlags(0));
}

void MainWindow::save_download(WebKitDownload* download, const std::string& name) {
  g_object_ref(download);
  auto chosen = [download](std::string path) {
    if (path.empty()) {
      webkit_download_cancel(download);
    } else {
      static_cast<Download*>(g_object_get_data(G_OBJECT(download), kDownloadKey))->file = path;
      // The save dialog asked before a file of that name is replaced.
      webkit_download_set_allow_overwrite(download, TRUE);
      gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
      webkit_download_set_destination(download, uri != nullptr ? uri : "");
      g_free(uri);
    }
    g_object_unref(download);
  };
  if (save_dialog_) return save_dialog_(window_, name, std::move(chosen));
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(name.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, downloads != nullptr ? downloads : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  g_object_set_data_full(G_OBJECT(dialog), "korvane-chosen", new std::function<void(std::string)>(std::move(chosen)),
                         [](gpointer p) { delete static_cast<std::function<void(std::string)>*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer) {
                     auto* answer = static_cast<std::function<void(std::string)>*>(g_object_get_data(G_OBJECT(d), "korvane-chosen"));
                     std::string path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         path = file;
                         g_free(file);
                       }
                     }
                     (*answer)(path);
                     g_object_unref(d);
                   }),
                   nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace shell
