#pragma once
// What the print system says of its queues, asked of CUPS directly: GTK and
// WebKit say a print "finished" once the queue has it, and a queue that
// refuses jobs (out of paper on many drivers), is stopped (CUPS stops a USB
// printer's queue when it is unplugged) or whose printer is off (the job
// waits in the backend, "connecting to device") takes a job without a word;
// the job comes out hours later, behind a second copy, or never.
//
// Every request makes its own connection to the scheduler the usual client
// settings name and gives up at its deadline: a scheduler that accepts and
// never answers costs a deadline, never the window. Safe on any thread;
// the window asks only off its main thread.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class QueueState {
  ready,      // takes jobs and prints them; or no CUPS queue of that name (the file printer), or no scheduler
  refusing,   // refuses new jobs
  stopped,    // takes jobs but prints none until it is started again
  holding,    // a job of this user is held on it
  waiting,    // a job of this user has been on it kWaitingAfter and is not printed
  no_answer,  // the scheduler took the request and did not answer it in time
};

struct QueueReport {
  QueueState state = QueueState::ready;
  // The printer's state reasons as CUPS words them, without "none" and
  // without the -report, -warning and -error endings ("connecting-to-device",
  // "offline", "media-empty" …).
  std::vector<std::string> reasons;
};

// How long a job may stay in its queue before it counts as waiting: a
// receipt printer takes a second or two.
inline constexpr std::chrono::seconds kWaitingAfter{4};
// How long one request to the scheduler may take.
inline constexpr std::chrono::milliseconds kSchedulerDeadline{1500};

// The queue `name` (as GTK lists it) once this user's jobs on it have left
// it, or have stayed there kWaitingAfter (then `waiting`, with the printer's
// reasons); at most kWaitingAfter and a few deadlines.
QueueReport settle_queue(const std::string& name);

// A queue and the paper it is set up for (its default media).
struct QueuePaper {
  std::string name;
  double width_mm = 0, length_mm = 0;  // 0: unknown
  bool roll = false;                   // a roll (by its name, or narrower than any sheet)
};
// Every queue of the scheduler with its paper; empty when none answers in time.
std::vector<QueuePaper> queue_papers();
// The paper a media name stands for (PWG "iso_a4_210x297mm", "oe_80x200mm_80x200mm",
// or a PPD's "A4", "X80MMY200MM"); width 0 when it names none.
QueuePaper media_paper(std::string_view media);

// The word the page reads ("refused", "stopped", "held", "waiting",
// "no_answer"); empty for ready.
std::string_view queue_word(QueueState state);

}  // namespace shell
