/*
 * Checks whether a member's stored certificate serves the epoch at the tip of the chain and, if
 * not, tries the service first and the admins second. The record in the store links the steps:
 * member_step reads it, lets the fetch step run, and reads it again to see whether the certificate
 * changed. Only then may ask_for_key queue requests, noting epoch and time in the same record to
 * limit repeats.
 */
#include "messenger/pipelines/group_engine/member_step.h"

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/records/groups/v2_record.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

// The member certificate of the record, when it decodes and is signed.
std::optional<v1::GroupCert> cert_of(const std::string& bytes) {
  v1::GroupCert cert;
  if (bytes.empty() || !cert.ParseFromString(bytes) || cert.signature().empty())
    return std::nullopt;
  return cert;
}

// Two absent certificates are equal, and one that does not decode or has no signature counts as
// absent; otherwise the serialized bytes decide.
bool same(const std::optional<v1::GroupCert>& a, const std::optional<v1::GroupCert>& b) {
  if (!a || !b) return !a && !b;
  return a->SerializeAsString() == b->SerializeAsString();
}

std::expected<std::optional<groups_v2::V2Record>, EngineError> load(Engine& engine,
                                                                    const std::string& chat) {
  auto db = engine.shared().db();
  auto r = groups_v2::V2Record::load(*db, chat);
  ORLIND_TRY_MAP(store_error, r);
  return std::move(*r);
}

}  // namespace

std::expected<void, EngineError> ask_for_key(Engine& engine, const std::string& chat,
                                             const GroupV2State& state) {
  const std::int64_t now = engine.shared().now_ms();
  const std::uint64_t epoch = state.state.epoch();
  auto db = engine.shared().db();
  // One transaction covers the requests and the note of having asked, so neither is stored without
  // the other.
  auto done = db->atomically([&](store::Store& tx) -> std::expected<bool, store::StoreError> {
    auto loaded = groups_v2::V2Record::load(tx, chat);
    ORLIND_TRY(loaded);
    if (!*loaded || (*loaded)->link_reader) return false;
    auto& record = **loaded;
    // Asked for epoch 7 at 1,000,000 ms, a repeat at 1,599,999 is refused and one at 1,600,000
    // goes out; epoch 8 is asked for at once.
    if (record.key_asked == epoch && now - record.key_asked_ms < kKeyAskIntervalMs) return false;
    v1::Content request;
    request.mutable_group_key_request()->set_group_id(state.state.group_id());
    request.mutable_group_key_request()->set_epoch(epoch);
    for (const auto& admin : state.state.admins())
      ORLIND_TRY(store::outbox(tx).insert(
          std::nullopt, outbound::outbox_item(admin.user_id(), request, false, false), false));
    record.key_asked = epoch;
    record.key_asked_ms = now;
    ORLIND_TRY(record.save(tx, chat));
    return true;
  });
  ORLIND_TRY_MAP(store_error, done);
  if (*done) engine.mark_outbox_due();
  return {};
}

std::expected<void, EngineError> member_step(Engine& engine, Gv2& gv2, const std::string& chat) {
  auto record = load(engine, chat);
  ORLIND_TRY(record);
  if (!*record || (*record)->left) return {};
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return {};
  const GroupV2State& state = chain->back();
  if (is_current_admin(state, engine.shared().config().user_id)) return {};
  const auto cert = cert_of((*record)->cert);
  // Reaching the epoch is enough in a channel. Elsewhere a certificate that is not visible still
  // ends the step while consent_answered is 0; once that is nonzero, the keys are fetched again.
  if (cert && cert->epoch_to() >= state.state.epoch() &&
      (state.state.mode() == groups_v2::kModeChannel || cert->visible() ||
       (*record)->consent_answered == 0))
    return {};
  if (gv2.steps.fetch_keys)
    if (auto r = gv2.steps.fetch_keys(engine, chat, state.state.epoch()); !r) return r;
  // The copy loaded before the fetch cannot show what the fetch stored.
  auto again = load(engine, chat);
  ORLIND_TRY(again);
  const auto fetched = *again ? cert_of((*again)->cert) : std::nullopt;
  if (!same(cert, fetched)) return {};
  gv2.mark_later(chat, engine.shared().clock().monotonic());
  // A certificate that reaches the epoch but lacks visibility is only looked at again later; the
  // admins are not asked for a key.
  if (!cert || cert->epoch_to() < state.state.epoch()) return ask_for_key(engine, chat, state);
  return {};
}

}  // namespace orlind::messenger::group_engine
