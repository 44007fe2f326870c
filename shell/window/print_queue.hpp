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
#include <utility>
#include <vector>

namespace shell {

// What a queue is set up to print on (its default media).
enum class PaperKind {
  unknown,
  roll,   // a receipt roll: 57 to 112 mm wide and long, or a media named a roll
  label,  // a small piece that is no roll (a 50 × 30 mm label)
  sheet,  // anything larger (A4, Letter, A5 …)
};

// A queue and the paper it is set up for (its default media).
struct QueuePaper {
  std::string name;
  double width_mm = 0, length_mm = 0;  // 0: unknown
  PaperKind kind = PaperKind::unknown;
};
// The paper a media name stands for (PWG "iso_a4_210x297mm", "oe_80x200mm_80x200mm",
// or a PPD's "A4"); kind unknown when it names none.
QueuePaper media_paper(std::string_view media);
// The paper of a sheet `width_mm` × `height_mm` (either way up), as a queue's would be.
QueuePaper sheet_paper(double width_mm, double height_mm);
// The narrowest roll a receipt prints whole on: its lines are 72 mm wide.
inline constexpr double kWholeReceiptRollMm = 76;

enum class QueueState {
  ready,      // takes jobs and prints them; or no CUPS queue of that name (the file printer), or no scheduler
  refusing,   // refuses new jobs
  stopped,    // takes jobs but prints none until it is started again
  holding,    // a job of this user is held on it
  waiting,    // a job of this user has been on it kWaitingAfter and is not printing
  no_answer,  // the scheduler took the request and did not answer it in time
};

struct QueueReport {
  QueueState state = QueueState::ready;
  // The printer's state reasons as CUPS words them, without "none" and
  // without the -report, -warning and -error endings ("connecting-to-device",
  // "offline", "media-empty" …).
  std::vector<std::string> reasons;
  bool queue = false;  // the scheduler has a queue of that name
  QueuePaper paper;    // its paper, when it said it
};

// How long a job may stay in its queue, not printing, before it counts as
// waiting: a receipt printer takes a second or two.
inline constexpr std::chrono::seconds kWaitingAfter{4};
// How long one request to the scheduler may take.
inline constexpr std::chrono::milliseconds kSchedulerDeadline{1500};

// Whether one of the printer's state reasons (as QueueReport words them)
// says it cannot print now: off, out of reach, out of paper, its cover open.
bool printer_fault(std::string_view reason);

// The queue `name` (as GTK lists it) once this user's jobs on it print or
// have left it, or have stayed there kWaitingAfter without printing (then
// `waiting`, with the printer's reasons). A job printing is one the printer
// processes while it reports no fault: what comes behind it follows it. At
// most kWaitingAfter and a few deadlines.
QueueReport settle_queue(const std::string& name);

// One look at the queue `name`: what settle_queue says, without waiting on
// this user's jobs there (a job not printed yet counts as nothing).
QueueReport look_queue(const std::string& name);

// Whether the scheduler answers within its deadline (true too when there
// is none: nothing then waits on it). GTK's print dialog asks it on the main
// thread as it opens, and one that takes a request and never answers holds
// the window for minutes.
bool scheduler_answers();

// Every queue of the scheduler with its paper; empty when none answers in time.
std::vector<QueuePaper> queue_papers();
// The paper of the queue `name`; kind unknown when the scheduler does not
// say in time.
QueuePaper queue_paper(const std::string& name);

// What came of handing a file to a queue.
enum class Sent {
  sent,         // the queue has the whole document
  refused,      // the queue refuses jobs
  no_answer,    // the scheduler did not answer before the job existed: nothing is queued
  unconfirmed,  // the job exists, the scheduler went quiet while it took the document
  failed,       // the file could not be read, or the scheduler refused it otherwise
};
// Hands the PDF file `pdf` to the queue `name` as one job titled `title`,
// with the job options given, each request and each part of the document
// within kSchedulerDeadline. Never on the main thread.
Sent send_pdf(const std::string& name, const std::string& pdf, const std::string& title,
              const std::vector<std::pair<std::string, std::string>>& options);

// The word the page reads ("refused", "stopped", "held", "waiting",
// "no_answer"); empty for ready.
std::string_view queue_word(QueueState state);

}  // namespace shell
