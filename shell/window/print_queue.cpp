/*
 * Talks to the CUPS scheduler over IPP: it reads the state, paper and jobs of print queues, and
 * sends PDFs to them. Each exchange opens its own Scheduler, which bounds the waits, so a
 * scheduler that hangs is told apart from one that answers with an error. look_at takes a single
 * reading, which settle_queue repeats until the outcome is clear. The paper calls turn a media
 * name into a size and a kind through media_paper and sheet_paper.
 */
#include "shell/window/print_queue.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <cups/cups.h>

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

// libcups asks this while it waits on the scheduler: go on until the deadline.
int before_deadline(http_t*, void* deadline) { return Clock::now() < *static_cast<Clock::time_point*>(deadline) ? 1 : 0; }

// A connection to the scheduler whose every wait ends at `deadline`.
class Scheduler {
 public:
  Scheduler() {
    deadline_ = Clock::now() + kSchedulerDeadline;
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         static_cast<int>(kSchedulerDeadline.count()), nullptr);
    // The callback is asked about every 0.1 s of waiting and reads deadline_ through the pointer,
    // so arm() extends the limit just by changing the field, without setting the timeout again.
    if (http_ != nullptr) httpSetTimeout(http_, 0.1, &before_deadline, &deadline_);
  }
  ~Scheduler() {
    if (http_ != nullptr) httpClose(http_);
  }
  // A copy would close the same connection twice, and the connection would still point at the
  // first object's deadline_.
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  bool connected() const { return http_ != nullptr; }
  http_t* http() const { return http_; }
  // Every wait from now on ends kSchedulerDeadline from now.
  void arm() { deadline_ = Clock::now() + kSchedulerDeadline; }
  // Whether the last wait ended at the deadline rather than with an answer.
  bool timed_out() const { return Clock::now() >= deadline_ || httpError(http_) == ETIMEDOUT; }
  // The answer (the caller frees it), or null with `timed_out` set when the
  // deadline passed first.
  ipp_t* ask(ipp_t* request, bool& timed_out) {
    // The deadline starts afresh for each request, so a second question is not cut short by the
    // time the first one took. cupsDoRequest frees the request, so callers must not touch it
    // afterwards.
    arm();
    ipp_t* answer = cupsDoRequest(http_, request, "/");
    timed_out = answer == nullptr && this->timed_out();
    return answer;
  }

 private:
  http_t* http_ = nullptr;
  Clock::time_point deadline_;
};

// The name is percent-encoded as it goes into the path: a queue called "a b" ends in
// /printers/a%20b.
std::string printer_uri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   name.c_str());
  return uri;
}

// Builds a request about one queue. The scheduler expects the printer's URI right after the
// charset and language that ippNewRequest puts in. Further operation attributes may be added to
// the result before it goes to Scheduler::ask, which takes it over.
ipp_t* request_for(ipp_op_t op, const std::string& uri, std::initializer_list<const char*> attributes) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(attributes.size()),
                nullptr, attributes.begin());
  return request;
}

// "media-empty-error" → "media-empty".
std::string plain_reason(std::string reason) {
  // At most one ending is taken off, and a reason made of nothing but the ending stays as it is.
  // printer_fault compares whole words such as "offline", so it needs "offline-report" shortened
  // first.
  for (const char* end : {"-report", "-warning", "-error"}) {
    const std::size_t n = std::strlen(end);
    if (reason.size() > n && reason.compare(reason.size() - n, n, end) == 0) {
      reason.resize(reason.size() - n);
      break;
    }
  }
  return reason;
}

struct Look {
  QueueReport report;
  bool processing = false;  // the printer is at work on a job
  int jobs = 0;             // this user's jobs not done yet
  time_t oldest = 0;        // when the oldest of them came (the scheduler's clock)
};

// One look at the queue and at this user's jobs on it.
Look look_at(const std::string& name) {
  Look look;
  if (name.empty()) return look;
  Scheduler scheduler;
  if (!scheduler.connected()) return look;  // no scheduler: nothing it could say
  const std::string uri = printer_uri(name);
  bool timed_out = false;
  ipp_t* printer = scheduler.ask(request_for(IPP_OP_GET_PRINTER_ATTRIBUTES, uri,
                                             {"printer-is-accepting-jobs", "printer-state", "printer-state-reasons",
                                              "media-default"}),
                                 timed_out);
  if (printer == nullptr) {
    // Only a passed deadline is reported as no_answer; another failure leaves the report as it
    // began, with `queue` not set.
    if (timed_out) look.report.state = QueueState::no_answer;
    return look;
  }
  if (ippGetStatusCode(printer) > IPP_STATUS_OK_EVENTS_COMPLETE) {  // not a queue of the scheduler (the file printer)
    ippDelete(printer);
    return look;
  }
  look.report.queue = true;
  ipp_attribute_t* accepting = ippFindAttribute(printer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  ipp_attribute_t* state = ippFindAttribute(printer, "printer-state", IPP_TAG_ENUM);
  // IPP_TAG_ZERO accepts any value type. "none" is the keyword a printer sends when it has nothing
  // to report, so it is left out of the reasons.
  if (ipp_attribute_t* reasons = ippFindAttribute(printer, "printer-state-reasons", IPP_TAG_ZERO)) {
    for (int i = 0; i < ippGetCount(reasons); ++i) {
      const char* reason = ippGetString(reasons, i, nullptr);
      if (reason != nullptr && std::strcmp(reason, "none") != 0) look.report.reasons.push_back(plain_reason(reason));
    }
  }
  if (ipp_attribute_t* media = ippFindAttribute(printer, "media-default", IPP_TAG_ZERO)) {
    if (const char* value = ippGetString(media, 0, nullptr)) look.report.paper = media_paper(value);
  }
  // Set after the media is read, because assigning media_paper's result replaces the whole paper,
  // its name included.
  look.report.paper.name = name;
  // An attribute the scheduler left out counts as no trouble. These values are read before
  // ippDelete, which frees the attributes along with the answer.
  const bool refusing = accepting != nullptr && !ippGetBoolean(accepting, 0);
  const bool stopped = state != nullptr && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
  look.processing = state != nullptr && ippGetInteger(state, 0) == IPP_PSTATE_PROCESSING;
  ippDelete(printer);
  // Refusing is reported ahead of stopped when both hold. The jobs are not asked for then, so
  // `jobs` stays 0.
  if (refusing || stopped) {
    look.report.state = refusing ? QueueState::refusing : QueueState::stopped;
    return look;
  }

  ipp_t* request = request_for(IPP_OP_GET_JOBS, uri, {"job-id", "job-state", "time-at-creation"});
  // These two narrow the list to unfinished jobs of the user named in the request; without them,
  // other users' jobs would count as waiting here.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  ipp_t* jobs = scheduler.ask(request, timed_out);
  if (jobs == nullptr) {
    if (timed_out) look.report.state = QueueState::no_answer;
    return look;
  }
  bool held = false;
  for (ipp_attribute_t* a = ippFirstAttribute(jobs); a != nullptr; a = ippNextAttribute(jobs)) {
    // The jobs arrive as one flat run of attributes, with nameless separators between them. Each
    // job has one job-state, so counting those counts the jobs.
    if (ippGetName(a) == nullptr) continue;
    if (std::strcmp(ippGetName(a), "job-state") == 0) {
      ++look.jobs;
      const int job_state = ippGetInteger(a, 0);
      held = held || job_state == IPP_JSTATE_HELD || job_state == IPP_JSTATE_STOPPED;
    } else if (std::strcmp(ippGetName(a), "time-at-creation") == 0) {
      const time_t at = ippGetInteger(a, 0);
      // Keeps the earliest time, 0 standing for none yet: 1000 and then 940 leaves 940.
      if (look.oldest == 0 || at < look.oldest) look.oldest = at;
    }
  }
  ippDelete(jobs);
  if (held) look.report.state = QueueState::holding;
  return look;
}

}  // namespace

// Expects reasons already shortened by plain_reason. Any word beginning with "media-" counts, so
// "media-empty" and "media-jam" do, and so does "media-low".
bool printer_fault(std::string_view reason) {
  return reason == "offline" || reason == "connecting-to-device" || reason == "door-open" ||
         reason.substr(0, 6) == "media-";
}

// Looks at the queue about every 200 ms until this user's jobs are gone, the printer is at work
// without a fault, a state other than ready shows up, or the wait has lasted long enough to be
// called waiting. It blocks the calling thread meanwhile.
QueueReport settle_queue(const std::string& name) {
  // Bounded on this side's clock too: the scheduler's times are whole seconds.
  const auto give_up = Clock::now() + kWaitingAfter + std::chrono::seconds(1);
  for (;;) {
    Look look = look_at(name);
    if (look.report.state != QueueState::ready || look.jobs == 0) return look.report;
    // At work and saying nothing is wrong: a long receipt, a slow driver, a
    // printer waking up. What is queued comes out behind what it prints.
    const bool fault = std::any_of(look.report.reasons.begin(), look.report.reasons.end(),
                                   [](const std::string& r) { return printer_fault(r); });
    if (look.processing && !fault) return look.report;
    // The age is that of the oldest job, so one stuck from an earlier print ends the wait at once.
    // The steady clock still ends it when the scheduler's clock runs ahead and makes the jobs look
    // too young.
    if (std::time(nullptr) - look.oldest >= kWaitingAfter.count() || Clock::now() >= give_up) {
      look.report.state = QueueState::waiting;
      return look.report;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// A single look without waiting: jobs that sit in the queue do not change the state by themselves,
// so `waiting` never comes from here.
QueueReport look_queue(const std::string& name) { return look_at(name).report; }

// Sorts a paper by size alone. The shorter side becomes the width, so 297 by 210 and 210 by 297
// give the same result.
QueuePaper sheet_paper(double width_mm, double height_mm) {
  QueuePaper paper;
  paper.width_mm = std::min(width_mm, height_mm);
  paper.length_mm = std::max(width_mm, height_mm);
  if (paper.width_mm <= 0) return paper;
  // A receipt roll, not A6 or A7; a label, not a postcard-sized sheet.
  if (paper.width_mm >= 56 && paper.width_mm <= 112 && paper.length_mm >= 2 * paper.width_mm) {
    // 80 by 200 mm lands here, since 200 is at least twice 80. 105 by 148 does not, as 148 is
    // under 210.
    paper.kind = PaperKind::roll;
  } else if (paper.width_mm <= 110 && paper.length_mm <= 160) {
    // 62 by 100 mm is too short for a roll (100 is under 124) and fits both limits here. 105 by
    // 148 is a label by this test too.
    paper.kind = PaperKind::label;
  } else {
    // 148 by 210 and 210 by 297 mm are both too wide for the tests above.
    paper.kind = PaperKind::sheet;
  }
  return paper;
}

QueuePaper media_paper(std::string_view media) {
  const std::string name(media);
  // The name may be in the PWG form (iso_a4_210x297mm), a PPD's (A4) or the older one (iso-a4),
  // tried in that order. A name none of them knows gives an empty paper.
  pwg_media_t* known = pwgMediaForPWG(name.c_str());
  if (known == nullptr) known = pwgMediaForPPD(name.c_str());
  if (known == nullptr) known = pwgMediaForLegacy(name.c_str());
  if (known == nullptr || known->width <= 0 || known->length <= 0) return {};
  // The table counts in hundredths of a millimetre: 21000 becomes 210.
  QueuePaper paper = sheet_paper(known->width / 100.0, known->length / 100.0);
  // The name overrules the size: a roll listed as 80 by 100 mm would otherwise be a label, 100
  // being less than twice 80.
  if (name.find("roll") != std::string::npos) paper.kind = PaperKind::roll;
  return paper;
}

// Asks for all queues in one request. An empty list can mean no queues, no scheduler or no answer.
std::vector<QueuePaper> queue_papers() {
  std::vector<QueuePaper> out;
  Scheduler scheduler;
  if (!scheduler.connected()) return out;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const attributes[] = {"printer-name", "media-default"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, attributes);
  bool timed_out = false;
  ipp_t* answer = scheduler.ask(request, timed_out);
  if (answer == nullptr) return out;
  // One group of attributes a queue.
  for (ipp_attribute_t* a = ippFirstAttribute(answer); a != nullptr;) {
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      a = ippNextAttribute(answer);
      continue;
    }
    std::string name, media;
    // Reads one queue's attributes and stops at the separator after them, so two queues never mix.
    // This loop moves `a` on, which is why the outer one has no step of its own.
    for (; a != nullptr && ippGetGroupTag(a) == IPP_TAG_PRINTER; a = ippNextAttribute(answer)) {
      const char* attribute = ippGetName(a);
      const char* value = ippGetString(a, 0, nullptr);
      if (attribute == nullptr || value == nullptr) continue;
      if (std::strcmp(attribute, "printer-name") == 0) name = value;
      if (std::strcmp(attribute, "media-default") == 0) media = value;
    }
    if (name.empty()) continue;
    QueuePaper paper = media_paper(media);
    paper.name = std::move(name);
    out.push_back(std::move(paper));
  }
  ippDelete(answer);
  return out;
}

// False only when the wait ran out. An error answer still shows a scheduler that responds, and no
// connection counts as true because nothing is hanging.
bool scheduler_answers() {
  Scheduler scheduler;
  if (!scheduler.connected()) return true;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  bool timed_out = false;
  if (ipp_t* answer = scheduler.ask(request, timed_out)) ippDelete(answer);
  return !timed_out;
}

QueuePaper queue_paper(const std::string& name) {
  QueuePaper paper;
  Scheduler scheduler;
  if (!scheduler.connected() || name.empty()) return paper;
  bool timed_out = false;
  ipp_t* answer = scheduler.ask(request_for(IPP_OP_GET_PRINTER_ATTRIBUTES, printer_uri(name), {"media-default"}), timed_out);
  if (answer == nullptr) return paper;
  // IPP's success codes end at this value; errors lie above it and carry no paper to read.
  if (ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (ipp_attribute_t* media = ippFindAttribute(answer, "media-default", IPP_TAG_ZERO)) {
      if (const char* value = ippGetString(media, 0, nullptr)) paper = media_paper(value);
    }
  }
  ippDelete(answer);
  paper.name = name;
  return paper;
}

Sent send_pdf(const std::string& name, const std::string& pdf, const std::string& title,
              const std::vector<std::pair<std::string, std::string>>& options) {
  // The window's own PDF in its spool folder (never the books' files).
  std::FILE* file = std::fopen(pdf.c_str(), "rb");
  // Opened before anything is asked of the scheduler, so an unreadable file leaves no empty job
  // behind.
  if (file == nullptr) return Sent::failed;
  Scheduler scheduler;
  if (!scheduler.connected()) {
    std::fclose(file);
    return Sent::no_answer;
  }
  int count = 0;
  cups_option_t* list = nullptr;
  // cupsAddOption may move the list as it grows and returns the new count, so both are carried
  // from one call to the next.
  for (const auto& [option, value] : options) count = cupsAddOption(option.c_str(), value.c_str(), count, &list);
  // Created, then given its document: a job the scheduler never answered
  // for holds no document, and is not printed once it answers again.
  scheduler.arm();
  const int job = cupsCreateJob(scheduler.http(), name.c_str(), title.c_str(), count, list);
  cupsFreeOptions(count, list);
  if (job == 0) {
    std::fclose(file);
    // Checked ahead of the last error: after a passed deadline there is no answer for that error
    // to describe.
    if (scheduler.timed_out()) return Sent::no_answer;
    return cupsLastError() == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS ? Sent::refused : Sent::failed;
  }
  scheduler.arm();
  // The final 1 marks this as the job's last document, so the job can be printed once it is
  // finished. Anything but CONTINUE means the scheduler will not take the data.
  bool whole = cupsStartDocument(scheduler.http(), name.c_str(), job, title.c_str(), CUPS_FORMAT_PDF, 1) ==
               HTTP_STATUS_CONTINUE;
  bool read_failed = false;
  char buffer[65536];
  while (whole) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    // Zero bytes means the end or a read error, and ferror tells which. A file of 150000 bytes
    // goes out as 65536, 65536 and 18928 before the read that gives 0.
    if (n == 0) {
      read_failed = std::ferror(file) != 0;
      break;
    }
    // Each part within its own deadline: a scheduler taking the document
    // goes on, one that stopped taking it ends the wait.
    scheduler.arm();
    whole = cupsWriteRequestData(scheduler.http(), buffer, n) == HTTP_STATUS_CONTINUE;
  }
  std::fclose(file);
  if (!whole) {
    // After a timeout it is unknown how much the scheduler holds, so the result is unconfirmed and
    // no cancel is tried. With any other failure the job is cancelled, so a cut-off document does
    // not stay queued.
    if (scheduler.timed_out()) return Sent::unconfirmed;
    cupsCancelJob2(scheduler.http(), name.c_str(), job, 0);
    return Sent::failed;
  }
  scheduler.arm();
  // Called after a read error as well: the open request has to end before the cancel can use the
  // same connection.
  const bool finished = cupsFinishDocument(scheduler.http(), name.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  if (!finished && scheduler.timed_out()) return Sent::unconfirmed;
  if (!finished || read_failed) {
    // Part of the document only: not printed.
    scheduler.arm();
    cupsCancelJob2(scheduler.http(), name.c_str(), job, 0);
    return Sent::failed;
  }
  return Sent::sent;
}

// Gives the fixed word for a state. Ready has none, so an empty result means there is no trouble
// to name.
std::string_view queue_word(QueueState state) {
  switch (state) {
    case QueueState::ready: return "";
    case QueueState::refusing: return "refused";
    case QueueState::stopped: return "stopped";
    case QueueState::holding: return "held";
    case QueueState::waiting: return "waiting";
    case QueueState::no_answer: return "no_answer";
  }
  return "";
}

}  // namespace shell
