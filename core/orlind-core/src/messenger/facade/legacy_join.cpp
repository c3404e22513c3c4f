// Invite links of first-generation groups on the caller's thread: an admin makes (or
// replaces) the link, anyone reads one, and a person outside the group asks to join by it.
// Requests to the service run before the store is locked; changes follow the usual order of
// a local commit: one transaction, then the events, the card upkeep and the engine's wake.
#include "messenger/pipelines/groups/legacy_join.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "crypto/random.h"
#include "messenger/base/shared.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/group_v2_frame.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/groups/invite_cards.h"
#include "messenger/pipelines/groups/invite_links.h"
#include "messenger/pipelines/groups/invites.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/profile_stub.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

std::optional<MessengerError> groups_refused(Messenger& m) {
  if (m.closed()) return MessengerError::closed();
  if (m.shared()->bot()) return MessengerError::invalid("bots never join groups");
  return std::nullopt;
}

// A refused token signs the account out here and stops the engine, whose session would be
// refused as well.
MessengerError service_error(Messenger& m, const account::accounts::ApiError& e) {
  if (e.signed_out()) {
    m.shared()->log_out();
    (void)m.post(commands::Stop{});
  }
  return MessengerError::from(e);
}

}  // namespace

std::expected<std::string, MessengerError> Messenger::group_invite_link(const std::string& chat_id,
                                                                        bool reset) {
  if (auto refused = groups_refused(*this)) return std::unexpected(*refused);
  auto& shared = *this->shared();
  const std::string me = shared.config().user_id;
  v1::GroupState state;
  {
    auto db = shared.db();
    auto loaded = groups::Group::load(*db, chat_id);
    ORLIND_TRY_MAP(MessengerError::from, loaded);
    if (!*loaded) return std::unexpected(MessengerError::not_found());
    const auto& group = **loaded;
    // The refusals of the commit below, asked before a card is posted for nothing.
    if (!group.is_member(me))
      return std::unexpected(MessengerError::invalid("not a member of this group"));
    const auto role = groups::role_of(group.state.members(), me);
    if (role != groups::Role::admin && role != groups::Role::owner)
      return std::unexpected(MessengerError::invalid("only admins share the invite link"));
    state = group.state;
  }
  const auto key_of = [](const std::string& k) {
    return crypto::ByteView(reinterpret_cast<const std::uint8_t*>(k.data()), k.size());
  };
  if (!reset && !state.invite_id().empty())
    return groups::invite_link(groups::kWebDomain, state.invite_id(), key_of(state.invite_key()));

  // The device's signing key lives with the engine; asked before a card is posted that
  // could not be committed without it.
  auto signer = gv2_call<std::string>([](Engine& engine) -> std::expected<std::string, GroupError> {
    const auto& bytes = engine.crypto().ed25519_key().bytes;
    return std::string(bytes.begin(), bytes.end());
  });
  ORLIND_TRY(signer);

  const crypto::SecretBytes key = crypto::random_secret(groups::kInviteKeyBytes);
  v1::GroupState carded = state;
  carded.set_invite_key(std::string(key.as_text()));
  auto blob = groups::card_blob(carded);
  crypto::wipe(*carded.mutable_invite_key());
  if (!blob) return std::unexpected(MessengerError::invalid("invite card does not fit"));
  auto made = groups::Invites::make(shared).create(*blob);
  crypto::wipe(*blob);
  if (!made) return std::unexpected(service_error(*this, made.error()));
  const std::optional<std::string> replaced =
      !state.invite_id().empty() && state.invite_owner_user_id() == me
          ? std::optional<std::string>(state.invite_id())
          : std::nullopt;

  const groups::LocalActor actor{me, shared.config().device_id, *signer};
  std::variant<groups::InviteCommitted, groups::JoinRefusal> outcome;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto committed = groups::commit_invite(s, actor, shared.now_ms(), chat_id, *made, key.view());
      ORLIND_TRY(committed);
      outcome = std::move(*committed);
      // A refusal wrote nothing, so the empty transaction's commit changes nothing.
      return {};
    });
    ORLIND_TRY_MAP(MessengerError::from, done);
  }
  if (auto* refusal = std::get_if<groups::JoinRefusal>(&outcome)) {
    if (refusal->empty()) return std::unexpected(MessengerError::not_found());
    return std::unexpected(MessengerError::invalid(*refusal));
  }
  auto& committed = std::get<groups::InviteCommitted>(outcome);
  for (auto& e : committed.events) shared.emit(std::move(e));
  if (committed.refresh) groups::refresh_invite_later(shared, chat_id);
  if (replaced) groups::delete_invite_later(shared, *replaced);
  wake();
  return groups::invite_link(groups::kWebDomain, *made, key.view());
}

std::expected<groups::OpenedInvite, MessengerError> Messenger::fetch_invite(
    const std::string& link) {
  auto parsed = groups::parse_invite_link(link);
  if (!parsed) return std::unexpected(MessengerError::invalid("not a Orlind invite link"));
  auto& shared = *this->shared();
  // Anyone holding the id may read the card; the request carries no token, so a refusal here
  // says nothing about this device's sign-in.
  auto blob = groups::Invites::make(shared).fetch(parsed->invite_id);
  ORLIND_TRY_MAP(MessengerError::from, blob);
  auto card = groups::open_card(crypto::bytes_of(*blob), parsed->key.view());
  crypto::wipe(*blob);
  if (!card) return std::unexpected(MessengerError::invalid("the invite link is broken"));
  auto db = shared.db();
  auto opened = groups::describe_invite(*db, shared.config().user_id, std::move(parsed->invite_id),
                                        std::move(parsed->key), std::move(*card));
  ORLIND_TRY_MAP(MessengerError::from, opened);
  return std::move(*opened);
}

std::expected<std::string, MessengerError> Messenger::join_by_invite(const std::string& link) {
  if (auto refused = groups_refused(*this)) return std::unexpected(*refused);
  auto invite = fetch_invite(link);
  ORLIND_TRY(invite);
  if (invite->already_member) return invite->chat_id;
  auto& shared = *this->shared();
  std::optional<groups::JoinRefusal> refusal;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto stub = sender_stub(s, shared, MessengerParts::media(*this));
      ORLIND_TRY(stub);
      auto queued = groups::queue_join(s, shared.config().user_id, *invite, *stub);
      ORLIND_TRY(queued);
      refusal = std::move(*queued);
      return {};
    });
    ORLIND_TRY_MAP(MessengerError::from, done);
  }
  if (refusal) return std::unexpected(MessengerError::invalid(*refusal));
  shared.emit(events::GroupChanged{invite->chat_id});
  wake();
  return invite->chat_id;
}

}  // namespace orlind::messenger
