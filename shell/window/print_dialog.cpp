#include "shell/window/print_dialog.hpp"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gtk/gtkunixprint.h>

namespace shell {
namespace {

// The printer of a row of the dialog's list, which keeps it in one of its
// columns of objects (beside the printer's icon); null for none.
GtkPrinter* printer_at(GtkTreeModel* model, GtkTreeIter* row) {
  for (int i = 0; i < gtk_tree_model_get_n_columns(model); ++i) {
    if (!g_type_is_a(gtk_tree_model_get_column_type(model, i), G_TYPE_OBJECT)) continue;
    GObject* object = nullptr;
    gtk_tree_model_get(model, row, i, &object, -1);
    if (object != nullptr && GTK_IS_PRINTER(object)) return GTK_PRINTER(object);
    if (object != nullptr) g_object_unref(object);
  }
  return nullptr;
}

// The dialog's printer list: its one tree view whose rows are objects.
GtkTreeView* find_printer_list(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget)) {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    for (int i = 0; model != nullptr && i < gtk_tree_model_get_n_columns(model); ++i) {
      if (g_type_is_a(gtk_tree_model_get_column_type(model, i), G_TYPE_OBJECT)) return GTK_TREE_VIEW(widget);
    }
  }
  GtkTreeView* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr && found == nullptr; c = c->next) found = find_printer_list(GTK_WIDGET(c->data));
    g_list_free(children);
  }
  return found;
}

// Printers are listed as their print systems report them, one by one: the
// choice is made again as each comes, until the user makes one. GTK selects
// the system's default printer by itself as it is listed, whatever its
// paper: only a selection that follows the user's click or key in the list
// is the user's.
struct Preselect {
  GtkTreeView* list = nullptr;
  std::string wanted;     // the printer the settings name
  PrintPaper paper;
  std::vector<QueuePaper> papers;  // as announced, then as asked again
  std::set<std::string> asked;     // queues asked again for their paper (once each)
  std::set<std::string> pending;   // of those, the ones not answered yet: not ranked meanwhile
  bool ours = true;       // nothing selected yet, or what was selected here or by GTK
  bool selecting = false;  // the selection is being made here
  bool touched = false;    // the user clicked or typed in the list
  bool clicked = false;    // the user clicked in it: the printer selected then is the user's
  guint idle = 0;
  // Goes false as the dialog goes: an answer that comes later is dropped.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

const QueuePaper* paper_of(const std::vector<QueuePaper>& papers, const char* name) {
  for (const QueuePaper& p : papers) {
    if (p.name == name) return p.kind != PaperKind::unknown ? &p : nullptr;
  }
  return nullptr;
}

void choose_soon(Preselect* p);

// The queues whose paper was not known as the print was announced (the
// scheduler did not answer then, or had not set them up yet), asked again
// off the main thread.
void ask_again(Preselect* p, std::vector<std::string> names) {
  for (const std::string& name : names) p->asked.insert(name), p->pending.insert(name);
  struct Asked {
    Preselect* pre;
    std::shared_ptr<bool> alive;
    std::vector<QueuePaper> papers;
  };
  auto* job = new Asked{p, p->alive, {}};
  std::thread([job, names = std::move(names)] {
    for (const std::string& name : names) job->papers.push_back(queue_paper(name));
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) {
      std::unique_ptr<Asked> back(static_cast<Asked*>(data));
      if (!*back->alive) return gboolean(G_SOURCE_REMOVE);
      Preselect* pre = back->pre;
      for (QueuePaper& paper : back->papers) {
        pre->pending.erase(paper.name);
        std::erase_if(pre->papers, [&](const QueuePaper& known) { return known.name == paper.name; });
        pre->papers.push_back(std::move(paper));
      }
      choose_soon(pre);
      return gboolean(G_SOURCE_REMOVE);
    }, job, nullptr);
  }).detach();
}

gboolean choose(gpointer data) {
  auto* p = static_cast<Preselect*>(data);
  p->idle = 0;
  GtkTreeModel* model = gtk_tree_view_get_model(p->list);
  if (!p->ours || model == nullptr) return G_SOURCE_REMOVE;
  GtkTreeIter iter;
  GtkTreeIter best;
  int best_rank = 0;
  std::vector<std::string> unknown;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    GtkPrinter* printer = printer_at(model, &iter);
    if (printer == nullptr) continue;
    const std::string name = gtk_printer_get_name(printer);
    const bool is_virtual = gtk_printer_is_virtual(printer);
    const QueuePaper* paper = paper_of(p->papers, name.c_str());
    if (!is_virtual && paper == nullptr && p->wanted != name && !p->asked.contains(name)) unknown.push_back(name);
    const bool ranked = is_virtual || paper != nullptr || p->wanted == name || (p->asked.contains(name) && !p->pending.contains(name));
    const int rank = ranked ? printer_rank(p->wanted == name, gtk_printer_is_default(printer), is_virtual, paper, p->paper) : 0;
    g_object_unref(printer);
    if (rank > best_rank) best_rank = rank, best = iter;
  }
  if (!unknown.empty()) ask_again(p, std::move(unknown));
  GtkTreeSelection* selection = gtk_tree_view_get_selection(p->list);
  if (best_rank > 0 && !gtk_tree_selection_iter_is_selected(selection, &best)) {
    p->selecting = true;
    gtk_tree_selection_select_iter(selection, &best);
    p->selecting = false;
  }
  return G_SOURCE_REMOVE;
}

void choose_soon(Preselect* p) {
  if (p->idle == 0 && p->ours) p->idle = g_idle_add(&choose, p);
}

}  // namespace

int printer_rank(bool named, bool is_default, bool is_virtual, const QueuePaper* paper, const PrintPaper& wanted) {
  if (named) return 100;
  if (is_virtual) return wanted.roll ? 1 : 10;  // the file printer: a PDF of a document, never a receipt's paper
  const int first = is_default ? 5 : 0;
  if (paper == nullptr || paper->kind == PaperKind::unknown) return 30 + first;
  if (wanted.roll) {
    switch (paper->kind) {
      case PaperKind::roll: return (paper->width_mm >= kWholeReceiptRollMm ? 50 : 40) + first;
      case PaperKind::sheet: return 20 + first;
      default: return 0;  // a label roll: the receipt cut in width over many labels
    }
  }
  // A document's sheet, either way up; another paper of its kind; another kind.
  const QueuePaper sheet = sheet_paper(wanted.width_mm, wanted.height_mm);
  const auto same = [](double a, double b) { return std::fabs(a - b) <= 3; };
  if (paper->kind == sheet.kind && same(paper->width_mm, sheet.width_mm) && same(paper->length_mm, sheet.length_mm))
    return 50 + first;
  if (paper->kind == sheet.kind) return 40 + first;
  return 5;
}

bool run_print_dialog(GtkWindow* parent, GtkPrintSettings** settings, GtkPageSetup** setup, const PrintPaper& paper,
                      const std::vector<QueuePaper>& papers, bool* own_choice) {
  GtkWidget* widget = gtk_print_unix_dialog_new(nullptr, parent);
  auto* dialog = GTK_PRINT_UNIX_DIALOG(widget);
  // What WebKit's own dialog offers: it lays the pages out itself.
  gtk_print_unix_dialog_set_manual_capabilities(
      dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                                                GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                                GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                GTK_PRINT_CAPABILITY_SCALE));
  if (*settings != nullptr) gtk_print_unix_dialog_set_settings(dialog, *settings);
  if (*setup != nullptr) gtk_print_unix_dialog_set_page_setup(dialog, *setup);
  gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);

  Preselect pre;
  pre.paper = paper;
  pre.papers = papers;
  if (*settings != nullptr && gtk_print_settings_get_printer(*settings) != nullptr)
    pre.wanted = gtk_print_settings_get_printer(*settings);
  pre.list = find_printer_list(widget);
  GtkTreeModel* model = pre.list != nullptr ? gtk_tree_view_get_model(pre.list) : nullptr;
  if (model != nullptr) {
    const auto listed = +[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer p) { choose_soon(static_cast<Preselect*>(p)); };
    g_signal_connect(model, "row-inserted", G_CALLBACK(listed), &pre);
    g_signal_connect(model, "row-changed", G_CALLBACK(listed), &pre);
    g_signal_connect(gtk_tree_view_get_selection(pre.list), "changed", G_CALLBACK(+[](GtkTreeSelection* s, gpointer data) {
                       auto* p = static_cast<Preselect*>(data);
                       if (!p->selecting && p->touched && gtk_tree_selection_count_selected_rows(s) > 0) p->ours = false;
                       else choose_soon(p);
                     }),
                     &pre);
    const auto touched = +[](GtkWidget*, GdkEvent* event, gpointer data) {
      auto* p = static_cast<Preselect*>(data);
      p->touched = true;
      p->clicked = p->clicked || event->type == GDK_BUTTON_PRESS;
      return gboolean(FALSE);
    };
    g_signal_connect(pre.list, "button-press-event", G_CALLBACK(touched), &pre);
    g_signal_connect(pre.list, "key-press-event", G_CALLBACK(touched), &pre);
    choose_soon(&pre);
  }

  bool chosen = false;
  if (gtk_dialog_run(GTK_DIALOG(widget)) == GTK_RESPONSE_OK) {
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog)) {
      GtkPrintSettings* choice = gtk_print_unix_dialog_get_settings(dialog);
      gtk_print_settings_set_printer(choice, gtk_printer_get_name(printer));
      if (*settings != nullptr) g_object_unref(*settings);
      *settings = choice;
      GtkPageSetup* page = gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(dialog));
      if (*setup != nullptr) g_object_unref(*setup);
      *setup = page;
      chosen = true;
      // Enter on a queue is the user's choice; the file printer only when picked.
      if (own_choice != nullptr) *own_choice = !gtk_printer_is_virtual(printer) || !pre.ours || pre.clicked;
    }
  }
  *pre.alive = false;
  if (pre.idle != 0) g_source_remove(pre.idle);
  if (model != nullptr) {
    g_signal_handlers_disconnect_by_data(model, &pre);
    g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(pre.list), &pre);
    g_signal_handlers_disconnect_by_data(pre.list, &pre);
  }
  gtk_widget_destroy(widget);
  return chosen;
}

}  // namespace shell
