// window_start_probe: starts a windowed program on the current X display and
// times, from just before the program is started, when the screen first
// changes (the window is mapped) and when it shows its settled picture (the
// login screen drawn). It watches the root window with DAMAGE, so every
// paint is seen when it lands, and compares each new picture with the
// settled one at 1/8 resolution (a blinking caret is not a change).
//
//   window_start_probe [--save REF | --ref REF] [--observe-ms N] [--idle-ms N] [--timeline] [--dump DIR] -- PROGRAM [ARGS...]
//
// --save REF  watches for --observe-ms (default 10000) and saves the last
//             picture as the reference; the settled time is the first frame
//             from which every later one matches it.
// --ref REF   stops as soon as the screen has matched REF for 300 ms (or at
//             --observe-ms, default 30000, which reports drawn_ms -1).
// --idle-ms N once the picture is settled (with --ref), lets the program
//             rest kIdleSettle, then reports the CPU its processes spend over
//             the next N ms, per second ("idle_cpu_ms_per_s", and by program).
// The environment is passed on as it is. One JSON line goes to stdout.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <dirent.h>

#include <chrono>
#include <map>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCell = 8;              // pixels per side of one compared cell
constexpr int kCellTolerance = 6;     // mean-luma difference that counts a cell as changed
constexpr int kChangedCellsAllowed = 12;  // a caret or a cursor, not a new picture
constexpr auto kConfirm = std::chrono::milliseconds(300);
constexpr auto kIdleSettle = std::chrono::seconds(5);  // the start's own work and the badge's pulses over

struct Picture {
  int w = 0, h = 0;  // in cells
  std::vector<std::uint8_t> luma;
};

// Writes the screen as a PPM file (for --dump).
void dump(XImage* img, int width, int height, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long px = XGetPixel(img, x, y);
      const char rgb[3] = {char(px >> 16 & 0xff), char(px >> 8 & 0xff), char(px & 0xff)};
      out.write(rgb, 3);
    }
  }
}

Picture grab(Display* d, Window root, int width, int height, const std::string& dump_to = "") {
  Picture p;
  p.w = width / kCell;
  p.h = height / kCell;
  p.luma.assign(static_cast<std::size_t>(p.w) * p.h, 0);
  XImage* img = XGetImage(d, root, 0, 0, width, height, AllPlanes, ZPixmap);
  if (img == nullptr) return p;
  if (!dump_to.empty()) dump(img, width, height, dump_to);
  for (int cy = 0; cy < p.h; ++cy) {
    for (int cx = 0; cx < p.w; ++cx) {
      unsigned sum = 0;
      for (int y = cy * kCell; y < (cy + 1) * kCell; ++y) {
        for (int x = cx * kCell; x < (cx + 1) * kCell; ++x) {
          const unsigned long px = XGetPixel(img, x, y);
          sum += ((px >> 16 & 0xff) * 3 + (px >> 8 & 0xff) * 6 + (px & 0xff)) / 10;
        }
      }
      p.luma[static_cast<std::size_t>(cy) * p.w + cx] = static_cast<std::uint8_t>(sum / (kCell * kCell));
    }
  }
  XDestroyImage(img);
  return p;
}

int changed_cells(const Picture& a, const Picture& b) {
  if (a.luma.size() != b.luma.size()) return 1 << 30;
  int n = 0;
  for (std::size_t i = 0; i < a.luma.size(); ++i) n += std::abs(int(a.luma[i]) - int(b.luma[i])) > kCellTolerance;
  return n;
}

bool same(const Picture& a, const Picture& b) { return changed_cells(a, b) <= kChangedCellsAllowed; }

bool save(const Picture& p, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&p.w), sizeof p.w).write(reinterpret_cast<const char*>(&p.h), sizeof p.h);
  out.write(reinterpret_cast<const char*>(p.luma.data()), static_cast<std::streamsize>(p.luma.size()));
  return static_cast<bool>(out);
}

bool load(Picture& p, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(&p.w), sizeof p.w) || !in.read(reinterpret_cast<char*>(&p.h), sizeof p.h)) {
    return false;
  }
  p.luma.resize(static_cast<std::size_t>(p.w) * p.h);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(p.luma.data()), static_cast<std::streamsize>(p.luma.size())));
}

// CPU time (user + system, ms) of `root` and every process below it, by
// program name, read from /proc.
std::map<std::string, double> tree_cpu_ms(pid_t root) {
  struct Proc {
    pid_t parent;
    std::string name;
    double ms;
  };
  std::map<pid_t, Proc> procs;
  const double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* e = ::readdir(dir)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
      std::string text;
      if (!std::getline(in, text)) continue;
      const auto open = text.find('('), close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      // After the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
      char state = 0;
      long parent = 0;
      unsigned long skip = 0, utime = 0, stime = 0;
      if (std::sscanf(text.c_str() + close + 2, "%c %ld %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu %lu", &state, &parent,
                      &skip, &skip, &skip, &skip, &skip, &skip, &skip, &skip, &skip, &utime, &stime) != 13) {
        continue;
      }
      procs[pid] = {static_cast<pid_t>(parent), text.substr(open + 1, close - open - 1),
                    static_cast<double>(utime + stime) * tick_ms};
    }
    ::closedir(dir);
  }
  std::map<std::string, double> out;
  for (const auto& [pid, p] : procs) {
    for (pid_t up = pid; up > 1;) {
      if (up == root) {
        out[p.name] += p.ms;
        break;
      }
      const auto it = procs.find(up);
      if (it == procs.end()) break;
      up = it->second.parent;
    }
  }
  return out;
}

struct Frame {
  double ms;
  Picture picture;
};

// Prints ,"KEY":{"program":ms,...},"TOTAL_KEY":sum with `decimals` decimals.
void print_cpu(const char* key, const char* total_key, const std::map<std::string, double>& by_name, int decimals) {
  double total = 0;
  const char* comma = "";
  std::printf(",\"%s\":{", key);
  for (const auto& [name, ms] : by_name) {
    std::printf("%s\"%s\":%.*f", comma, name.c_str(), decimals, ms);
    comma = ",";
    total += ms;
  }
  std::printf("},\"%s\":%.*f", total_key, decimals, total);
}

int usage() {
  std::fprintf(stderr, "usage: window_start_probe [--save REF | --ref REF] [--observe-ms N] [--idle-ms N] [--timeline] [--dump DIR] -- PROGRAM [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string save_path, ref_path;
  long observe_ms = -1;
  long idle_ms = 0;
  bool timeline = false;
  std::string dump_dir;  // every new picture as <ms>.ppm
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--save" && i + 1 < argc) {
      save_path = argv[++i];
    } else if (a == "--ref" && i + 1 < argc) {
      ref_path = argv[++i];
    } else if (a == "--observe-ms" && i + 1 < argc) {
      observe_ms = std::atol(argv[++i]);
    } else if (a == "--idle-ms" && i + 1 < argc) {
      idle_ms = std::atol(argv[++i]);
    } else if (a == "--dump" && i + 1 < argc) {
      dump_dir = argv[++i];
    } else if (a == "--timeline") {
      timeline = true;
    } else {
      return usage();
    }
  }
  if (i >= argc || save_path.empty() == ref_path.empty()) return usage();
  if (observe_ms < 0) observe_ms = ref_path.empty() ? 10000 : 30000;

  Picture reference;
  if (!ref_path.empty() && !load(reference, ref_path)) {
    std::fprintf(stderr, "cannot read the reference %s\n", ref_path.c_str());
    return 2;
  }

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
    std::fprintf(stderr, "the display has no DAMAGE extension\n");
    return 2;
  }
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs;
  XGetWindowAttributes(d, root, &attrs);
  const Damage damage = XDamageCreate(d, root, XDamageReportNonEmpty);
  XSync(d, False);
  const Picture empty = grab(d, root, attrs.width, attrs.height);

  const Clock::time_point start = Clock::now();
  const auto spawned_unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[i], nullptr, nullptr, argv + i, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[i]);
    return 2;
  }
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };

  std::vector<Frame> frames;
  std::map<std::string, double> cpu_at_drawn;
  double first_change_ms = -1, matched_since_ms = -1;
  bool exited = false;
  const int fd = ConnectionNumber(d);
  while (since() < observe_ms) {
    if (matched_since_ms >= 0 && since() - matched_since_ms >= kConfirm.count()) break;
    pollfd p{fd, POLLIN, 0};
    if (XPending(d) == 0) ::poll(&p, 1, 20);
    bool damaged = false;
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == damage_event + XDamageNotify) damaged = true;
    }
    int status = 0;
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      std::fprintf(stderr, "the program ended early (status %d)\n", status);
      break;
    }
    if (!damaged) continue;
    XDamageSubtract(d, damage, None, None);
    const double at = since();
    Frame f{at, grab(d, root, attrs.width, attrs.height,
                     dump_dir.empty() ? "" : dump_dir + "/" + std::to_string(static_cast<long>(at)) + ".ppm")};
    if (first_change_ms < 0 && !same(f.picture, empty)) first_change_ms = f.ms;
    if (!ref_path.empty()) {
      if (same(f.picture, reference)) {
        if (matched_since_ms < 0) {
          matched_since_ms = f.ms;
          cpu_at_drawn = tree_cpu_ms(pid);
        }
      } else {
        matched_since_ms = -1;
      }
    }
    if (frames.empty() || !same(frames.back().picture, f.picture)) frames.push_back(std::move(f));
  }

  double drawn_ms = -1;
  if (!ref_path.empty()) {
    drawn_ms = matched_since_ms;
  } else if (!frames.empty()) {
    const Picture& last = frames.back().picture;
    for (std::size_t k = frames.size(); k-- > 0 && same(frames[k].picture, last);) drawn_ms = frames[k].ms;
    if (!save(last, save_path)) std::fprintf(stderr, "cannot write %s\n", save_path.c_str());
  }

  // The settled window left alone: what its processes spend per second.
  std::map<std::string, double> idle_cpu;
  if (idle_ms > 0 && !exited && drawn_ms >= 0) {
    std::this_thread::sleep_for(kIdleSettle);
    const auto before = tree_cpu_ms(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
    idle_cpu = tree_cpu_ms(pid);
    for (auto& [name, ms] : idle_cpu) {
      const auto was = before.find(name);
      ms = (ms - (was == before.end() ? 0 : was->second)) * 1000.0 / static_cast<double>(idle_ms);
    }
  }

  if (!exited) {
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto stop = Clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (Clock::now() > stop) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      ::usleep(10000);
    }
  }
  XDamageDestroy(d, damage);
  XCloseDisplay(d);

  std::printf("{\"first_change_ms\":%.0f,\"drawn_ms\":%.0f", first_change_ms, drawn_ms);
  if (!cpu_at_drawn.empty()) print_cpu("cpu_ms", "cpu_total_ms", cpu_at_drawn, 0);
  if (!idle_cpu.empty()) print_cpu("idle_cpu", "idle_cpu_ms_per_s", idle_cpu, 1);
  if (timeline) {
    std::printf(",\"spawned_unix_ms\":%lld,\"changes_ms\":[", static_cast<long long>(spawned_unix_ms));
    for (std::size_t k = 0; k < frames.size(); ++k) std::printf("%s%.0f", k ? "," : "", frames[k].ms);
    std::printf("]");
  }
  std::printf("}\n");
  return exited || drawn_ms < 0 ? 1 : 0;
}
