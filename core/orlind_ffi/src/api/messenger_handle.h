#pragma once

// The object behind a Messenger handle: the core messenger (its engine, command
// channel and workers) and the shared state its functions read. Calls borrow
// it shared; the messenger's own locks order everything inside it.

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace orlind::messenger {
class Messenger;
class Shared;
namespace profiles {
struct PhotoState;  // messenger/facade/profiles.h
}
namespace backup {
struct RestoreRun;  // messenger/backup/restore.h
}
}  // namespace orlind::messenger

namespace orlind::ffi::objects {

struct Messenger {
  // An open messenger, `core`, over `shared`.
  Messenger(std::shared_ptr<messenger::Shared> shared, std::unique_ptr<messenger::Messenger> core);
  // A handle without an engine (facade::without_engine), for tests of the call interface.
  explicit Messenger(std::unique_ptr<messenger::Messenger> engineless);
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Never null.
  std::shared_ptr<messenger::Shared> shared;
  // None for a messenger without an engine; commands to it are dropped, as
  // commands to a stopped engine are.
  std::unique_ptr<messenger::Messenger> core;
  // What the facade's functions take: `core`, else a handle over `shared` alone.
  messenger::Messenger& handle() { return core ? *core : *engineless; }

 private:
  std::unique_ptr<messenger::Messenger> engineless;

 public:
  // The profile photos' locks and deletions, shared with the photo refresher.
  std::shared_ptr<messenger::profiles::PhotoState> photos;
  // The users whose profile this open messenger asked for already; each is asked once.
  struct AskedProfiles {
    std::mutex mutex;
    std::set<std::string> users;
  } asked_profiles;
  // The restores' progress and retry pause; never null.
  std::shared_ptr<messenger::backup::RestoreRun> restore_run;
};

}  // namespace orlind::ffi::objects
