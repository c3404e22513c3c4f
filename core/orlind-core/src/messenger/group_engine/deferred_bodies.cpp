/*
 * Works through the bodies held in the meta value "group_deferred" and writes back what it didn't
 * take. The value is parsed into whole entries plus an unreadable tail, each entry goes in order
 * to `handle`, and the result decides its fate: true drops it, false keeps it, an error stops the
 * run and keeps it with all that follow. The database handle is held only in short scopes and let
 * go before helpers that ask for their own. Progress is written before an error is reported, so
 * bodies already handled don't come back with the failed one.
 */
#include "messenger/group_engine/deferred_bodies.h"

#include "content.pb.h"
#include "messenger/devices/user_cache.h"
#include "messenger/engine/engine.h"
#include "messenger/group_engine/admin_keys.h"
#include "messenger/group_engine/agk_records.h"
#include "messenger/group_engine/chain.h"
#include "messenger/group_engine/consent.h"
#include "messenger/group_engine/epoch_keys.h"
#include "messenger/groups/account_keys.h"
#include "messenger/groups/v2_record.h"
#include "proto/conversation.h"

namespace orlind::messenger::group_engine {

namespace {

constexpr std::string_view kDeferred = "group_deferred";

// Reads four bytes, high byte first: 00 00 01 02 gives 258. `at` must not be past the end, since
// the unsigned subtraction would wrap; it moves only on success.
bool get_u32(std::string_view in, std::size_t& at, std::uint32_t& v) {
  if (in.size() - at < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
  at += 4;
  return true;
}
// When the length reads but the text is short, `at` has already moved past the length, so callers
// that want to go back must pass a copy of their position.
bool get_text(std::string_view in, std::size_t& at, std::string& out) {
  std::uint32_t n = 0;
  if (!get_u32(in, at, n) || in.size() - at < n) return false;
  out.assign(in.substr(at, n));
  at += n;
  return true;
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// The sender device's identity key as this account's store knows it; empty when unknown.
std::expected<std::string, EngineError> device_key(Engine& engine, const std::string& user,
                                                   std::uint32_t device) {
  auto db = engine.shared().db();
  auto record = devices::read_user(*db, user);
  if (!record) return std::unexpected(EngineError(record.error()));
  if (*record)
    for (const auto& d : (*record)->devices)
      if (d.device_id == device && d.ed25519.size() == 32)
        return std::string(d.ed25519.begin(), d.ed25519.end());
  // An unknown user, an unlisted device and a key that isn't 32 bytes all give the same empty
  // string. A failed store read is an error instead, which keeps the body for a later run.
  return std::string{};
}

// A member's request to rotate for its new account group key, kept by an admin device
// when it is signed by the sending device, recent, and from a user the group holds.
std::expected<void, EngineError> note_rotation(Engine& engine, Gv2& gv2, const DeferredBody& body,
                                               const v1::GroupRotationRequest& request) {
  // Each plain `return {}` in this function drops the request for good, because `handle` then
  // reports it as taken; only an error leaves it in the list.
  if (request.group_id().size() != 16) return {};
  const std::string chat = proto::group_chat_id(request.group_id());
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  if (!chain) return std::unexpected(chain.error());
  if (chain->empty()) return {};
  const GroupV2State& tip = chain->back();
  const auto& ed = engine.crypto().ed25519_key().bytes;
  if (!tip.is_admin_device(engine.shared().config().user_id, std::string(ed.begin(), ed.end())))
    return {};
  auto key = device_key(engine, body.sender, body.device);
  if (!key) return std::unexpected(key.error());
  // The empty test matters: without it an unknown device's empty key would equal a request whose
  // `device_ed25519` is empty too.
  const bool trusted = !key->empty() && *key == request.device_ed25519();
  const std::int64_t now = engine.shared().now_ms();
  auto serial = group_keys::verify_rotation_request(request, body.sender, now, trusted);
  if (!serial) return {};
  std::optional<groups_v2::V2Record> record;
  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat);
    if (!loaded) return std::unexpected(EngineError(loaded.error()));
    record = std::move(*loaded);
  }
  if (!record) return {};
  const auto [admins, members] = rosters(gv2, *record, *chain);
  // A revoked entry counts as no entry, so a removed user can't have a request noted through an
  // old roster line.
  auto settled = [&](const Roster& r) {
    const auto* e = Roster::entry(r.entries, body.sender);
    return e && !e->revoked;
  };
  if (!is_current_admin(tip, body.sender) && !settled(admins) && !settled(members)) return {};
  record->note_rotation_request(body.sender, *serial, now);
  {
    auto db = engine.shared().db();
    if (auto r = record->save(*db, chat); !r) return std::unexpected(EngineError(r.error()));
  }
  // Set only once the record is saved, so the round that follows can load the request.
  gv2.round_due = true;
  return {};
}

// True when the body was this step's to handle (handled or refused), false to keep it.
std::expected<bool, EngineError> handle(Engine& engine, Gv2& gv2, const DeferredBody& body) {
  v1::Content content;
  // A body that doesn't parse is kept, not dropped, the same as one of a kind this step doesn't
  // know.
  if (!content.ParseFromString(body.content)) return false;
  if (content.has_own_key_share()) {
    if (auto r = append_share(engine, gv2, content.own_key_share()); !r)
      return std::unexpected(r.error());
    return true;
  }
  // A key request without a group id falls through and stays in the list.
  if (content.has_group_key_request() && !content.group_key_request().group_id().empty()) {
    auto key = device_key(engine, body.sender, body.device);
    if (!key) return std::unexpected(key.error());
    const KeyRequest request{content.group_key_request().group_id(),
                             content.group_key_request().epoch(), body.sender, *key};
    // `device_key` gives 32 bytes or nothing, so for the key found above the length alone tells a
    // known device from an unknown one.
    const DeviceKnown known = [&](const std::string&, const std::string& k) {
      return std::expected<bool, EngineError>(k.size() == 32);
    };
    if (auto r = record_key_request(engine, gv2, request, known); !r)
      return std::unexpected(r.error());
    return true;
  }
  // Only a membership without a certificate is taken here; one that carries a certificate stays in
  // the list.
  if (content.has_group_membership() && !content.group_membership().has_cert()) {
    auto key = device_key(engine, body.sender, body.device);
    if (!key) return std::unexpected(key.error());
    if (auto r = keep_admin_share(engine, gv2, body.sender, *key, content.group_membership()); !r)
      return std::unexpected(r.error());
    return true;
  }
  if (content.has_group_consent()) {
    auto key = device_key(engine, body.sender, body.device);
    if (!key) return std::unexpected(key.error());
    if (auto r = take_consent(engine, gv2, body.sender, *key, content.group_consent()); !r)
      return std::unexpected(r.error());
    return true;
  }
  if (content.has_group_rotation_request()) {
    if (auto r = note_rotation(engine, gv2, body, content.group_rotation_request()); !r)
      return std::unexpected(r.error());
    return true;
  }
  return false;
}

}  // namespace

// Sender "ab", device 1 and content "xyz" take 4+2+4+4+3 = 17 bytes. If five more bytes follow
// that don't hold a whole entry, the list has one body and `rest` is those five.
DeferredList parse_deferred(std::string_view bytes) {
  DeferredList out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Reads go through a trial position, and `at` follows only after a whole entry, so `rest`
    // begins at the start of the broken entry and not in its middle.
    std::size_t next = at;
    DeferredBody b;
    if (!get_text(bytes, next, b.sender) || !get_u32(bytes, next, b.device) ||
        !get_text(bytes, next, b.content))
      break;
    out.bodies.push_back(std::move(b));
    at = next;
  }
  out.rest.assign(bytes.substr(at));
  return out;
}

// The reverse of `parse_deferred`: an unchanged list encodes to the bytes it was read from. `rest`
// must come last, because the parser stops there and would never reach an entry written after it.
std::string encode_deferred(const DeferredList& list) {
  std::string out;
  for (const auto& b : list.bodies) {
    put_u32(out, static_cast<std::uint32_t>(b.sender.size()));
    out += b.sender;
    put_u32(out, b.device);
    put_u32(out, static_cast<std::uint32_t>(b.content.size()));
    out += b.content;
  }
  return out + list.rest;
}

std::expected<void, EngineError> take_deferred_bodies(Engine& engine, Gv2& gv2) {
  DeferredList list;
  {
    auto db = engine.shared().db();
    auto held = db->meta(kDeferred);
    if (!held) return std::unexpected(EngineError(held.error()));
    if (!*held) return {};
    list = parse_deferred(
        std::string_view(reinterpret_cast<const char*>((*held)->data()), (*held)->size()));
  }
  DeferredList kept;
  kept.rest = list.rest;
  std::optional<EngineError> failed;
  std::size_t i = 0;
  for (; i < list.bodies.size(); ++i) {
    auto taken = handle(engine, gv2, list.bodies[i]);
    if (!taken) {
      // The first error ends the run, and later bodies aren't tried ahead of the failed one. With
      // five bodies where the first is handled, the second declined and the third fails, the
      // second to fifth are kept in that order.
      failed = taken.error();
      break;
    }
    if (!*taken) kept.bodies.push_back(std::move(list.bodies[i]));
  }
  // What a failure left unhandled stays, in order, before anything unreadable.
  for (; i < list.bodies.size(); ++i) kept.bodies.push_back(std::move(list.bodies[i]));
  // Moving bodies out leaves the length of `list.bodies` as it was, so equal counts mean nothing
  // was taken and the write can be skipped.
  if (kept.bodies.size() != list.bodies.size() || failed) {
    auto db = engine.shared().db();
    const std::string bytes = encode_deferred(kept);
    // An empty list removes the value, and the next run then ends at the missing-value test.
    auto written =
        bytes.empty()
            ? db->delete_meta(kDeferred)
            : db->set_meta(kDeferred, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size()));
    // If this write fails the old list stands, so bodies handled in this run will be handed to
    // their handlers again.
    if (!written) return std::unexpected(EngineError(written.error()));
  }
  if (failed) return std::unexpected(*failed);
  return {};
}

}  // namespace orlind::messenger::group_engine
