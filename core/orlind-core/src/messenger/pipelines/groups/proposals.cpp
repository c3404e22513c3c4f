/*
 * Builds and checks the signed records of a v2 group: the next state, membership certificates,
 * welcomes and consent answers. A proposal copies the current state, applies the edits in order,
 * then signs the encoded result and verifies it. Certificates, welcomes and consents have a byte
 * builder that fixes what is signed, so changing its field order or framing breaks signatures
 * already given. A certificate names the state version it was issued under, and its check follows
 * the held chain from there when the issuer's key is no longer an admin key.
 */
#include "messenger/pipelines/groups/proposals.h"

#include <algorithm>
#include <limits>
#include <string>

#include "group_keys.pb.h"
#include "labels/labels.h"
#include "proto/codec.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::groups_v2 {

namespace {

// Merges the lambdas given to it into one callable, so std::visit picks the one for the held
// alternative. A new StateEdit alternative does not compile until apply has a lambda for it.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Appends the low width bytes of v, highest first: 0x0102 with width 4 becomes 00 00 01 02. The
// width must not exceed 8, or the shift would pass the size of v.
void put_be(std::string& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length in front keeps neighbouring fields apart: without it "ab" then "c" would give the
// same signed bytes as "a" then "bc".
void put_framed(std::string& out, std::string_view field) {
  put_be(out, field.size(), 4);
  out.append(field);
}

GroupV2Error cert_refused(std::string_view reason) {
  return {GroupV2Error::Kind::CertRefused, reason};
}
GroupV2Error consent_refused(std::string_view reason) {
  return {GroupV2Error::Kind::ConsentRefused, reason};
}

// Writes one edit into the candidate s, whose version propose_many has already raised. An edit
// sees what earlier ones left in s, while current stays the unedited state.
void apply(v1::GroupStateV2& s, const v1::GroupStateV2& current, const StateEdit& e) {
  std::visit(Overload{
                 [&](const edit::SetName& x) { s.set_name(x.name); },
                 [&](const edit::SetDescription& x) { s.set_description(x.description); },
                 [&](const edit::SetAvatar& x) { s.set_avatar_jpeg(x.jpeg); },
                 [&](const edit::SetMode& x) {
                   s.set_mode(x.mode);
                   // Going back to a group drops the channel key. A NewEpoch later in the same
                   // list can still set one, because the edits run in order.
                   if (x.mode == kModeGroup) s.clear_csk_ed25519();
                 },
                 [&](const edit::SetSettings& x) { *s.mutable_settings() = x.settings; },
                 [&](const edit::SetTopics& x) {
                   s.clear_topics();
                   for (const auto& t : x.topics) *s.add_topics() = t;
                   s.set_topics_on(x.on);
                 },
                 [&](const edit::SetAdmins& x) {
                   s.clear_admins();
                   for (const auto& entry : x.admins) {
                     auto* a = s.add_admins();
                     a->set_user_id(entry.user_id);
                     a->set_owner(entry.owner);
                     for (const auto& k : entry.device_keys) a->add_device_ed25519(k);
                     // An admin already listed in current keeps its since_version and a newcomer
                     // gets the candidate's version: going from version 7 to 8, a new admin gets 8
                     // and one listed since 3 keeps 3. The search reads current because the list
                     // in s was cleared above.
                     std::uint64_t since = s.version();
                     for (const auto& old : current.admins())
                       if (old.user_id() == entry.user_id) {
                         since = old.since_version();
                         break;
                       }
                     a->set_since_version(since);
                   }
                   // The first entry flagged as owner wins. With none flagged, the owner already
                   // in s stays.
                   for (const auto& entry : x.admins)
                     if (entry.owner) {
                       s.set_owner_user_id(entry.user_id);
                       break;
                     }
                 },
                 [&](const edit::SetInvite& x) {
                   s.set_invite_id(x.invite_id);
                   s.set_invite_open(x.open);
                 },
                 [&](const edit::NewEpoch& x) {
                   s.set_epoch(x.epoch);
                   s.set_epoch_commitment(x.commitment);
                   if (x.channel_key) s.set_csk_ed25519(*x.channel_key);
                 },
                 [&](const edit::RevokeUsers& x) {
                   // The list in s is searched again for each id, so one that is already revoked,
                   // or given twice in the edit, is stored once.
                   for (const auto& id : x.user_ids)
                     if (std::find(s.revoked_user_ids().begin(), s.revoked_user_ids().end(), id) ==
                         s.revoked_user_ids().end())
                       s.add_revoked_user_ids(id);
                 },
                 [&](const edit::SetPalette& x) {
                   s.clear_reaction_palette();
                   for (const auto& p : x.palette) s.add_reaction_palette(p);
                 },
                 [&](const edit::UnrevokeUsers& x) {
                   // Ids that were not revoked are passed over, and those left in the list keep
                   // their order.
                   auto* list = s.mutable_revoked_user_ids();
                   list->erase(std::remove_if(list->begin(), list->end(),
                                              [&](const std::string& id) {
                                                return std::find(x.user_ids.begin(),
                                                                 x.user_ids.end(),
                                                                 id) != x.user_ids.end();
                                              }),
                               list->end());
                 },
             },
             e);
}

}  // namespace

Result<v1::PublicGroupState> propose_many(const GroupV2State& current,
                                          const std::vector<StateEdit>& edits,
                                          const Proposer& proposer) {
  // At the largest version the + 1 below would wrap to 0, so such a state gets no successor.
  if (current.state.version() == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(malformed("version"));
  v1::GroupStateV2 s = current.state;
  // Has to come before the edits, because SetAdmins stamps new admins with this version.
  s.set_version(current.state.version() + 1);
  s.set_previous_hash(current.hash);
  for (const auto& e : edits) apply(s, current.state, e);
  s.set_actor_user_id(proposer.user_id);
  s.set_actor_device_id(proposer.device_id);
  s.set_actor_ed25519(proposer.ed25519);
  s.set_changed_at_ms(proposer.now_ms);
  // The copy still carries the change list of the state before it. The new list compares the two
  // states, so it can only be made after the edits.
  s.clear_changes();
  for (auto& c : derive_changes(current.state, s)) *s.add_changes() = std::move(c);

  v1::PublicGroupState out;
  out.set_signed_state(proto::encode(s));
  // Signs the encoded bytes as they are stored in out. Encoding the state a second time is not
  // sure to give the same bytes.
  out.set_signature(sign_with(proposer.sign, labels::group_state_label, out.signed_state()));
  // The edits themselves are applied without checks, so a list that breaks a rule of the group is
  // turned down here and the caller gets the error in place of a proposal.
  ORLIND_TRY(verify_inner(current, out, &proposer, nullptr));
  return out;
}

// Lays out the certificate in the order that is signed, without the signature itself. Both
// issue_cert and verify_cert go through it, so a field added to one side alone cannot slip in.
std::string cert_bytes(const v1::GroupCert& cert) {
  std::string out(labels::group_cert_label);
  put_framed(out, cert.group_id());
  put_framed(out, cert.user_id());
  out.push_back(cert.admin() ? 1 : 0);
  out.push_back(cert.visible() ? 1 : 0);
  put_be(out, cert.epoch_from(), 8);
  put_be(out, cert.epoch_to(), 8);
  put_be(out, cert.state_version(), 8);
  put_be(out, static_cast<std::uint64_t>(cert.issued_ms()), 8);
  put_framed(out, cert.issuer_ed25519());
  return out;
}

// Sets the fields before it computes the bytes, since one changed after signing would no longer
// match. The version of the given state is recorded because verify_cert looks for the issuer's
// admin key in that state; whether the key is there is not checked here.
v1::GroupCert issue_cert(const GroupV2State& state, std::string_view user_id, bool admin,
                         bool visible, std::uint64_t epoch_from, std::uint64_t epoch_to,
                         const Proposer& issuer) {
  v1::GroupCert cert;
  cert.set_group_id(state.state.group_id());
  cert.set_user_id(std::string(user_id));
  cert.set_admin(admin);
  cert.set_visible(visible);
  cert.set_epoch_from(epoch_from);
  cert.set_epoch_to(epoch_to);
  cert.set_state_version(state.state.version());
  cert.set_issued_ms(issuer.now_ms);
  cert.set_issuer_ed25519(issuer.ed25519);
  const auto bytes = cert_bytes(cert);
  cert.set_signature(sign_with(issuer.sign, {}, bytes));
  return cert;
}

bool is_barred(BarredKeys barred, std::string_view key) {
  return std::find(barred.begin(), barred.end(), key) != barred.end();
}

// Checks the certificate against the effective state first, then the issuer: its key must have
// been an admin key in the state named at issue, must have signed these bytes and must not be
// barred. An issuer who has since lost the admin role is still accepted for epochs before the
// removal.
Result<void> verify_cert(const v1::GroupCert& cert, const GroupV2State& effective,
                         std::uint64_t message_epoch, const StateLookup& lookup,
                         BarredKeys barred) {
  const auto& eff = effective.state;
  if (cert.group_id() != eff.group_id()) return std::unexpected(cert_refused("another group"));
  if (cert.user_id().empty() || cert.issuer_ed25519().size() != 32 || cert.signature().size() != 64)
    return std::unexpected(cert_refused("malformed"));
  // Both ends belong to the range: a certificate for epochs 3 to 5 covers messages of 3, 4 and 5.
  if (cert.epoch_from() > message_epoch || message_epoch > cert.epoch_to())
    return std::unexpected(cert_refused("the epoch is outside the certificate"));
  for (const auto& r : eff.revoked_user_ids())
    if (r == cert.user_id()) return std::unexpected(cert_refused("the user was removed"));
  if (cert.state_version() == 0 || cert.state_version() > eff.version())
    return std::unexpected(cert_refused("unknown state version"));

  // Finds a state by version, using the effective state itself when the version matches, so that
  // one works even with an empty lookup. A state from the lookup counts only if its version and
  // group are the ones asked for.
  auto state_at = [&](std::uint64_t version) -> const GroupV2State* {
    if (version == eff.version()) return &effective;
    const GroupV2State* s = lookup ? lookup(version) : nullptr;
    if (!s || s->state.version() != version || s->state.group_id() != eff.group_id())
      return nullptr;
    return s;
  };
  const GroupV2State* issuer_state = state_at(cert.state_version());
  if (!issuer_state) return std::unexpected(cert_refused("the issuer's state is not known here"));
  if (!issuer_state->admin_of_key(cert.issuer_ed25519()))
    return std::unexpected(cert_refused("the issuer was not an admin device then"));
  if (!signed_by(cert.issuer_ed25519(), {}, cert_bytes(cert), cert.signature()))
    return std::unexpected(cert_refused("signature"));
  if (is_barred(barred, cert.issuer_ed25519()))
    return std::unexpected(cert_refused("the issuer's device left its user's list"));

  // Looks for the first state after the issue in which the key is no longer an admin key. The
  // effective state is such a state, so the walk finds one by its end unless a state in between is
  // not held, which refuses the certificate.
  if (!effective.admin_of_key(cert.issuer_ed25519())) {
    for (std::uint64_t v = cert.state_version() + 1; v <= eff.version(); ++v) {
      const GroupV2State* s = state_at(v);
      if (!s) return std::unexpected(cert_refused("the states since the issue are not known here"));
      if (!s->admin_of_key(cert.issuer_ed25519())) {
        // The removal counts from the epoch of that state: if the key is gone in a state with
        // epoch 9, a message of epoch 8 passes and one of epoch 9 is refused.
        if (message_epoch >= s->state.epoch())
          return std::unexpected(cert_refused("the issuer was removed before this epoch"));
        break;
      }
    }
  }
  return {};
}

// Takes the adder's id as the welcome stores it, so the id, the epoch, the owner key and the
// certificate must be filled in before signing. The member's id comes from the caller, which makes
// the signature fail when checked for another member.
std::string welcome_bytes(const v1::GroupMembership& welcome, std::string_view member_user_id) {
  std::string out(labels::group_welcome_label);
  put_framed(out, welcome.cert().group_id());
  put_framed(out, member_user_id);
  put_be(out, welcome.epoch(), 8);
  put_framed(out, welcome.genesis_owner_ed25519());
  put_framed(out, welcome.adder_user_id());
  put_framed(out, welcome.cert().issuer_ed25519());
  return out;
}

// A user id that is a UUID in canonical text travels as its 16 bytes: the welcome must fit
// its wrap beside every key of the group.
void sign_welcome(v1::GroupMembership& welcome, std::string_view member_user_id,
                  const Proposer& adder) {
  // Comparing the text again keeps the id exact: a UUID in another spelling, such as upper case,
  // would not come back the same from its bytes and so travels as text.
  const auto uuid = util::Uuid::parse(adder.user_id);
  if (uuid && uuid->to_string() == adder.user_id)
    welcome.set_adder_user_id(std::string(uuid->bytes().begin(), uuid->bytes().end()));
  else
    welcome.set_adder_user_id(adder.user_id);
  welcome.set_owner_signature(sign_with(adder.sign, {}, welcome_bytes(welcome, member_user_id)));
}

// Sizes are checked before the signature, and a failure of either kind gives the same empty
// answer. The certificate supplies the issuer's key but is not itself verified here; verify_cert
// does that.
std::optional<std::string> signed_owner(const v1::GroupMembership& welcome,
                                        std::string_view member_user_id) {
  const std::string& owner = welcome.genesis_owner_ed25519();
  const std::string& issuer = welcome.cert().issuer_ed25519();
  if (owner.size() != 32 || issuer.size() != 32 || welcome.owner_signature().size() != 64 ||
      welcome.adder_user_id().empty() || welcome.cert().group_id().size() != 16)
    return std::nullopt;
  if (!signed_by(issuer, {}, welcome_bytes(welcome, member_user_id), welcome.owner_signature()))
    return std::nullopt;
  return owner;
}

std::string adder_of(const v1::GroupMembership& welcome) {
  const std::string& named = welcome.adder_user_id();
  // A length of 16 is the one mark of the binary form that sign_welcome writes; an id of another
  // length is returned as it stands.
  if (named.size() != 16) return named;
  const auto uuid =
      util::Uuid::from_bytes({reinterpret_cast<const std::uint8_t*>(named.data()), named.size()});
  return uuid ? uuid->to_string() : std::string();
}

// The group id and nonce carry no length here, so the layout is unambiguous only while both have
// their fixed 16 bytes, which verify_consent_for checks before it calls this.
std::string consent_bytes(std::string_view group_id, std::uint64_t switch_version,
                          std::string_view nonce, bool stay) {
  std::string out(labels::group_consent_label);
  out.append(group_id);
  put_be(out, switch_version, 8);
  out.append(nonce);
  out.push_back(stay ? 1 : 0);
  return out;
}

// Compares the answer with the group, device and switch the caller expects before checking the
// signature. An error means the answer does not count, which is different from a valid answer
// whose stay flag is false.
Result<bool> verify_consent_for(const v1::GroupConsent& consent, std::string_view group_id,
                                std::string_view device_key, std::uint64_t switch_version) {
  if (consent.group_id().size() != 16 || consent.group_id() != group_id)
    return std::unexpected(consent_refused("another group"));
  if (consent.nonce().size() != 16 || consent.signature().size() != 64)
    return std::unexpected(consent_refused("malformed"));
  if (consent.device_ed25519() != device_key)
    return std::unexpected(consent_refused("another device"));
  if (consent.switch_state_version() != switch_version)
    return std::unexpected(consent_refused("an answer to another switch"));
  if (!signed_by(device_key, {},
                 consent_bytes(group_id, switch_version, consent.nonce(), consent.stay()),
                 consent.signature()))
    return std::unexpected(consent_refused("signature"));
  return consent.stay();
}

std::optional<std::uint64_t> switch_version(const std::vector<GroupV2State>& chain) {
  // Walks back over neighbouring pairs, so the newest switch is found first: for the modes group,
  // channel, channel, group at versions 1 to 4 the first pair is 3 and 4, and the result is 4.
  // Stopping at 2 keeps i - 2 from wrapping, and a shorter chain has no pair.
  for (std::size_t i = chain.size(); i >= 2; --i) {
    const auto& earlier = chain[i - 2].state;
    const auto& later = chain[i - 1].state;
    if (earlier.mode() == kModeChannel && later.mode() != kModeChannel) return later.version();
  }
  return std::nullopt;
}

}  // namespace orlind::messenger::groups_v2
