// What the transfer tests share: a service fixture whose client trusts the service's
// certificate, a messenger state on a store of its own, and the file and blob helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "account/attachments.h"
#include "account/attachments_client.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/folders.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "support/trusted_service.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {

class TransferFixture : public TrustedServiceFixture {
 protected:
  explicit TransferFixture(const char* dir_name) : dir_{dir_name} {}

  // Signed in as a device of the service.
  static messenger::MessengerConfig device_config(const v1::DeviceCredentials& device) {
    messenger::MessengerConfig config;
    config.user_id = device.user_id();
    config.device_id = device.device_id();
    config.device_token = device.device_token();
    return config;
  }
  // A receiver that never talks to the service as itself: downloads need only the blob's token.
  static messenger::MessengerConfig local_config(std::string user_id) {
    messenger::MessengerConfig config;
    config.user_id = std::move(user_id);
    config.device_id = 1;
    config.device_token = "unused";
    return config;
  }

  // Opens `shared_` for `config` on a new store `db` in the test's folder, on `clock` (the
  // system's when null), with `media_` and `expiry_` beside it as a handle's media and expiry
  // states.
  void open_shared(messenger::MessengerConfig config, const std::string& db = "s.db",
                   const util::Clock* clock = nullptr) {
    config.data_dir = dir_.path();
    config.server_url = service().https_url();
    config.store_key = crypto::SecretBytes(32);
    auto store = store::Store::open(dir_.file(db), config.store_key.view());
    ASSERT_TRUE(store);
    media_ = std::make_shared<messenger::media::MediaState>(messenger::media_path(config),
                                                            messenger::media::MediaPolicy{});
    shared_ = test_support::context(std::move(config), std::move(*store), {.clock = clock});
  }

  // Seals `plain` and uploads it with `token` in chunks; the variant a receiver gets.
  store::StoredVariant upload_sealed(const crypto::Bytes& plain, const std::string& token,
                                     store::MediaQuality quality) {
    namespace att = account::attachments;
    write_file(dir_.file("send"), plain);
    const crypto::SecretBytes key = att::new_key();
    auto sealer = att::Sealer::open(dir_.file("send"), key.view(), plain.size()).value();
    att::AttachmentsClient c(service().https_url());
    auto up = c.create(token, sealer.sealed_size()).value();
    for (std::uint64_t at = 0; at < sealer.sealed_size(); at += 500000) {
      EXPECT_TRUE(
          c.patch_with(token, up.attachment_id(), at, sealer.range(at, 500000).value(), {}));
    }
    const auto digest = sealer.digest().value();
    EXPECT_TRUE(c.finalize(token, up.attachment_id(), digest));
    store::StoredVariant v;
    v.quality = quality;
    v.blob_id = up.attachment_id();
    v.download_token = up.download_token();
    v.size = plain.size();
    v.encrypted_size = sealer.sealed_size();
    v.key.assign(key.begin(), key.end());
    v.digest.assign(digest.begin(), digest.end());
    return v;
  }

  test_support::TempDir dir_;
  std::shared_ptr<messenger::Shared> shared_;
  std::shared_ptr<messenger::media::MediaState> media_;
  messenger::expiry::ExpiryState expiry_;
};

}  // namespace orlind::testsvc
