// The child processes of the app feel benchmark. Each prints its findings on standard
// output as lines that start with "feel " (anything else there is the app's own), times as
// nanoseconds of the monotonic clock, which the parent shares.
#pragma once

#include <QString>
#include <QStringList>

namespace orlind::bench::feel {

// What an app child does once the chat list has drawn its first frame.
enum class AppPhase {
  start,     // reports the first frame and the memory, then quits
  busy,      // the same, then waits until the app is quiet, counted under callgrind meanwhile
  open,      // opens a chat, reports its first frame, scrolls it and reports every frame
  memory,    // opens chats one after another, reporting the memory after each
  idle,      // waits for the connection, then reports the CPU time of an idle stretch
  idleChat,  // the same with a chat open, its composer holding the focus
};

struct AppChildArgs {
  AppPhase phase = AppPhase::start;
  QString chat;          // open, idleChat: the chat to open
  QStringList chats;     // memory: the chats to open, in order
  int pages = 50;        // open: how far to scroll
  int idleSeconds = 60;  // idle: how long to measure
};

// Runs the app as the host's main does, observing it from outside through the window's
// signals, the items' object names and the router; the value is the exit code.
int runAppChild(int argc, char** argv, const AppChildArgs& args);

// An empty Qt Quick window: reports its first frame.
int runBareWindowChild(int argc, char** argv);

// Resident memory of this process in bytes, from /proc/self/statm.
long long residentBytes();

}  // namespace orlind::bench::feel
