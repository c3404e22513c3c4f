// A v2 group of an owner and an admin (both with one device each) on this engine's store,
// fed by a scripted service: posters that encrypt and announce posts as members or as the
// channel, and a round that fetches the entries a test hands it. The intake, change and drain
// tests share it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "content.pb.h"
#include "crypto/megolm/sender_session.h"
#include "group_engine/group_fixture.h"
#include "group_log.pb.h"
#include "messenger/pipelines/group_engine/intake.h"
#include "messenger/pipelines/group_engine/rounds.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/pipelines/groups/sender_sessions.h"
#include "messenger/pipelines/message_view/view.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::group_engine::test {

using groups_v2::testing::Device;
using groups_v2::testing::genesis_state;
using groups_v2::testing::sign_state;
using groups_v2::testing::successor;

inline const std::string kEpochKey(32, 'k');

// A device of the group that posts: its own outbound session, announced under the epoch key.
struct Poster {
  const Device& device;
  group_keys::EpochKey key;
  crypto::megolm::OutboundSenderSession session{
      crypto::megolm::OutboundGroupSession::create(), {}, 0, 0};
  v1::GroupSenderKey announcement;

  // A member's device, with its membership certificate when it is no admin.
  Poster(const Device& d, group_keys::EpochKey k, std::string group_id = kGroupId,
         const v1::GroupCert* cert = nullptr)
      : Poster(d, std::move(k), group_keys::DeviceAnnouncer{d.user, 1, d.key(), d.signer()},
               group_id, cert) {}
  // A channel's session: signed with the channel key, the admin device named in the seal
  // under the admin key.
  Poster(const Device& admin, const Device& csk, const std::string& admin_key,
         group_keys::EpochKey k)
      : Poster(admin, std::move(k),
               group_keys::ChannelAnnouncer{
                   csk.signer(), {admin.user, 1, admin.key(), admin.signer()}, admin_key},
               kGroupId, nullptr) {}
  Poster(const Device& d, group_keys::EpochKey k, const group_keys::AnnouncingSender& as,
         const std::string& group_id, const v1::GroupCert* cert)
      : device(d), key(std::move(k)) {
    std::copy(group_id.begin(), group_id.end(), session.group_id.begin());
    announcement = group_keys::announce(session, as, cert, 1);
  }
  std::string session_id() const {
    const auto& sid = session.session.session_id();
    return {sid.begin(), sid.end()};
  }
  // The next post of the session as the service logs it.
  v1::GroupLogEntry post(std::uint64_t gseq, const v1::Content& content, bool announce,
                         const std::function<void(v1::GroupPlaintext&)>& edit = {}) {
    v1::GroupPlaintext p;
    p.set_session_id(session_id());
    if (announce) p.set_announcement_hash(group_keys::announcement_hash(announcement));
    *p.mutable_content() = content;
    if (edit) edit(p);
    const std::string bytes = p.SerializeAsString();
    auto megolm = session.session.encrypt(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    v1::GroupCiphertext c;
    c.set_session_id(session_id());
    c.set_megolm(std::string(megolm.begin(), megolm.end()));
    if (announce) c.set_sealed_announcement(key.seal(announcement.SerializeAsString()));
    v1::GroupLogEntry e;
    e.set_gseq(gseq);
    e.set_server_time_ms(1000 + static_cast<std::int64_t>(gseq));
    e.set_sender_user_id(device.user);
    e.set_sender_device_id(1);
    e.set_kind(v1::Message);
    e.set_epoch(0);
    e.set_ciphertext(c.SerializeAsString());
    e.set_envelope_id(std::string(16, static_cast<char>('a' + gseq)));
    return e;
  }
};

inline v1::Content text(const std::string& t, char id) {
  v1::Content c;
  c.mutable_chat_message()->set_message_id(std::string(16, id));
  c.mutable_chat_message()->mutable_text()->set_text(t);
  return c;
}

class IntakeTest : public GroupEngineTest {
 public:  // the table of posts below reaches in
  void SetUp() override {
    engine_.emplace(
        make_engine(keyed_state(), [this](EngineParts& parts) { gv2 = install(parts); }));
    for (const Device* d : {&owner, &admin, &member}) {
      listed.emplace(d->user, d->key());
      bound.emplace(d->user, d->key());
    }
    // The device layer always binds this device's own key.
    const auto& own = engine().crypto().ed25519_key().bytes;
    bound.emplace(engine().crypto().user_id(), std::string(own.begin(), own.end()));
    auto in = [](const std::set<std::pair<std::string, std::string>>& set) {
      return [&set](Engine&, const std::string& user,
                    std::span<const std::uint8_t> key) -> std::expected<bool, EngineError> {
        return set.contains(
            {user, std::string(reinterpret_cast<const char*>(key.data()), key.size())});
      };
    };
    gv2->steps.device_of = in(listed);
    gv2->steps.device_bound = in(bound);
    gv2->steps.device_was_bound = in(left);
    shared->listen([this](const Event& e) {
      if (auto* m = std::get_if<events::MessageAdded>(&e))
        added.push_back(m->message.message->text);
    });
    link = attach([this](const v1::ClientFrame& f, FakeLink& l) {
      auto a = answer_to(f);
      if (f.has_group_heads_query()) {
        a.mutable_group_heads();
      } else if (f.has_group_log_fetch()) {
        auto* b = a.mutable_group_batch();
        b->set_group_id(kGroupId);
        for (auto& e : next_batch) *b->add_entries() = e;
        b->set_next_after_gseq(next_batch.empty() ? 0 : next_batch.back().gseq());
        b->set_complete(true);
        next_batch.clear();
      } else if (f.has_group_keys_fetch()) {
        ++key_fetches;
        a.mutable_error()->set_code(v1::Error::NotFound);
      } else if (f.has_group_keys_upload() || f.has_group_control()) {
        a.mutable_group_control_ok();
      } else if (f.has_group_post()) {
        a.mutable_group_accepted()->set_gseq(++accepted);
      } else {
        return;
      }
      l.push(std::move(a));
    });
    shared->connections.fetch_add(1);
    auto s = genesis_state(owner, {&admin}, mode());
    s.set_epoch_commitment(group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
    shape(s);
    const auto signed_genesis = sign_state(s, owner);
    genesis = *groups_v2::verify_genesis(signed_genesis, owner.key());
    save(record_of({signed_genesis}));
  }
  // The genesis as a fixture's group has it.
  virtual std::int32_t mode() const { return groups_v2::kModeGroup; }
  virtual void shape(v1::GroupStateV2&) {}

  void hold_key() {
    auto db = engine().shared().db();
    group_log::V2Keys keys;
    keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  group_keys::EpochKey epoch_key() {
    return *group_keys::EpochKey::from_bytes(kGroupId, 0, kEpochKey,
                                             group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
  }
  // One round that fetches `entries`.
  void round(std::vector<v1::GroupLogEntry> entries) {
    next_batch = std::move(entries);
    gv2->mark_due(kChat);
    auto r = gv2_step(engine(), *gv2);
    ASSERT_TRUE(r) << r.error().text();
  }
  std::vector<std::string> stored_texts() {
    auto db = engine().shared().db();
    auto rows = store::messages(*db).page(kChat, store::SubFilter{}, std::nullopt, 100);
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) out.push_back(it->text);
    return out;
  }
  bool session_stored(const Poster& p) {
    auto db = engine().shared().db();
    auto v = store::groups(*db).get(InRec::name(kChat, p.session_id()));
    return v && *v && InRec::from_json(std::string((*v)->begin(), (*v)->end()));
  }

  Device owner{"owner"};
  Device admin{"admin"};
  Device member{"member"};  // in the group by a certificate only
  Device stranger{"stranger"};
  // The devices the service lists, those their users bound, and those bound once and
  // unlinked since.
  std::set<std::pair<std::string, std::string>> listed;
  std::set<std::pair<std::string, std::string>> bound;
  std::set<std::pair<std::string, std::string>> left;
  GroupV2State genesis;
  std::shared_ptr<Gv2> gv2;
  FakeLink* link = nullptr;
  std::vector<v1::GroupLogEntry> next_batch;
  std::vector<std::string> added;
  int key_fetches = 0;
  std::uint64_t accepted = 1000;  // the service's log position of the last accepted post
};

// A state entry sealed under the group's state key.
inline v1::GroupLogEntry state_entry(std::uint64_t gseq, const v1::PublicGroupState& state,
                                     const std::string& state_key,
                                     const std::string& from = std::string()) {
  v1::GroupCiphertext c;
  c.set_sealed_state(group_log::seal(state_key, "state", kGroupId, state.SerializeAsString()));
  v1::GroupLogEntry e;
  e.set_gseq(gseq);
  e.set_kind(v1::Control);
  e.set_sender_user_id(from);
  e.set_ciphertext(c.SerializeAsString());
  return e;
}

}  // namespace orlind::messenger::group_engine::test
