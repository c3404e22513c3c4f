#pragma once

// A Messenger handle object signed in to a given server, over real shared
// state (a store in a private temporary folder) and no engine, and the call
// structs of the account-security functions borrowing it as the dispatcher does.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/messenger_handle.h"
#include "call/function.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/session.h"
#include "store/store.h"

namespace orlind::ffi::test {

class SignedIn {
 public:
  SignedIn(std::string server_url, std::string device_token, std::string phone) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orlind-ffi-accounts-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    messenger::MessengerConfig config;
    config.data_dir = dir_;
    config.server_url = std::move(server_url);
    config.user_id = "user-1";
    config.device_id = 1;
    config.device_token = std::move(device_token);
    config.store_key = crypto::SecretBytes(32);
    config.phone = std::move(phone);
    auto store = store::Store::open(dir_ / "test.db", config.store_key.view());
    if (!store) std::abort();
    auto handle = messenger::facade::without_engine(std::move(config), std::move(*store));
    if (!handle) std::abort();
    object_ = std::make_shared<objects::Messenger>(std::move(*handle));
  }
  ~SignedIn() {
    object_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  messenger::Shared& shared() const { return *object_->shared; }

  // A call's struct with the handle borrowed as the dispatcher borrows it.
  template <typename F>
  F call() const {
    auto& pool = pool_of<objects::Messenger>();
    auto id = pool.insert(object_);
    F c{};
    c.self.attach(id, pool.lookup(id));
    c.self.lock();
    pool.release(id);
    return c;
  }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<objects::Messenger> object_;
};

}  // namespace orlind::ffi::test
