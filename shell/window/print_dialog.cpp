#include "shell/window/print_dialog.hpp"

#include <cmath>
#include <string>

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
  const std::vector<QueuePaper>* papers = nullptr;
  bool ours = true;       // nothing selected yet, or what was selected here or by GTK
  bool selecting = false;  // the selection is being made here
  bool touched = false;    // the user clicked or typed in the list
  bool clicked = false;    // the user clicked in it: the printer selected then is the user's
  guint idle = 0;
};

const QueuePaper* paper_of(const std::vector<QueuePaper>& papers, const char* name) {
  for (const QueuePaper& p : papers) {
    if (p.name == name) return p.width_mm > 0 ? &p : nullptr;
  }
  return nullptr;
}

gboolean choose(gpointer data) {
  auto* p = static_cast<Preselect*>(data);
  p->idle = 0;
  GtkTreeModel* model = gtk_tree_view_get_model(p->list);
  if (!p->ours || model == nullptr) return G_SOURCE_REMOVE;
  GtkTreeIter iter;
  GtkTreeIter best;
  int best_rank = 0;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    GtkPrinter* printer = printer_at(model, &iter);
    if (printer == nullptr) continue;
    const char* name = gtk_printer_get_name(printer);
    const int rank = printer_rank(p->wanted == name, gtk_printer_is_default(printer), gtk_printer_is_virtual(printer),
                                  paper_of(*p->papers, name), p->paper);
    g_object_unref(printer);
    if (rank > best_rank) best_rank = rank, best = iter;
  }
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
  if (paper == nullptr) return is_default ? 35 : 30;
  if (wanted.roll) return paper->roll ? (is_default ? 60 : 50) : 20;
  if (paper->roll) return 5;
  // A document's sheet, either way up, or another sheet.
  const auto same = [](double a, double b) { return std::fabs(a - b) <= 3; };
  const double w = std::fmin(wanted.width_mm, wanted.height_mm), h = std::fmax(wanted.width_mm, wanted.height_mm);
  if (same(paper->width_mm, w) && same(paper->length_mm, h)) return is_default ? 60 : 50;
  return is_default ? 45 : 40;
}

bool run_print_dialog(GtkWindow* parent, GtkPrintSettings** settings, GtkPageSetup** setup, const PrintPaper& paper,
                      const std::vector<QueuePaper>& papers, bool* picked) {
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
  pre.papers = &papers;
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
      if (picked != nullptr) *picked = !pre.ours || pre.clicked;
    }
  }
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
