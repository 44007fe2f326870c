#pragma once
// GTK's print dialog as the window runs it, for a receipt without a kept
// printer and for every document. GTK leaves its "Print" button disabled
// until a printer is selected, and selects one only when the settings name
// it or the system has a default: here the printer the settings name is
// selected as soon as it is listed, else the default printer, else the
// first one, so that Enter or one click prints. A printer the user picks
// stays picked.

#include <gtk/gtk.h>

namespace shell {

// Runs the dialog over `parent`, opening on `*settings` and `*setup` (either
// may be null). True when the user chose to print: `*settings` (naming the
// chosen printer) and `*setup` are then replaced by the choice, references
// the caller owns.
bool run_print_dialog(GtkWindow* parent, GtkPrintSettings** settings, GtkPageSetup** setup);

}  // namespace shell
