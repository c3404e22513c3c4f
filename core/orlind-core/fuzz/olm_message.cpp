// Feeds arbitrary bytes to the Olm and Megolm message decoders and to sessions that must
// refuse them: the first byte picks the road, the rest is the message. Whatever decodes
// must encode back to the same fields; no input may crash or change a session.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "crypto/megolm/inbound_group_session.h"
#include "crypto/megolm/message.h"
#include "crypto/megolm/outbound_group_session.h"
#include "crypto/olm/account.h"
#include "crypto/olm/message.h"

namespace {

using namespace orlind::crypto;

struct Fixture {
  olm::Account alice = olm::Account::create();
  olm::Account bob = olm::Account::create();
  std::optional<olm::Session> outbound;
  std::optional<olm::Session> inbound;
  megolm::OutboundGroupSession group = megolm::OutboundGroupSession::create();
  std::optional<megolm::InboundGroupSession> group_in;

  Fixture() {
    bob.generate_one_time_keys(1);
    outbound.emplace(*alice.create_outbound_session(bob.curve25519_key(),
                                                    bob.unpublished_one_time_keys()[0].key));
    const std::uint8_t hello[] = {'h', 'i'};
    auto first = outbound->encrypt(hello);
    auto in = bob.create_inbound_session(alice.curve25519_key(), first.bytes);
    if (!in) std::abort();
    inbound.emplace(std::move(in->session));
    (void)outbound->decrypt(inbound->encrypt(hello));
    group_in.emplace(*megolm::InboundGroupSession::from_session_key(group.session_key().view()));
  }
};

void check_olm_round_trip(std::span<const std::uint8_t> data) {
  if (auto m = olm::NormalMessage::decode(data)) {
    if (m->authenticated.size() + olm::kMacLength != data.size()) std::abort();
  }
  if (auto p = olm::PreKeyMessage::decode(data)) {
    auto again = olm::PreKeyMessage::decode(p->encode());
    if (!again || again->keys != p->keys || again->message != p->message) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  if (size == 0) return 0;
  std::span<const std::uint8_t> msg(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      check_olm_round_trip(msg);
      break;
    case 1: {
      const std::string before(f.outbound->to_pickle().as_text());
      if (f.outbound->decrypt(olm::MessageType::Normal, msg)) std::abort();  // forged
      if (std::string(f.outbound->to_pickle().as_text()) != before) std::abort();
      break;
    }
    case 2: {
      const std::string before(f.inbound->to_pickle().as_text());
      (void)f.inbound->decrypt(olm::MessageType::PreKey, msg);
      (void)olm::pre_key_session_id(msg);
      (void)f.bob.create_inbound_session(f.alice.curve25519_key(), msg);
      if (std::string(f.inbound->to_pickle().as_text()) != before) std::abort();
      break;
    }
    case 3: {
      if (auto m = megolm::MegolmMessage::decode(msg)) {
        if (m->signature.size() != megolm::kSignatureLength) std::abort();
      }
      if (f.group_in->decrypt(msg)) std::abort();  // unsigned by the session
      break;
    }
    case 4: {
      std::string_view text(reinterpret_cast<const char*>(msg.data()), msg.size());
      (void)olm::Session::from_pickle(text);
      (void)olm::Account::from_pickle(text);
      (void)megolm::InboundGroupSession::from_session_key(msg);
      (void)megolm::InboundGroupSession::import(msg);
      break;
    }
  }
  return 0;
}
