// Feeds arbitrary bytes to the opener of decrypted envelope plaintexts, to the raw-content
// reader and to the reader of the service's error answers. Whatever opens must carry the
// content that raw_content finds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/api_error.h"
#include "account/envelope.h"
#include "proto/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlind;
  const crypto::ByteView bytes(data, size);
  const std::string key(32, 'a');
  const std::string own(32, 'b');
  v1::Envelope envelope;
  envelope.mutable_sender()->set_user_id("@a");
  envelope.mutable_sender()->set_device_id(1);

  auto opened = account::envelope::open(envelope, bytes, {"@a", 1, key}, {"@b", 2, own});
  auto raw = account::envelope::raw_content(bytes);
  if (opened) {
    if (!raw) std::abort();
    auto again = proto::decode<v1::Content>(*raw);
    if (!again || again->SerializeAsString() != opened->SerializeAsString()) std::abort();
  }

  std::optional<v1::RegistrationLockInfo> lock;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto error = account::accounts::ApiError::from_answer(500, text, &lock);
  if (error.kind != account::accounts::ApiError::Kind::Server || error.status != 500) std::abort();
  (void)error.text();
  return 0;
}
