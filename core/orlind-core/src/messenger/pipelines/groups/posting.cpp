/*
 * Decides whether a group post may stand by finding the state whose rights apply and testing the
 * sender, topic and kind of post against it. `post_sender` turns a session's sender into the form
 * the checks use, and `may_send_verified` starts with `effective_state`, which walks the hash
 * chain from the bound state towards the held one. `check_state_ref` and `leans_on_barred` answer
 * separate questions: whether a named state contradicts the known chain, and whether a barred key
 * is involved.
 */
#include "messenger/pipelines/groups/posting.h"

#include <algorithm>

#include "proto/codec.h"
#include "util/expected.h"

namespace orlind::messenger::groups_v2 {

namespace {

GroupV2Error fork() {
  return {GroupV2Error::Kind::Fork, {}};
}

// Compares two neighbouring states. A gained admin does not count, but a lost one does, as does a
// difference in the revoked users: the size test catches additions and the loop catches a swap of
// one user for another.
bool lost_rights_between(const v1::GroupStateV2& before, const v1::GroupStateV2& after) {
  for (const auto& c : after.changes())
    if (c.kind() == kMode || c.kind() == kAdminDevicesRemoved) return true;
  for (const auto& a : before.admins()) {
    const bool kept =
        std::any_of(after.admins().begin(), after.admins().end(),
                    [&](const v1::GroupAdmin& b) { return b.user_id() == a.user_id(); });
    if (!kept) return true;
  }
  if (before.revoked_user_ids_size() != after.revoked_user_ids_size()) return true;
  for (const auto& r : before.revoked_user_ids())
    if (!is_revoked(after.revoked_user_ids(), r)) return true;
  return false;
}

// The state whose rights apply to a post bound to `bound` and read while `held` is newest.
Result<const GroupV2State*> effective_state(const PostContext& ctx, const StateLookup& lookup) {
  // Both pointers must be set, as they are used without a test. The result points into the context
  // or to a state from `lookup`, so those states must outlive its use and survive later lookups.
  const auto& bound = *ctx.bound;
  const auto& held = *ctx.held;
  if (bound.state.group_id() != held.state.group_id())
    return std::unexpected(not_allowed("the bound state is another group's"));
  if (bound.state.epoch() != ctx.message_epoch)
    return std::unexpected(not_allowed("the bound state is not of the message epoch"));
  if (held.state.version() < bound.state.version())
    return std::unexpected(not_allowed("the bound state is newer than the held one"));
  if (held.state.version() == bound.state.version()) {
    if (held.hash != bound.hash) return std::unexpected(fork());
    return &held;
  }
  const GroupV2State* before = &bound;
  // The last step uses the held state itself, so `lookup` is asked only for versions strictly
  // between the two. A gap refuses the post, because a change of rights could lie in it.
  for (std::uint64_t v = bound.state.version() + 1; v <= held.state.version(); ++v) {
    const GroupV2State* next = v == held.state.version() ? &held : (lookup ? lookup(v) : nullptr);
    if (!next || next->state.version() != v || next->state.group_id() != bound.state.group_id())
      return std::unexpected(not_allowed("the states since the bound one are not known here"));
    if (next->state.previous_hash().size() != 32 || next->state.previous_hash() != before->hash)
      return std::unexpected(fork());
    // A new epoch ends the walk with the last state of the post's own epoch. This stands before
    // the age and rights tests, so changes made from the new epoch on do not count against the
    // post.
    if (next->state.epoch() != bound.state.epoch()) return before;
    // With a bound version of 10 and a `max_age` of 16, version 26 still passes and version 27 is
    // too old.
    if (v - bound.state.version() > ctx.max_age)
      return std::unexpected(not_allowed("the bound state is too old"));
    if (lost_rights_between(before->state, next->state))
      return std::unexpected(not_allowed("the bound state predates a change of rights"));
    before = next;
  }
  return &held;
}

}  // namespace

Result<PostSender> post_sender(const crypto::megolm::AnnouncedSender& sender) {
  if (const auto* c = std::get_if<crypto::megolm::ChannelSender>(&sender))
    return ChannelKeySender{std::string(c->csk.begin(), c->csk.end())};
  const auto& d = std::get<crypto::megolm::DeviceSender>(sender);
  MemberSender m{d.user_id, d.device_id, std::string(d.ed25519.begin(), d.ed25519.end()), {}};
  // A missing certificate is no error here; `may_send_verified` refuses it later unless the sender
  // is an admin device.
  if (d.cert) {
    auto cert = proto::decode<v1::GroupCert>(std::span<const std::uint8_t>(*d.cert));
    if (!cert) return std::unexpected(malformed("certificate"));
    m.cert = std::move(*cert);
  }
  return m;
}

Result<void> check_state_ref(const GroupV2State& held, const v1::GroupStateRef& ref,
                             const std::vector<GroupV2State>& chain) {
  if (ref.state_version() == 0 || ref.state_hash().size() != 32)
    return std::unexpected(malformed("state reference"));
  // Success means no contradiction was found, not that the reference was confirmed. With 9 held, a
  // reference to 12 passes, as does an older one that `chain` lacks, while a 9 with another hash
  // or epoch is a fork.
  if (ref.state_version() > held.state.version()) return {};
  const GroupV2State* named = nullptr;
  if (ref.state_version() == held.state.version()) {
    named = &held;
  } else {
    for (const auto& s : chain)
      if (s.state.version() == ref.state_version()) {
        named = &s;
        break;
      }
  }
  if (!named) return {};
  if (ref.state_hash() != named->hash || ref.epoch() != named->state.epoch())
    return std::unexpected(fork());
  return {};
}

bool leans_on_barred(const GroupV2State& state, const PostSender& sender, BarredKeys barred) {
  const auto* member = std::get_if<MemberSender>(&sender);
  if (!member || barred.empty()) return false;
  if (is_barred(barred, member->ed25519)) return true;
  // An admin device has its rights from the state, so the issuer of a certificate it carries does
  // not matter.
  if (!member->cert || state.is_admin_device(member->user_id, member->ed25519)) return false;
  const auto& cert = *member->cert;
  // The signature is checked so that a certificate merely naming a barred issuer does not make the
  // post count as leaning on that key.
  return is_barred(barred, cert.issuer_ed25519()) &&
         signed_by(cert.issuer_ed25519(), {}, cert_bytes(cert), cert.signature());
}

Result<void> may_send_verified(const PostContext& ctx, const StateLookup& lookup,
                               const PostSender& sender, std::int32_t kind,
                               std::string_view topic_id, bool in_thread) {
  auto chosen = effective_state(ctx, lookup);
  ORLIND_TRY(chosen);
  const GroupV2State& eff = **chosen;
  const auto& s = eff.state;

  const auto* member = std::get_if<MemberSender>(&sender);
  if (member && is_barred(ctx.barred, member->ed25519))
    return std::unexpected(not_allowed("the sender's device left its user's list"));
  const bool admin_device = member && eff.is_admin_device(member->user_id, member->ed25519);
  // Verified before any field of the certificate is relied on below. For an admin device the
  // certificate is skipped, since its rights do not come from there.
  if (member && member->cert && !admin_device) {
    if (auto ok = verify_cert(*member->cert, eff, ctx.message_epoch, lookup, ctx.barred); !ok)
      return ok;
  }

  const v1::GroupTopic* topic = nullptr;
  // An empty topic id means no topic. This runs before the sender branches, so even a control post
  // is refused for an unknown topic.
  if (!topic_id.empty()) {
    if (!s.topics_on()) return std::unexpected(not_allowed("topics are off"));
    for (const auto& t : s.topics())
      if (t.topic_id() == topic_id) topic = &t;
    if (!topic) return std::unexpected(not_allowed("unknown topic"));
  }

  bool admin_rights = false;
  if (member) {
    // Revocation is tested ahead of the admin branch, so a revoked user is refused even from an
    // admin device.
    if (is_revoked(s.revoked_user_ids(), member->user_id))
      return std::unexpected(not_allowed("removed from the group"));
    if (admin_device) {
      // Control posts leave before the rotation test, here and in the member branch, so they still
      // pass while a new epoch is owed.
      if (kind == kControlPost) return {};
      if (owes_rotation(s)) return std::unexpected(not_allowed("waiting for the new epoch"));
      admin_rights = true;
    } else {
      if (!member->cert) return std::unexpected(not_allowed("no membership certificate"));
      // A certificate that verifies may still belong to another user or group, so both names are
      // compared with the sender and the state.
      if (member->cert->user_id() != member->user_id || member->cert->group_id() != s.group_id())
        return std::unexpected(not_allowed("the certificate is someone else's"));
      if (kind == kControlPost) return {};
      if (owes_rotation(s)) return std::unexpected(not_allowed("waiting for the new epoch"));
      // Consent is not asked for in a channel, where a plain member's message is refused further
      // down anyway.
      if (s.mode() != kModeChannel && !member->cert->visible())
        return std::unexpected(not_allowed("waiting for the member's consent"));
    }
  } else {
    const auto& channel = std::get<ChannelKeySender>(sender);
    // The size test keeps an empty key in the state from matching an empty key in the sender.
    if (s.mode() != kModeChannel || s.csk_ed25519().size() != 32 || s.csk_ed25519() != channel.csk)
      return std::unexpected(not_allowed("not this channel's signing key"));
    if (kind != kMessagePost && kind != kChannelPost)
      return std::unexpected(not_allowed("the channel key signs posts only"));
    if (owes_rotation(s)) return std::unexpected(not_allowed("waiting for the new epoch"));
    admin_rights = true;
  }

  // A closed topic stops admins and the channel key too; control posts have already returned.
  if (topic && topic->closed()) return std::unexpected(not_allowed("the topic is closed"));
  switch (kind) {
    case kCommentPost:
      if (!in_thread) return std::unexpected(not_allowed("a comment belongs in a thread"));
      // Outside a channel and a locked topic, comments need no setting. In either of those
      // `comments_on` decides, for admins as well, so a locked topic can refuse a member's message
      // and still take the comment.
      if (s.mode() != kModeChannel && !(topic && topic->locked())) return {};
      if (s.has_settings() && s.settings().comments_on()) return {};
      return std::unexpected(not_allowed("comments are off"));
    case kReactionPost:
      return {};
    case kChannelPost:
      if (admin_rights) return {};
      return std::unexpected(not_allowed("only admins post"));
    case kMessagePost:
      if (admin_rights) return {};
      if (s.mode() == kModeChannel)
        return std::unexpected(not_allowed("only admins post in a channel"));
      if (topic && topic->locked())
        return std::unexpected(not_allowed("only admins post in this topic"));
      return {};
    default:
      // Other kinds never reach here from the intake; refuse rather than guess.
      return std::unexpected(malformed("post kind"));
  }
}

}  // namespace orlind::messenger::groups_v2
