#pragma once
// Runs a function on a messenger's engine thread and gives its result, for tests that
// look at or change what only the engine holds.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "messenger/base/command.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/messenger.h"

namespace orlind::testsvc {

// Nothing when the engine did not take the job, or did not run it within `limit`.
template <class T>
std::optional<T> on_engine(messenger::Messenger& m, std::function<T(messenger::Engine&)> f,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  if (!m.post(
          messenger::commands::RunJob{[done, f](messenger::Engine& e) { done->set_value(f(e)); }}))
    return std::nullopt;
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the engine ended first
  }
}

}  // namespace orlind::testsvc
