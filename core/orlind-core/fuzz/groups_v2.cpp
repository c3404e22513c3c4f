// Fuzzes the readers of v2 group objects from peers and the server: states as a genesis and
// as a successor of a fixed valid genesis, membership certificates, consent answers and
// roster deltas, sender-key announcements, the posts of a session, and the stored group
// record, key record, post references, stash, job rows, pending entries and chat list.
// The first byte picks the object.
#include "messenger/records/groups/groups_v2.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/ed25519.h"
#include "crypto/hash.h"
#include "group_keys.pb.h"
#include "labels/labels.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/pipelines/groups/sender_sessions.h"
#include "messenger/records/groups/group_stash.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"

namespace g2 = orlind::messenger::groups_v2;
namespace v1 = orlind::v1;

namespace {

std::string key_of(const orlind::crypto::Ed25519KeyPair& k) {
  return {reinterpret_cast<const char*>(k.public_key().data()), k.public_key().size()};
}

struct Fixed {
  orlind::crypto::Ed25519KeyPair owner =
      *orlind::crypto::Ed25519KeyPair::from_seed(orlind::crypto::bytes_of(std::string(32, '\x07')));
  g2::GroupV2State genesis;

  Fixed() {
    v1::GroupStateV2 s;
    s.set_group_id(std::string(16, 'g'));
    s.set_version(1);
    s.set_genesis_owner_ed25519(key_of(owner));
    s.set_name("fuzz");
    s.set_owner_user_id("owner");
    auto* a = s.add_admins();
    a->set_user_id("owner");
    a->set_owner(true);
    a->add_device_ed25519(key_of(owner));
    a->set_since_version(1);
    s.set_epoch_commitment(std::string(32, 'c'));
    s.set_actor_user_id("owner");
    s.set_actor_ed25519(key_of(owner));
    s.add_changes()->set_kind(g2::kCreated);
    v1::PublicGroupState p;
    p.set_signed_state(orlind::proto::encode(s));
    const auto sig = owner.sign(
        orlind::crypto::concat({orlind::crypto::bytes_of(orlind::labels::group_state_label),
                                orlind::crypto::bytes_of(p.signed_state())}));
    p.set_signature(std::string(sig.begin(), sig.end()));
    genesis = *g2::verify_genesis(p, key_of(owner));
  }
};

const Fixed& fixed() {
  static const Fixed f;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& f = fixed();
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 7) {
    case 0: {
      auto p = orlind::proto::decode<v1::PublicGroupState>(in);
      if (!p) return 0;
      if (auto d = g2::decode(*p)) {
        // A decoded state keeps its bytes as received and names them by their hash.
        const auto h = orlind::crypto::sha256(orlind::crypto::bytes_of(p->signed_state()));
        if (d->bytes != p->signed_state() || d->hash != std::string(h.begin(), h.end()))
          __builtin_trap();
        if (!g2::derive_changes(d->state, d->state).empty()) __builtin_trap();
        (void)g2::owes_rotation(d->state);
        (void)d->admin_of_key(d->state.actor_ed25519());
      }
      (void)g2::verify_genesis(*p, key_of(f.owner));
      if (auto next = g2::verify_inner(f.genesis, *p)) {
        if (next->state.version() != 2 || next->state.previous_hash() != f.genesis.hash)
          __builtin_trap();
      }
      break;
    }
    case 1: {
      auto c = orlind::proto::decode<v1::GroupCert>(in);
      if (!c) return 0;
      (void)g2::cert_bytes(*c);
      for (std::uint64_t epoch : {0ull, 1ull, ~0ull})
        (void)g2::verify_cert(*c, f.genesis, epoch,
                              [&](std::uint64_t v) { return v == 1 ? &f.genesis : nullptr; });
      break;
    }
    case 2: {
      // A delta refused or held leaves the roster as it was.
      auto d = orlind::proto::decode<v1::GroupRosterDelta>(in);
      if (!d) return 0;
      for (auto log : {g2::RosterLog::Admin, g2::RosterLog::Member, g2::RosterLog::Unbound}) {
        g2::Roster r(log);
        auto applied = r.apply_members_checked(f.genesis, f.genesis, *d, {});
        if (!applied && (!r.items.empty() || !r.entries.empty() || !r.head.empty()))
          __builtin_trap();
        if (applied && r.items.size() != 1) __builtin_trap();
      }
      if (auto body = orlind::proto::decode<v1::GroupRosterDeltaBody>(d->signed_delta())) {
        std::vector<g2::RosterEntry> entries;
        g2::ByUser by_user;
        g2::fold(entries, by_user, *body);
        (void)g2::parse_parents(body->parent_hashes());
      }
      break;
    }
    case 3: {
      auto a = orlind::proto::decode<v1::GroupSenderKey>(in);
      if (!a) return 0;
      (void)orlind::messenger::group_keys::announcement_hash(*a);
      (void)orlind::messenger::group_keys::inbound_from_announcement(*a, key_of(f.owner));
      (void)orlind::messenger::group_keys::inbound_from_announcement(*a, std::nullopt);
      break;
    }
    case 4: {
      // A post refused leaves the replay state as it was.
      static auto session = [] {
        orlind::crypto::megolm::OutboundSenderSession out{
            orlind::crypto::megolm::OutboundGroupSession::create(), {}, 0, 0};
        return *orlind::crypto::megolm::InboundGroupSession::from_session_key(
            out.session.session_key().view());
      }();
      orlind::crypto::megolm::InboundSenderSession in_session{
          {}, orlind::crypto::megolm::ChannelSender{}, session, {}, 0, {}};
      if (!orlind::messenger::group_keys::decrypt(in_session, in) &&
          !in_session.window.seen().empty())
        __builtin_trap();
      break;
    }
    case 5: {
      // A record that reads writes back a text that reads to the same record.
      if (auto rec = g2::V2Record::from_json(in)) {
        const auto text = rec->to_json();
        auto again = g2::V2Record::from_json(text);
        if (!again || again->to_json() != text) __builtin_trap();
      }
      if (auto job = orlind::messenger::group_log::Job::parse(in)) {
        if (job->bytes() != in) __builtin_trap();
      }
      (void)orlind::messenger::group_log::parse_pending(in);
      (void)orlind::messenger::group_log::parse_chats(in);
      if (auto keys = orlind::messenger::group_log::V2Keys::from_json(in)) {
        auto again = orlind::messenger::group_log::V2Keys::from_json(keys->to_json().as_text());
        if (!again || !(*again == *keys)) __builtin_trap();
      }
      if (auto ref = orlind::messenger::group_log::PostRef::from_json(in)) {
        if (orlind::messenger::group_log::PostRef::from_json(ref->to_json()) != ref)
          __builtin_trap();
      }
      (void)orlind::messenger::group_log::topic_bytes(in);
      if (auto stash = orlind::messenger::group_stash::from_json(in)) {
        const auto text = orlind::messenger::group_stash::to_json(*stash);
        auto again = orlind::messenger::group_stash::from_json(text);
        if (!again || *again != *stash) __builtin_trap();
      }
      if (auto b = g2::from_b64(in)) {
        if (g2::b64(*b) != in) __builtin_trap();
      }
      break;
    }
    default: {
      auto c = orlind::proto::decode<v1::GroupConsent>(in);
      if (!c) return 0;
      (void)g2::verify_consent_for(*c, std::string(16, 'g'), key_of(f.owner), 2);
      break;
    }
  }
  return 0;
}
