#include "shell/window/print_queue.hpp"

#include <cstring>

#include <cups/cups.h>

namespace shell {

QueueState queue_state(const std::string& name) {
  if (name.empty()) return QueueState::ready;
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
  if (dest == nullptr) return QueueState::ready;  // not a queue of the scheduler, or no scheduler
  const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
  const bool refusing = accepting != nullptr && std::strcmp(accepting, "true") != 0;
  const bool stopped = state != nullptr && std::strcmp(state, "5") == 0;  // IPP_PSTATE_STOPPED
  cupsFreeDests(1, dest);
  if (refusing) return QueueState::refusing;
  if (stopped) return QueueState::stopped;
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.c_str(), 1, CUPS_WHICHJOBS_ACTIVE);
  bool held = false;
  for (int i = 0; i < count; ++i) held = held || jobs[i].state == IPP_JSTATE_HELD || jobs[i].state == IPP_JSTATE_STOPPED;
  cupsFreeJobs(count, jobs);
  return held ? QueueState::holding : QueueState::ready;
}

std::string_view queue_word(QueueState state) {
  switch (state) {
    case QueueState::ready: return "";
    case QueueState::refusing: return "refused";
    case QueueState::stopped: return "stopped";
    case QueueState::holding: return "held";
  }
  return "";
}

}  // namespace shell
