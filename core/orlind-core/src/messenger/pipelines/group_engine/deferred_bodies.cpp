#include "messenger/pipelines/group_engine/deferred_bodies.h"

#include "content.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "messenger/pipelines/group_engine/admin_keys.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/consent.h"
#include "messenger/pipelines/group_engine/epoch_keys.h"
#include "messenger/pipelines/groups/account_keys.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

// The sender device's identity key as this account's store knows it; empty when unknown.
std::expected<std::string, EngineError> device_key(Engine& engine, const std::string& user,
                                                   std::uint32_t device) {
  auto db = engine.shared().db();
  auto record = devices::read_user(*db, user);
  ORLIND_TRY_MAP(EngineError, record);
  if (*record)
    for (const auto& d : (*record)->devices)
      if (d.device_id == device && d.ed25519.size() == 32)
        return std::string(d.ed25519.begin(), d.ed25519.end());
  return std::string{};
}

// A member's request to rotate for its new account group key, kept by an admin device
// when it is signed by the sending device, recent, and from a user the group holds.
std::expected<void, EngineError> note_rotation(Engine& engine, Gv2& gv2, const DeferredBody& body,
                                               const v1::GroupRotationRequest& request) {
  if (request.group_id().size() != 16) return {};
  const std::string chat = proto::group_chat_id(request.group_id());
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return {};
  const GroupV2State& tip = chain->back();
  const auto& ed = engine.crypto().ed25519_key().bytes;
  if (!tip.is_admin_device(engine.shared().config().user_id, std::string(ed.begin(), ed.end())))
    return {};
  auto key = device_key(engine, body.sender, body.device);
  ORLIND_TRY(key);
  const bool trusted = !key->empty() && *key == request.device_ed25519();
  const std::int64_t now = engine.shared().now_ms();
  auto serial = group_keys::verify_rotation_request(request, body.sender, now, trusted);
  if (!serial) return {};
  std::optional<groups_v2::V2Record> record;
  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(EngineError, loaded);
    record = std::move(*loaded);
  }
  if (!record) return {};
  const auto [admins, members] = rosters(gv2, *record, *chain);
  auto settled = [&](const Roster& r) {
    const auto* e = Roster::entry(r.entries, body.sender);
    return e && !e->revoked;
  };
  if (!is_current_admin(tip, body.sender) && !settled(admins) && !settled(members)) return {};
  record->note_rotation_request(body.sender, *serial, now);
  {
    auto db = engine.shared().db();
    ORLIND_TRY_MAP(EngineError, record->save(*db, chat));
  }
  gv2.round_due = true;
  return {};
}

// An own device asks for the account group key: this device answers with the key it holds
// (nothing when it holds none). The pipeline set such requests aside only from the
// account's bound devices.
std::expected<void, EngineError> answer_own_request(Engine& engine, const DeferredBody& body) {
  const std::string& me = engine.shared().config().user_id;
  if (body.sender != me) return {};
  auto agk = my_agk(engine);
  ORLIND_TRY(agk);
  if (!*agk) return {};
  {
    auto db = engine.shared().db();
    ORLIND_TRY_MAP(EngineError, queue_own_share(*db, me, **agk));
  }
  engine.mark_outbox_due();
  return {};
}

// Handles one body; what no arm takes is dropped.
std::expected<void, EngineError> handle(Engine& engine, Gv2& gv2, const DeferredBody& body) {
  v1::Content content;
  if (!content.ParseFromString(body.content)) return {};
  if (content.has_own_key_share()) return append_share(engine, gv2, content.own_key_share());
  if (content.has_group_key_request()) {
    if (content.group_key_request().group_id().empty()) return answer_own_request(engine, body);
    auto key = device_key(engine, body.sender, body.device);
    ORLIND_TRY(key);
    const KeyRequest request{content.group_key_request().group_id(),
                             content.group_key_request().epoch(), body.sender, *key};
    // The sending device's key must be one of the sender's current devices, as the device
    // layer knows them (asking the service once when unknown); without that test no request
    // is taken.
    const DeviceKnown known = [&](const std::string& user, const std::string& k) {
      if (!gv2.steps.device_of || k.size() != 32) return std::expected<bool, EngineError>(false);
      return gv2.steps.device_of(
          engine, user, std::span(reinterpret_cast<const std::uint8_t*>(k.data()), k.size()));
    };
    return record_key_request(engine, gv2, request, known);
  }
  // A membership with a certificate is not an admin key share.
  if (content.has_group_membership() && !content.group_membership().has_cert()) {
    auto key = device_key(engine, body.sender, body.device);
    ORLIND_TRY(key);
    return keep_admin_share(engine, gv2, body.sender, *key, content.group_membership());
  }
  if (content.has_group_consent()) {
    auto key = device_key(engine, body.sender, body.device);
    ORLIND_TRY(key);
    return take_consent(engine, gv2, body.sender, *key, content.group_consent());
  }
  if (content.has_group_rotation_request())
    return note_rotation(engine, gv2, body, content.group_rotation_request());
  return {};
}

}  // namespace

std::expected<void, EngineError> take_deferred_bodies(Engine& engine, Gv2& gv2) {
  DeferredList list;
  {
    auto db = engine.shared().db();
    auto held = db->meta(inbound::kDeferredKey);
    ORLIND_TRY_MAP(EngineError, held);
    if (!*held) return {};
    list = parse_deferred(
        std::string_view(reinterpret_cast<const char*>((*held)->data()), (*held)->size()));
  }
  std::optional<EngineError> failed;
  std::size_t i = 0;
  for (; i < list.bodies.size(); ++i)
    if (auto r = handle(engine, gv2, list.bodies[i]); !r) {
      failed = r.error();
      break;
    }
  // What a failure left unhandled stays, in order, and so does what the pipeline appended
  // while a handler waited for the service.
  {
    auto db = engine.shared().db();
    auto now = db->meta(inbound::kDeferredKey);
    ORLIND_TRY_MAP(EngineError, now);
    const store::Bytes& stored = now->value_or(store::Bytes{});
    const std::string bytes = inbound::settle_deferred(
        std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()), list.bodies,
        i);
    auto written =
        bytes.empty()
            ? db->delete_meta(inbound::kDeferredKey)
            : db->set_meta(inbound::kDeferredKey,
                           std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size()));
    ORLIND_TRY_MAP(EngineError, written);
  }
  if (failed) return std::unexpected(*failed);
  return {};
}

}  // namespace orlind::messenger::group_engine
