// Devices and states for the chain tests: a genesis signed by its owner, successors built
// from a predecessor with the change list the rules expect, and a chain kept in memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "labels/labels.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/records/groups/groups_v2.h"
#include "proto/codec.h"

namespace orlind::messenger::groups_v2::testing {

struct Device {
  std::string user;
  crypto::Ed25519KeyPair pair = crypto::Ed25519KeyPair::generate();

  std::string key() const {
    return {reinterpret_cast<const char*>(pair.public_key().data()), pair.public_key().size()};
  }
  Signer signer() const {
    return [this](crypto::ByteView m) { return pair.sign(m); };
  }
  Proposer proposer() const { return {user, 1, key(), signer(), 0}; }
};

// "ok", or the error as it is shown.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "ok" : r.error().display();
}

inline std::string bytes32(char fill) {
  return std::string(32, fill);
}

inline v1::GroupAdmin* add_admin(v1::GroupStateV2& s, const Device& d, std::uint64_t since,
                                 bool owner = false) {
  auto* a = s.add_admins();
  a->set_user_id(d.user);
  a->set_owner(owner);
  a->add_device_ed25519(d.key());
  a->set_since_version(since);
  return a;
}

// A group (or channel) with its owner and the given further admins, all from version 1.
inline v1::GroupStateV2 genesis_state(const Device& owner,
                                      std::initializer_list<const Device*> admins = {},
                                      std::int32_t mode = kModeGroup) {
  v1::GroupStateV2 s;
  s.set_group_id(std::string(16, '\x42'));
  s.set_version(1);
  s.set_genesis_owner_ed25519(owner.key());
  s.set_name("Team");
  s.set_mode(mode);
  s.set_owner_user_id(owner.user);
  add_admin(s, owner, 1, true);
  for (const Device* d : admins) add_admin(s, *d, 1);
  s.set_epoch(0);
  s.set_epoch_commitment(bytes32('\x01'));
  if (mode == kModeChannel) s.set_csk_ed25519(Device{}.key());
  s.set_actor_user_id(owner.user);
  s.set_actor_device_id(1);
  s.set_actor_ed25519(owner.key());
  s.set_changed_at_ms(1000);
  s.add_changes()->set_kind(kCreated);
  return s;
}

inline v1::PublicGroupState sign_state(const v1::GroupStateV2& s, const Device& signer) {
  v1::PublicGroupState p;
  p.set_signed_state(proto::encode(s));
  p.set_signature(sign_with(signer.signer(), labels::group_state_label, p.signed_state()));
  return p;
}

// The successor of `prev` made by `actor`: `edit` changes the content, then the change list
// is derived unless `edit` wrote one itself (keep_changes).
inline v1::PublicGroupState successor(const GroupV2State& prev, const Device& actor,
                                      const std::function<void(v1::GroupStateV2&)>& edit,
                                      bool keep_changes = false) {
  v1::GroupStateV2 s = prev.state;
  s.set_version(prev.state.version() + 1);
  s.set_previous_hash(prev.hash);
  s.set_actor_user_id(actor.user);
  s.set_actor_ed25519(actor.key());
  s.set_changed_at_ms(prev.state.changed_at_ms() + 1);
  s.clear_changes();
  edit(s);
  if (!keep_changes) {
    s.clear_changes();
    for (auto& c : derive_changes(prev.state, s)) *s.add_changes() = std::move(c);
  }
  return sign_state(s, actor);
}

// A group (or channel) of an owner, one further admin and a plain member, from the owner's
// genesis; the tests append the states they verify.
struct GroupChain {
  Device owner{"owner"};
  Device admin{"admin"};
  Device member{"member"};
  std::vector<GroupV2State> states;

  explicit GroupChain(std::int32_t mode = kModeGroup) {
    states.push_back(
        *verify_genesis(sign_state(genesis_state(owner, {&admin}, mode), owner), owner.key()));
  }
  const GroupV2State& head() const { return states.back(); }
  StateLookup lookup() const {
    return [this](std::uint64_t v) -> const GroupV2State* {
      return v >= 1 && v <= states.size() ? &states[v - 1] : nullptr;
    };
  }
};

}  // namespace orlind::messenger::groups_v2::testing
