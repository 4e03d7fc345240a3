// Starts a command on the current X display and prints how long it took until its window first
// shows painted content and until its first complete frame, and the memory of the whole process
// tree at the first paint and after it has settled.
// Output: "first_paint_s=… complete_s=… cpu_at_paint_s=… pss_mib=… settled_pss_mib=…" (the CPU
// time of the tree at the first paint).
//
// Like a screen recorder, it grabs the probe regions every 12 ms from exec on and remembers each
// grab's pixels by a hash. Once the window has settled, the last grab is the finished picture:
// - first paint: the first grab in which some region holds at least three distinct colours (a
//   mapped but unpainted window or an empty web view is one flat colour);
// - complete: the first grab in which every region already looks as it does at the end.
// The regions are chosen by the caller to cover what must be drawn (the app's header bars and tool
// list, the trivial page's text) and to avoid what moves (a progress bar, a hover under the pointer).
//
// Usage: bench_first_paint [--settle SECONDS] [--region X,Y,W,H]... -- COMMAND [ARG ...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The fields of /proc/PID/stat after the command name (which may hold spaces and parentheses),
// starting with the state; none when the process is gone.
std::optional<std::istringstream> stat_fields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  return std::istringstream(line.substr(close + 2));
}

// Not gone and not a zombie (an orphan's parent may never reap it).
bool running(pid_t pid) {
  auto fields = stat_fields(pid);
  char state = 'Z';
  return fields && (*fields >> state) && state != 'Z' && state != 'X';
}

// Every process whose parent chain leads to `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      auto fields = stat_fields(pid);
      if (!fields) continue;
      std::istringstream& rest = *fields;
      char state;
      pid_t parent;
      if (rest >> state >> parent) all.emplace_back(pid, parent);
    }
    closedir(d);
  }
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, parent] : all) {
      bool in_tree = false, parent_in = false;
      for (pid_t t : tree) {
        in_tree |= t == pid;
        parent_in |= t == parent;
      }
      if (parent_in && !in_tree) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  return tree;
}

// CPU time (user and system) the tree has used so far, in seconds: less bent by a loaded machine
// than the wall clock, and it says what the time is spent on.
double cpu_s(pid_t root) {
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (pid_t pid : process_tree(root)) {
    auto fields = stat_fields(pid);
    if (!fields) continue;
    std::istringstream& rest = *fields;
    std::string field;
    double utime = 0, stime = 0;
    for (int f = 3; f <= 15 && rest >> field; ++f) {  // fields 14 and 15 of stat(5)
      if (f == 14) utime = std::atof(field.c_str());
      if (f == 15) stime = std::atof(field.c_str());
    }
    total += (utime + stime) / tick;
  }
  return total;
}

double pss_mib(pid_t root) {
  long kb = 0;
  for (pid_t pid : process_tree(root)) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("Pss:", 0) == 0) kb += std::atol(line.c_str() + 4);
  }
  return static_cast<double>(kb) / 1024.0;
}

struct Area {
  int x, y, w, h;
};

struct Grab {
  std::uint64_t hash = 0;
  bool painted = false;  // at least three distinct colours
};

Grab grab(Display* dpy, const Area& r) {
  Grab g;
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, static_cast<unsigned>(r.w),
                          static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
  if (!img) return g;
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over every pixel
  std::set<unsigned long> colours;
  for (int j = 0; j < r.h; ++j)
    for (int i = 0; i < r.w; ++i) {
      const unsigned long p = XGetPixel(img, i, j);
      h = (h ^ p) * 1099511628211ull;
      if (colours.size() < 3) colours.insert(p);
    }
  XDestroyImage(img);
  g.hash = h;
  g.painted = colours.size() >= 3;
  return g;
}

struct Frame {
  double t;
  std::vector<Grab> regions;
  bool painted() const {
    for (const Grab& g : regions)
      if (g.painted) return true;
    return false;
  }
};

Frame grab_all(Display* dpy, const std::vector<Area>& regions, double t0) {
  Frame f;
  const double before = now();
  for (const Area& r : regions) f.regions.push_back(grab(dpy, r));
  f.t = (before + now()) / 2 - t0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  double settle = 3.0;
  std::vector<Area> regions;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--settle") && i + 1 < argc) settle = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--region") && i + 1 < argc) {
      Area r{};
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) == 4 && r.w > 0 && r.h > 0)
        regions.push_back(r);
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: %s [--settle S] [--region X,Y,W,H]... -- COMMAND [ARG ...]\n", argv[0]);
    return 2;
  }
  if (regions.empty()) regions.push_back({100, 160, 700, 400});
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  if (grab_all(dpy, regions, 0).painted()) {
    std::fprintf(stderr, "the probe regions are already painted before the start\n");
    return 2;
  }
  const double t0 = now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[i + 1], argv + i + 1);
    _exit(127);
  }
  // A grab every 12 ms until the window has stayed `settle` seconds after its first paint.
  std::vector<Frame> frames;
  double first = -1, pss_at_paint = 0, cpu_at_paint = 0;
  for (double tick = 0; now() - t0 < 60; tick += 0.012) {
    frames.push_back(grab_all(dpy, regions, t0));
    if (first < 0 && frames.back().painted()) {
      first = frames.back().t;
      cpu_at_paint = cpu_s(child);
      pss_at_paint = pss_mib(child);
    }
    if (first >= 0 && frames.back().t > first + settle) break;
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    const double wait = t0 + tick + 0.012 - now();
    if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6));
  }
  const double pss_settled = first >= 0 ? pss_mib(child) : 0;
  // The whole tree ends before the next launch starts: a web process still tearing down its memory
  // would slow whichever side comes next.
  const std::vector<pid_t> tree = process_tree(child);
  kill(-child, SIGTERM);
  for (pid_t pid : tree) kill(pid, SIGTERM);
  usleep(300000);
  kill(-child, SIGKILL);
  for (pid_t pid : tree) kill(pid, SIGKILL);
  waitpid(child, nullptr, 0);
  for (int k = 0; k < 500; ++k) {
    bool alive = false;
    for (pid_t pid : tree)
      if (pid != child) alive |= running(pid);
    if (!alive) break;
    usleep(10000);
  }
  // Wait until the window is gone so that the next run starts from a flat screen.
  for (int k = 0; k < 400 && grab_all(dpy, regions, 0).painted(); ++k) usleep(10000);
  XCloseDisplay(dpy);
  if (first < 0) {
    std::fprintf(stderr, "no painted frame within 60 s\n");
    return 1;
  }
  const Frame& last = frames.back();
  double complete = -1;
  for (const Frame& f : frames) {
    bool same = true;
    for (size_t r = 0; r < f.regions.size(); ++r) same &= f.regions[r].hash == last.regions[r].hash;
    if (same) {
      complete = f.t;
      break;
    }
  }
  std::printf("first_paint_s=%.3f complete_s=%.3f cpu_at_paint_s=%.2f pss_mib=%.1f settled_pss_mib=%.1f\n", first,
              complete, cpu_at_paint, pss_at_paint, pss_settled);
  return 0;
}
