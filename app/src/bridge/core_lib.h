#pragma once

// The app's binding to the core library, the one process-wide entry object.
// `init` loads the library, refuses one generated from another version of the
// call interface (its content hash differs), hands the core the posting
// function, and runs the core's initialiser; from then on every API function
// accepts calls. The library is never unloaded and the binding never replaced.

#include <QString>
#include <cstdint>

#include "bridge/runtime/pending.h"
#include "bridge/runtime/result.h"

namespace orlind::app::bridge {

// Why `CoreLib::init` failed: the loader's error, a content-hash mismatch, a
// second initialisation, a missing entry point, or the initialiser's failure.
struct CoreLoadError {
  enum class Kind {
    failed,    // it loaded but would not start (initialiser, time-out, second init)
    notFound,  // no library at any place the loader looks
    wrong,     // a library was found but is not this app's core
  };
  QString message;
  Kind kind = Kind::failed;
  bool operator==(const CoreLoadError&) const = default;
};

class CoreLib {
 public:
  static CoreLib& instance();

  // Begins finding and loading the library on a thread of its own, so that the init that
  // follows finds it mapped; the same places are tried in the same order. Needs the
  // application object; a second call, or one after init, does nothing.
  void preload();

  // Asynchronous; completes when the core's initialiser has answered. Meant to
  // run once per process; see the failure rules in the implementation.
  Pending<Unit, CoreLoadError> init();

  // True from the moment the binding is stored (the initialiser may still run).
  bool isBound() const;
  // Which file was opened and what was tried before it (for error texts).
  QString loaderTrail() const;

 private:
  CoreLib() = default;
};

}  // namespace orlind::app::bridge
