#include "shell/window/window.hpp"

#include <string_view>
#include <utility>

#include "shell/platform/platform.hpp"
#include "shell/window/icon.hpp"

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

bool run_print_dialog(WebKitPrintOperation* operation, GtkWindow* parent) {
  return webkit_print_operation_run_dialog(operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT;
}

// A login starts or ends with these commands: the printer chosen belongs to it.
bool changes_login(std::string_view command) {
  return command == "hub_login" || command == "hub_logout" || command == "hub_create_owner";
}

}  // namespace

bool navigation_allowed(std::string_view uri) {
  const std::string_view origin = kPageOrigin;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

MainWindow::MainWindow(const AssetServer& assets, const desktop::Dispatcher& dispatcher, const WindowOptions& options)
    : assets_(assets), dispatcher_(dispatcher) {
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
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout ? TRUE : FALSE);
  // The page is forms and lists, painted sooner on the CPU than through GL
  // compositing, which without a GPU (virtual machines, remote displays) runs
  // in software and costs seconds of the start.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
  receipt_dialog_ = options.receipt_dialog ? options.receipt_dialog : &run_print_dialog;
  g_object_set_data(G_OBJECT(view_), kWindowKey, this);
  g_signal_connect(view_, "print", G_CALLBACK(&MainWindow::on_print), this);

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
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));
}

MainWindow::~MainWindow() {
  g_object_set_data(G_OBJECT(view_), kWindowKey, nullptr);
  forget_receipt_printer();
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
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
  // Replies go out on the main thread, whichever thread answered.
  auto deliver = [](PendingReply* p) {
    if (g_main_context_is_owner(g_main_context_default())) {
      send_reply(p);
    } else {
      g_main_context_invoke(nullptr, &send_reply, p);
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
    // Answered once noted, so the page prints only after the window knows.
    w->receipt_next_ = args.is_object() && args.value("kind", "") == "receipt";
    answer(true, "null");
  } else {
    if (changes_login(name)) w->forget_receipt_printer();
    desktop::answer_call(w->dispatcher_, std::move(name), std::move(args), false, answer, bytes);
  }
  return TRUE;
}

void MainWindow::forget_receipt_printer() {
  g_clear_object(&receipt_settings_);
  g_clear_object(&receipt_page_setup_);
}

// A receipt after the first of a login goes to the printer chosen then,
// without a dialog. Any other print (A4 documents, labels) is left to
// WebKit's own dialog for the frame that asked.
gboolean MainWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (!std::exchange(w->receipt_next_, false)) return FALSE;
  if (w->receipt_settings_ != nullptr) {
    webkit_print_operation_set_print_settings(operation, w->receipt_settings_);
    if (w->receipt_page_setup_ != nullptr) webkit_print_operation_set_page_setup(operation, w->receipt_page_setup_);
    // The printer gone or refusing: the next receipt asks again.
    g_signal_connect_object(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer view) {
                              auto* window = static_cast<MainWindow*>(g_object_get_data(G_OBJECT(view), kWindowKey));
                              if (window != nullptr) window->forget_receipt_printer();
                            }),
                            w->view_, GConnectFlags(0));
    webkit_print_operation_print(operation);
    return TRUE;
  }
  if (w->receipt_dialog_(operation, w->window_)) {
    w->forget_receipt_printer();
    if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation))
      w->receipt_settings_ = gtk_print_settings_copy(settings);
    if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation))
      w->receipt_page_setup_ = gtk_page_setup_copy(setup);
  }
  return TRUE;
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
