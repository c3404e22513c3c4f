#pragma once
// Small builders of client frames for the service's own tests.
#include <string>

#include "frames.pb.h"
#include "hub.h"
#include "support/raw_client.h"

namespace orlind::testsvc::testing {

inline Address address_of(const v1::DeviceCredentials& c) { return Address{c.user_id(), c.device_id()}; }

inline v1::ClientFrame hello_frame(const std::string& token, std::uint64_t acked_seq = 0) {
  v1::ClientFrame f;
  v1::Hello* h = f.mutable_hello();
  h->set_version(1);
  h->set_device_token(token);
  h->set_acked_seq(acked_seq);
  h->mutable_client()->set_platform("linux");
  return f;
}

inline v1::ClientFrame ack_frame(std::uint64_t seq) {
  v1::ClientFrame f;
  f.mutable_ack()->set_seq(seq);
  return f;
}

// Filler of a given size and byte, for keys and signatures whose content the
// service does not read.
inline std::string filler(std::size_t n, char c) { return std::string(n, c); }

inline v1::DeviceKeys device_keys(const v1::DeviceCredentials& c, char tag = 'k') {
  v1::DeviceKeys k;
  k.set_user_id(c.user_id());
  k.set_device_id(c.device_id());
  k.set_curve25519(filler(32, tag));
  k.set_ed25519(filler(32, static_cast<char>(tag + 1)));
  k.set_signature(filler(64, 's'));
  return k;
}

inline v1::OneTimeKey one_time_key(const std::string& id, bool fallback = false) {
  v1::OneTimeKey k;
  k.set_key_id(id);
  k.set_curve25519(filler(32, fallback ? 'F' : 'o'));
  k.set_signature(filler(64, 'S'));
  k.set_fallback(fallback);
  return k;
}

inline v1::ClientFrame keys_upload(const v1::DeviceCredentials& c, int one_time_keys,
                                   bool fallback, const std::string& prefix = "otk") {
  v1::ClientFrame f;
  v1::KeysUpload* up = f.mutable_keys_upload();
  *up->mutable_device_keys() = device_keys(c);
  for (int i = 0; i < one_time_keys; ++i)
    *up->add_one_time_keys() = one_time_key(prefix + std::to_string(i));
  if (fallback) *up->mutable_fallback_key() = one_time_key("fallback", true);
  return f;
}

inline v1::Envelope envelope(const v1::DeviceCredentials& from, const Address& to,
                             const std::string& ciphertext, char id_byte = 1) {
  v1::Envelope e;
  e.set_envelope_id(std::string(16, id_byte));
  e.mutable_recipient()->set_user_id(to.user_id);
  e.mutable_recipient()->set_device_id(to.device_id);
  e.mutable_sender()->set_user_id(from.user_id());
  e.mutable_sender()->set_device_id(from.device_id());
  e.set_kind(v1::OlmPrekey);
  e.set_ciphertext(ciphertext);
  e.set_sender_identity_key(filler(32, 'k'));
  return e;
}

// A greeted session of a device; expects HelloOk.
inline std::unique_ptr<RawClient> greet(TestService& svc, const v1::DeviceCredentials& c,
                                        std::uint64_t acked_seq = 0,
                                        v1::HelloOk* ok = nullptr, bool tls = true) {
  auto client = std::make_unique<RawClient>(svc, tls);
  auto answer = client->call(hello_frame(c.device_token(), acked_seq));
  if (!answer || !answer->has_hello_ok()) return nullptr;
  if (ok != nullptr) *ok = answer->hello_ok();
  return client;
}

}  // namespace orlind::testsvc::testing
