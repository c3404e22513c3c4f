#pragma once

// What the app says before it ends. A part that others wait on while this app runs (a group
// call's other members) adds a farewell: a step that tells them this device is going and
// answers once that is on its way. As the app quits, every farewell runs at once and the quit
// goes on when all have answered, or after a bound, whichever comes first: a farewell that
// cannot get through never keeps the app from ending.

#include <QObject>
#include <functional>
#include <map>

#include "shell/state/provider.h"

namespace orlind::app {

class QuitFarewells : public QObject {
  Q_OBJECT
 public:
  using Farewell = std::function<void(std::function<void()> said)>;

  explicit QuitFarewells(QObject* parent = nullptr) : QObject(parent) {}

  // Gives the id that `remove` takes.
  int add(Farewell farewell);
  void remove(int id);
  // Runs every farewell; `done` runs once, when all have answered or `limitMs` have passed.
  void run(int limitMs, std::function<void()> done);

 private:
  std::map<int, Farewell> _farewells;
  int _next = 0;
};

extern const Provider<QuitFarewells> quitFarewellsProvider;

}  // namespace orlind::app
