/*
 * Keeps farewells by id and, on run, starts them all and waits for the last answer or the time
 * limit. The timer and the answers share one Round, so a late answer still finds it alive.
 */
#include "shell/quit_farewells.h"

#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

namespace orlind::app {

int QuitFarewells::add(Farewell farewell) {
  const int id = ++_next;
  _farewells.emplace(id, std::move(farewell));
  return id;
}

void QuitFarewells::remove(int id) {
  _farewells.erase(id);
}

void QuitFarewells::run(int limitMs, std::function<void()> done) {
  struct Round {
    std::function<void()> done;
    size_t left = 0;
    void finish() {
      // Emptied before the call, so whichever end comes second finds nothing to run.
      if (auto d = std::exchange(done, nullptr)) d();
    }
  };
  auto round = std::make_shared<Round>();
  round->done = std::move(done);
  std::vector<Farewell> farewells;
  // Copied out, so a farewell may add or remove entries while the round runs.
  for (const auto& [id, f] : _farewells) farewells.push_back(f);
  round->left = farewells.size();
  if (farewells.empty()) return round->finish();
  QTimer::singleShot(limitMs, this, [round] { round->finish(); });
  for (auto& f : farewells)
    f([round] {
      if (round->left > 0 && --round->left == 0) round->finish();
    });
}

const Provider<QuitFarewells> quitFarewellsProvider{
    "quitFarewellsProvider", [](ProviderScope&) { return std::make_unique<QuitFarewells>(); }};

}  // namespace orlind::app
