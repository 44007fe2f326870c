#pragma once
// What the print system says of a printer queue, asked before a receipt is
// sent to it and once it has been: a queue that refuses jobs (out of paper on
// many drivers) or that is stopped (CUPS stops a USB printer's queue when it
// is unplugged) takes a job without a word, and the job never comes out or
// comes out hours later, behind a second copy. Asked of CUPS directly: GTK
// and WebKit say a print "finished" once the queue has it.

#include <string>
#include <string_view>

namespace shell {

enum class QueueState {
  ready,     // takes jobs and prints them, or no CUPS queue of that name (the file printer)
  refusing,  // refuses new jobs
  stopped,   // takes jobs but prints none until it is started again
  holding,   // a job of this user waits on it, held
};

// One request to the scheduler named by the usual client settings; never
// waits on a dialog. `name` is the queue's name as GTK lists it.
QueueState queue_state(const std::string& name);

// The word the page reads ("refused", "stopped", "held"); empty for ready.
std::string_view queue_word(QueueState state);

}  // namespace shell
