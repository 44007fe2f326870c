#pragma once
// GTK's print dialog as the window runs it, for a receipt without a kept
// printer and for every document. GTK leaves its "Print" button disabled
// until a printer is selected, and selects one only when the settings name
// it or the system has a default: here a printer is selected as soon as it
// is listed, so that Enter or one click prints. The printer the settings
// name comes first; then a queue set up for the print's paper (a roll wide
// enough for a receipt, the sheet's size for a document), the default one
// before the others; then a narrower roll for a receipt, a queue of the
// same kind of paper (a label, a sheet) for a document; then a queue whose
// paper is not known. A queue set up for another paper comes after those,
// and the file printer last for a receipt (never chosen while a real queue
// is listed), before the other papers for a document, which it saves as a
// PDF. A label roll is never chosen for a receipt. A queue whose paper was
// not known as the print was announced is asked again before it is
// ranked. A printer the user picks stays picked.

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/window/print_queue.hpp"

namespace shell {

// The paper a print is for: a receipt's roll, or a document's sheet.
struct PrintPaper {
  bool roll = false;
  double width_mm = 0, height_mm = 0;  // a document's sheet
};

// How well a printer fits a print, the higher the better (0: it is not
// to be chosen). `paper`: the queue's, from `papers`, when known.
int printer_rank(bool named, bool is_default, bool is_virtual, const QueuePaper* paper, const PrintPaper& wanted);

// Runs the dialog over `parent`, opening on `*settings` and `*setup` (either
// may be null). True when the user chose to print: `*settings` (naming the
// chosen printer) and `*setup` are then replaced by the choice, references
// the caller owns, and `*own_choice` says whether the printer is the user's
// choice to keep: a queue taken with Enter or the "Print" button, or one
// the user picked in the list; false only for the file printer selected
// here as the dialog opened (no queue listed).
bool run_print_dialog(GtkWindow* parent, GtkPrintSettings** settings, GtkPageSetup** setup, const PrintPaper& paper,
                      const std::vector<QueuePaper>& papers, bool* own_choice);

}  // namespace shell
