#pragma once

// A Messenger handle object over real shared state (a store in a private
// temporary folder) and no engine, for the functions that only read that state.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/messenger_handle.h"
#include "handles/pool.h"
#include "messenger/base/folders.h"
#include "messenger/base/holders.h"
#include "messenger/base/shared.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/session.h"
#include "store/store.h"
#include "util/clock.h"

namespace orlind::ffi::test {

class MessengerObject {
 public:
  // `clock` (the system clock when null) must outlive the object.
  explicit MessengerObject(std::vector<std::string> fallbacks = {},
                           const util::Clock* clock = nullptr,
                           std::string server_url = "https://chat.example:8443/base") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orlind-ffi-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    messenger::MessengerConfig config;
    config.data_dir = dir_;
    config.server_url = std::move(server_url);
    config.fallback_urls = std::move(fallbacks);
    config.user_id = "user-1";
    config.device_id = 2;
    config.device_token = "token";
    config.store_key = crypto::SecretBytes(32);
    auto store = store::Store::open(dir_ / "test.db", config.store_key.view());
    if (!store) std::abort();
    messenger::OpenOptions options;
    options.clock = clock;
    auto handle = messenger::facade::without_engine(std::move(config), std::move(*store), options);
    if (!handle) std::abort();
    object_ = std::make_shared<objects::Messenger>(std::move(*handle));
  }
  ~MessengerObject() {
    object_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::shared_ptr<objects::Messenger>& object() const { return object_; }
  messenger::Shared& shared() const { return *object_->shared; }
  // The handle's media state, which the record's wake-ups, link class and policy reach.
  messenger::media::MediaState& media() const {
    return messenger::MessengerParts::media(object_->handle());
  }
  // The handle's holders (the v2-groups flag among them).
  messenger::SessionHolders& holders() const {
    return messenger::MessengerParts::holders(object_->handle());
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<objects::Messenger> object_;
};

// A real messenger opened over `data_dir` (created) whose engine dials a closed loopback
// port and so stays offline; the store key is 32 bytes of `key_byte`. Null when it fails.
inline std::shared_ptr<objects::Messenger> open_offline(const std::filesystem::path& data_dir,
                                                        std::uint8_t key_byte) {
  messenger::MessengerConfig config;
  config.data_dir = data_dir;
  config.server_url = "ws://127.0.0.1:1/v1/ws";
  config.user_id = "@me";
  config.device_id = 1;
  config.device_token = "token";
  config.store_key = crypto::SecretBytes(std::vector<std::uint8_t>(32, key_byte));
  messenger::OpenOptions options;
  options.sweep_media = false;
  auto opened = messenger::Messenger::open(std::move(config), std::move(options));
  if (!opened) return nullptr;
  auto shared = messenger::MessengerParts::shared(**opened);
  return std::make_shared<objects::Messenger>(std::move(shared), std::move(*opened));
}

// A call's struct with the handle borrowed as the dispatcher borrows it; the call's
// borrow keeps the object until the call ends.
template <typename F>
F call_on(const std::shared_ptr<objects::Messenger>& object) {
  auto& pool = pool_of<objects::Messenger>();
  auto id = pool.insert(object);
  F call{};
  call.self.attach(id, pool.lookup(id));
  call.self.lock();
  pool.release(id);
  return call;
}

template <typename F>
F call_on(const MessengerObject& m) {
  return call_on<F>(m.object());
}

}  // namespace orlind::ffi::test
