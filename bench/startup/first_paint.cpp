// Starts a command on the current X display and prints how long it took until a window first
// shows painted content in the probe area, and the memory of the whole process tree then and after
// it has settled. Output: "first_paint_s=… pss_mib=… settled_pss_mib=…".
//
// "Painted" means the probe rectangle (default: the middle of a 900 × 640 window at the top-left
// corner of a black root) holds at least three distinct colours: a mapped but unpainted GTK window
// or an empty web view is one flat colour, while any rendered page shows text and edges.
//
// Usage: bench_first_paint [--settle SECONDS] [--probe X,Y,W,H] -- COMMAND [ARG ...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// Every process whose parent chain leads to `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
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

bool painted(Display* dpy, int x, int y, int w, int h) {
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  if (!img) return false;
  std::set<unsigned long> colours;
  for (int j = 0; j < h && colours.size() < 3; j += 2)
    for (int i = 0; i < w && colours.size() < 3; i += 2) colours.insert(XGetPixel(img, i, j));
  XDestroyImage(img);
  return colours.size() >= 3;
}

}  // namespace

int main(int argc, char** argv) {
  double settle = 3.0;
  int px = 100, py = 160, pw = 700, ph = 400;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--settle") && i + 1 < argc) settle = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--probe") && i + 1 < argc)
      std::sscanf(argv[++i], "%d,%d,%d,%d", &px, &py, &pw, &ph);
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: %s [--settle S] [--probe X,Y,W,H] -- COMMAND [ARG ...]\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  if (painted(dpy, px, py, pw, ph)) {
    std::fprintf(stderr, "the probe area is already painted before the start\n");
    return 2;
  }
  const double t0 = now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[i + 1], argv + i + 1);
    _exit(127);
  }
  double first = -1;
  while (now() - t0 < 60) {
    if (painted(dpy, px, py, pw, ph)) {
      first = now() - t0;
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    usleep(5000);
  }
  const double pss_at_paint = first >= 0 ? pss_mib(child) : 0;
  if (first >= 0) usleep(static_cast<useconds_t>(settle * 1e6));
  const double pss_settled = first >= 0 ? pss_mib(child) : 0;
  kill(-child, SIGTERM);
  usleep(300000);
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Wait until the window is gone so that the next run starts from a flat screen.
  for (int k = 0; k < 400 && painted(dpy, px, py, pw, ph); ++k) usleep(10000);
  XCloseDisplay(dpy);
  if (first < 0) {
    std::fprintf(stderr, "no painted frame within 60 s\n");
    return 1;
  }
  std::printf("first_paint_s=%.3f pss_mib=%.1f settled_pss_mib=%.1f\n", first, pss_at_paint, pss_settled);
  return 0;
}
