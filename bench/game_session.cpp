// The game as a person meets it, measured from outside: the program vorlan
// on a private X server (Xvfb) through the SDL2 backend, in a home of its
// own. For each session the stored settings choose who plays; the program
// is started, its window is watched through the X server and its processor
// time is read from /proc.
//
//   waiting   black is a person, so the board waits for a move: only the
//             flames move
//   moving    the computer plays both sides at "Low": pieces hop all the time
//   thinking  the computer plays both sides at "High": the search runs on its
//             own thread, so the window must keep drawing while it thinks
//
// Reported: the time from the start to the first logo frame on the screen,
// from the last logo frame to the first board frame, the processor share of
// one core over a stretch of play, and the longest stretch without a change
// on the screen (at 20 frames per second the flames change at every frame,
// so anything much above 50 ms is a frame that did not come).
//
//   game_session [--program PATH] [--seconds N]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/screen_watcher.h"
#include "game/opponent/titan.h"
#include "game/ui/main.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

pid_t Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int tries = 0; tries < 100; ++tries) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A private X server on a free display, found through -displayfd.
struct XServer {
  pid_t pid = -1;
  std::string display;

  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp"});
    close(fds[1]);
    char buffer[32] = {};
    ssize_t got = pid > 0 ? read(fds[0], buffer, sizeof(buffer) - 1) : -1;
    close(fds[0]);
    if (got <= 0) return false;
    display = ":" + std::string(buffer, static_cast<size_t>(got));
    display.erase(display.find_last_not_of("\n") + 1);
    return true;
  }
  ~XServer() { Stop(pid); }
};

// Processor time of a process so far, in seconds.
double ProcessorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // After the name: state, then fields 4.. ; utime and stime are 14 and 15.
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() < 13) return 0;
  double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figures {
  double firstLogo = -1, lastLogo = -1, firstBoard = -1;
  double processorShare = -1;
  double longestStill = -1;
};

struct Session {
  const char* name;
  SettingsRecord settings;
};

bool RunSession(const std::string& program, const std::string& display, const Session& session,
                double seconds, Figures* figures) {
  // A home of its own: the registry with the settings, nothing stored yet.
  fs::path home = fs::temp_directory_path() / ("vorlan-session-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "run");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  if (!WriteSettings(session.settings)) {
    std::fprintf(stderr, "game_session: cannot store the settings under %s\n", home.c_str());
    return false;
  }

  ScreenWatcher watcher(display);
  if (!watcher.Ok()) {
    std::fprintf(stderr, "game_session: cannot open the X display %s\n", display.c_str());
    return false;
  }
  Clock::time_point start = Clock::now();
  pid_t pid = Spawn({program});
  if (pid <= 0) {
    std::fprintf(stderr, "game_session: cannot start %s\n", program.c_str());
    return false;
  }

  // Up to the board, looking every 5 ms.
  std::vector<uint32_t> pixels;
  while (Seconds(start, Clock::now()) < 30) {
    Picture picture = watcher.Look(&pixels);
    double now = Seconds(start, Clock::now());
    if (picture == Picture::kLogo) {
      if (figures->firstLogo < 0) figures->firstLogo = now;
      figures->lastLogo = now;
    } else if (picture == Picture::kBoard) {
      figures->firstBoard = now;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (figures->firstBoard < 0) {
    std::fprintf(stderr, "game_session: %s: no board within 30 seconds\n", session.name);
    Stop(pid);
    return false;
  }

  // A stretch of play: the processor time it took, and the longest time the
  // picture stood still.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Clock::time_point from = Clock::now();
  double processorFrom = ProcessorSeconds(pid);
  std::vector<uint32_t> previous;
  Clock::time_point changed = from;
  double longest = 0;
  while (Seconds(from, Clock::now()) < seconds) {
    watcher.Look(&pixels);
    Clock::time_point now = Clock::now();
    if (pixels != previous) {
      longest = std::max(longest, Seconds(changed, now));
      changed = now;
      previous.swap(pixels);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  longest = std::max(longest, Seconds(changed, Clock::now()));
  double wall = Seconds(from, Clock::now());
  figures->processorShare = 100.0 * (ProcessorSeconds(pid) - processorFrom) / wall;
  figures->longestStill = longest;
  Stop(pid);
  fs::remove_all(home);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = VORLAN_PROGRAM;
  double seconds = 10;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
      if (seconds <= 0) {
        std::fprintf(stderr, "game_session: --seconds wants a positive number\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "game_session: usage: game_session [--program PATH] [--seconds N]\n");
      return 2;
    }
  }
  if (!fs::exists(program)) {
    std::fprintf(stderr, "game_session: no program at %s\n", program.c_str());
    return 2;
  }
  XServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "game_session: cannot start Xvfb (is the xvfb package installed?)\n");
    return 1;
  }
  setenv("DISPLAY", server.display.c_str(), 1);
  setenv("VORLAN_AUDIO", "null", 1);
  unsetenv("VORLAN_BACKEND");

  const Session sessions[] = {
      {"waiting", SettingsRecord{0, kStrengthLow, 0, 1, 0}},
      {"moving", SettingsRecord{0, kStrengthLow, 1, 1, 0}},
      {"thinking", SettingsRecord{0, kStrengthHigh, 1, 1, 0}},
  };
  std::printf("%s on Xvfb %s, SDL2 backend, %.0f s of play a session\n\n", program.c_str(),
              server.display.c_str(), seconds);
  std::printf("%-9s %12s %14s %12s %14s\n", "session", "first logo", "logo -> board", "processor",
              "longest still");
  int failed = 0;
  for (const Session& session : sessions) {
    std::fprintf(stderr, "game_session: %s...\n", session.name);
    Figures figures;
    if (!RunSession(program, server.display, session, seconds, &figures)) {
      ++failed;
      continue;
    }
    std::printf("%-9s %10.0f ms %12.0f ms %10.2f %% %11.0f ms\n", session.name,
                figures.firstLogo * 1000, (figures.firstBoard - figures.lastLogo) * 1000,
                figures.processorShare, figures.longestStill * 1000);
  }
  return failed ? 1 : 0;
}
