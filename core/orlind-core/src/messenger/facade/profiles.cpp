/*
 * Reads and changes the own profile, the names and pictures chosen for contacts, and the discovery
 * setting, each call starting from a Messenger whose Shared part holds the config, the store and
 * the event channel. Writes to the own profile run inside atomically, so comparison, new time and
 * save rest on one stored profile. Calls that queue or publish something let go of the store
 * handle at the end of an inner block and then wake the engine. Store failures come back as
 * MessengerError, and a refusal found inside a transaction is carried out in a local variable.
 */
#include "messenger/facade/profiles.h"

#include <algorithm>

#include "account/accounts_client.h"
#include "content.pb.h"
#include "directory.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/own_profile.h"
#include "messenger/features/profile_view.h"
#include "messenger/features/profiles/own_photos.h"
#include "messenger/features/profiles/transfer.h"
#include "messenger/records/profile_stub.h"
#include "proto/service_rules.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::facade {
namespace {

constexpr std::size_t kNameChars = 64;
// jpeg_picture reads the first three bytes by index, so a lower bound below 3 would let it read
// past the end of a short picture.
constexpr std::size_t kPictureMin = 4;
// 48 * 1024 bytes, and the bound is inclusive: 49,152 bytes pass, 49,153 are refused.
constexpr std::size_t kPictureMax = 49'152;

MessengerError stored(const store::StoreError& e) {
  return MessengerError::from(e);
}

// Looks at the size and the leading bytes FF D8 FF only; nothing is decoded. The size tests have
// to stay first, since they guard the indexing.
bool jpeg_picture(std::span<const std::uint8_t> b) {
  return b.size() >= kPictureMin && b.size() <= kPictureMax && b[0] == 0xFF && b[1] == 0xD8 &&
         b[2] == 0xFF;
}

// Strictly later than the stored profile's time, also when the clock went back.
std::int64_t next_profile_time(const std::optional<v1::ProfileUpdate>& stored, std::int64_t now) {
  // With 1000 stored and a clock at 900 the result is 1001; with a clock at 2000 it is 2000. With
  // nothing stored it is at least 1, which keeps it apart from the 0 that request_profile sends
  // when no own profile is stored.
  return std::max(now, stored ? stored->updated_at_ms() + 1 : std::int64_t{1});
}

Shared& shared_of(Messenger& m) {
  return *MessengerParts::shared(m);
}

}  // namespace

std::expected<std::optional<ProfileCard>, MessengerError> my_profile(Messenger& m) {
  // Declared ahead of the block so that the result outlives the store handle, which is needed for
  // the read alone.
  std::expected<std::optional<v1::ProfileUpdate>, store::StoreError> mine;
  {
    auto db = shared_of(m).db();
    mine = messenger::my_profile(*db);
  }
  ORLIND_TRY_MAP(stored, mine);
  // No stored profile is a success with an empty optional; an error here means that the store
  // failed.
  if (!*mine) return std::optional<ProfileCard>();
  return ProfileCard{.name = (*mine)->display_name(), .avatar_jpeg = (*mine)->avatar_jpeg()};
}

// Name and avatar are set together: a picture that is absent or empty means no avatar, so passing
// only a name drops a stored avatar. When profile photos exist, that same call is refused, and a
// plain rename has to pass the stored avatar bytes again.
std::expected<void, MessengerError> set_my_profile(
    Messenger& m, std::string_view name_in, std::optional<std::span<const std::uint8_t>> picture) {
  Shared& shared = shared_of(m);
  // Trimming first keeps leading white space from using up the 64 characters. A name of white
  // space only ends up empty and is refused below.
  const std::string name(util::cut_chars(util::trim_white_space(name_in), kNameChars));
  if (name.empty()) return std::unexpected(MessengerError::invalid("name is empty"));
  std::string avatar;
  if (picture && !picture->empty()) {
    if (!jpeg_picture(*picture))
      return std::unexpected(MessengerError::invalid("avatar must be a JPEG of at most 48 KiB"));
    avatar.assign(picture->begin(), picture->end());
  }
  const std::string phone(util::trim_white_space(shared.config().phone));
  const std::string& own = shared.config().user_id;
  // The transaction's lambda can return only a StoreError, so a refusal of the arguments leaves
  // through this variable while the lambda itself reports success without having written.
  std::optional<MessengerError> refused;
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto mine = messenger::my_profile(s);
      ORLIND_TRY(mine);
      if (*mine && (*mine)->photos_size() > 0 && (*mine)->avatar_jpeg() != avatar) {
        refused = MessengerError::invalid(
            "with profile photos the avatar changes through set_my_profile_photos");
        return {};
      }
      // A first profile always counts as changed. After that, name and avatar alone decide.
      const bool changed =
          !*mine || (*mine)->display_name() != name || (*mine)->avatar_jpeg() != avatar;
      // Leaving here keeps the stored time as it is and publishes nothing, so repeating a call
      // does not make the profile look newer.
      if (!changed) return {};
      v1::ProfileUpdate next;
      next.set_display_name(name);
      next.set_phone_number(phone);
      next.set_avatar_jpeg(avatar);
      next.set_updated_at_ms(next_profile_time(*mine, shared.now_ms()));
      // next starts out empty, so whatever this call does not set has to be carried over by hand.
      // A field added to ProfileUpdate would be lost on every rename unless it is copied here too.
      if (*mine) {
        next.set_about((*mine)->about());
        *next.mutable_photos() = (*mine)->photos();
      }
      return profiles::save_and_publish(s, own, next);
    });
  }
  // The store's error goes first: refused means something only when the transaction itself went
  // through.
  ORLIND_TRY_MAP(stored, done);
  if (refused) return std::unexpected(std::move(*refused));
  m.wake();
  return {};
}

std::expected<void, MessengerError> set_my_about(Messenger& m, std::string_view about_in) {
  Shared& shared = shared_of(m);
  // Cleaned before the comparison below, so two inputs that clean to the same text count as the
  // same about text.
  const std::string about = profiles::clean_about(about_in);
  const std::string& own = shared.config().user_id;
  // Both flags are set inside the transaction and read after it, once the store handle is gone.
  bool missing = false, changed = false;
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto mine = messenger::my_profile(s);
      ORLIND_TRY(mine);
      if (!*mine) {
        missing = true;
        return {};
      }
      if ((*mine)->about() == about) return {};
      // Starts from a full copy, unlike set_my_profile, so name, phone, avatar and photos stay
      // without being listed.
      v1::ProfileUpdate next = **mine;
      next.set_about(about);
      next.set_updated_at_ms(next_profile_time(*mine, shared.now_ms()));
      changed = true;
      return profiles::save_and_publish(s, own, next);
    });
  }
  ORLIND_TRY_MAP(stored, done);
  if (missing) return std::unexpected(MessengerError::invalid("set a profile name first"));
  if (changed) {
    shared.emit(events::ChatChanged{own});
    m.wake();
  }
  return {};
}

// The id is used exactly as given, without trimming, and a missing name is handed on to the
// contact store. Nothing is queued here, so the engine is not woken; listeners get the change
// event even when the name is the same as before.
std::expected<void, MessengerError> set_peer_name(Messenger& m, const std::string& peer,
                                                  std::optional<std::string_view> name) {
  if (peer.empty()) return std::unexpected(MessengerError::invalid("peer_user_id is empty"));
  Shared& shared = shared_of(m);
  {
    auto db = shared.db();
    ORLIND_TRY_MAP(stored, store::contacts(*db).set_peer_name(peer, name));
  }
  shared.emit(events::ChatChanged{peer});
  return {};
}

std::expected<void, MessengerError> set_peer_avatar(
    Messenger& m, std::string_view peer_in, std::optional<std::span<const std::uint8_t>> picture) {
  Shared& shared = shared_of(m);
  const std::string peer(util::trim_white_space(peer_in));
  if (peer.empty() || peer.starts_with("g:") || peer == shared.config().user_id)
    return std::unexpected(MessengerError::invalid("not a peer"));
  // Has to come before the JPEG check: an empty picture is the request to clear, and jpeg_picture
  // would refuse it as too short.
  if (picture && picture->empty()) picture.reset();
  if (picture && !jpeg_picture(*picture))
    return std::unexpected(MessengerError::invalid("the picture must be a JPEG of at most 48 KB"));
  {
    auto db = shared.db();
    ORLIND_TRY_MAP(stored, store::contacts(*db).set_custom_avatar(peer, picture));
  }
  shared.emit(events::ChatChanged{peer});
  return {};
}

// No id, "" and "  " all give the own account, " u1 " gives "u1", and "g:7" is refused because the
// prefix marks a group.
std::expected<std::string, MessengerError> profile_target(Messenger& m,
                                                          const std::optional<std::string>& user) {
  std::string target;
  if (user) target = std::string(util::trim_white_space(*user));
  if (target.empty()) target = shared_of(m).config().user_id;
  if (target.starts_with("g:"))
    return std::unexpected(MessengerError::invalid("a group has no user profile"));
  return target;
}

// Does not check target itself; profile_target yields an id that is trimmed, not empty and not a
// group.
std::expected<void, MessengerError> request_profile(Messenger& m, const std::string& target) {
  Shared& shared = shared_of(m);
  {
    auto db = shared.db();
    // Stays 0 when the own account has no stored profile, so the request then claims to know
    // nothing.
    std::int64_t known = 0;
    if (target == shared.config().user_id) {
      auto mine = messenger::my_profile(*db);
      ORLIND_TRY_MAP(stored, mine);
      if (*mine) known = (*mine)->updated_at_ms();
    } else {
      auto row = store::contacts(*db).row(target);
      ORLIND_TRY_MAP(stored, row);
      known = row->profile_at;
    }
    v1::Content content;
    content.mutable_profile_request()->set_have_updated_at_ms(known);
    ORLIND_TRY_MAP(stored,
                   store::outbox(*db).insert(
                       std::nullopt, outbound::outbox_item(target, content, false, false), false));
  }
  // Woken only after the request is in the outbox and the handle is released, so the engine finds
  // the row when it looks.
  m.wake();
  return {};
}

std::expected<UserProfileView, MessengerError> user_profile(
    Messenger& m, const std::optional<std::string>& user) {
  return messenger::user_profile(shared_of(m), user);
}

std::shared_ptr<profiles::PhotoState> new_photo_state() {
  return std::make_shared<profiles::PhotoState>();
}

void stop_photo_deletes(profiles::PhotoState& photos) {
  photos.deletes.stop_and_join();
}

std::expected<std::string, MessengerError> fetch_profile_photo(
    Messenger& m, profiles::PhotoState& photos, const std::optional<std::string>& user_id,
    const std::string& photo_id) {
  auto got = profiles::fetch_photo(shared_of(m), photos, user_id, photo_id);
  // The caller gets the original error whether or not the stop command could be posted, which is
  // why the result of post is dropped.
  if (!got && profiles::token_rejected(got.error())) (void)m.post(commands::Stop{});
  return got;
}

std::expected<void, MessengerError> set_own_photos(Messenger& m, profiles::PhotoState& photos,
                                                   const std::vector<profiles::PhotoInput>& inputs,
                                                   const std::optional<std::string>& avatar) {
  // The wake callback holds m by reference, so it must not be called once the messenger is gone.
  auto done = profiles::set_own_photos(
      shared_of(m), photos, [&m] { m.wake(); }, inputs, avatar);
  if (!done && profiles::token_rejected(done.error())) (void)m.post(commands::Stop{});
  return done;
}

std::expected<void, MessengerError> import_provision(Messenger& m, const std::string& user_id,
                                                     const std::vector<ProvisionPeer>& peers) {
  Shared& shared = shared_of(m);
  const std::string& own = shared.config().user_id;
  if (user_id != own)
    return std::unexpected(MessengerError::invalid("provision belongs to another account"));
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    // All contacts and the profile request share this one atomically call. The first store error
    // ends the loop and becomes the result.
    done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      for (const ProvisionPeer& peer : peers) {
        // An entry without an id, or one naming the own account, is skipped and does not fail the
        // import.
        if (peer.user_id.empty() || peer.user_id == own) continue;
        auto known = store::contacts(s).phone_and_name(peer.user_id);
        ORLIND_TRY(known);
        // What the person already has for a contact is never overwritten.
        if (!known->first && peer.phone) {
          const auto phone = util::trim_white_space(*peer.phone);
          if (!phone.empty())
            if (auto r = store::contacts(s).set_phone(peer.user_id, phone); !r) return r;
        }
        if (!known->second && peer.name && !util::is_blank(*peer.name))
          if (auto r = store::contacts(s).set_peer_name(peer.user_id, *peer.name); !r) return r;
      }
      auto mine = messenger::my_profile(s);
      ORLIND_TRY(mine);
      if (*mine) return {};
      v1::Content ask;
      // The same request that request_profile makes for the own account without a profile, but
      // written through s so that it belongs to this transaction.
      ask.mutable_profile_request()->set_have_updated_at_ms(0);
      return store::outbox(s).insert(std::nullopt, outbound::outbox_item(own, ask, false, false),
                                     false);
    });
  }
  ORLIND_TRY_MAP(stored, done);
  m.wake();
  return {};
}

std::expected<std::optional<ProfileCard>, MessengerError> restore_profile_hint(Messenger& m) {
  auto db = shared_of(m).db();
  auto mine = messenger::my_profile(*db);
  ORLIND_TRY_MAP(stored, mine);
  // A stored profile outranks the hint. The caller sees an empty optional both then and when no
  // hint exists.
  if (*mine) return std::optional<ProfileCard>();
  auto hint = db->meta("restore_hint");
  ORLIND_TRY_MAP(stored, hint);
  if (!*hint) return std::optional<ProfileCard>();
  v1::ProfileUpdate p;
  // A hint that does not parse is reported as a corrupt store, not as a missing hint.
  if (!p.ParseFromArray((*hint)->data(), static_cast<int>((*hint)->size())))
    return std::unexpected(stored(store::StoreError::corrupt("restore hint")));
  return ProfileCard{.name = p.display_name(), .avatar_jpeg = p.avatar_jpeg()};
}

// Works on the service, not the local store: the result is the setting in the service's answer,
// even when hidden was passed in.
std::expected<bool, MessengerError> discovery(Messenger& m, std::optional<bool> hidden) {
  Shared& shared = shared_of(m);
  const v1::DiscoverySettingsRequest request = proto::discovery_request(hidden);
  auto answer = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                    .post_as<v1::DiscoverySettings>(shared.config().device_token,
                                                    "/contacts/discovery", request);
  if (!answer) {
    // Only a signed-out answer logs out and stops the engine; other failures leave both alone. The
    // error is returned in either case.
    if (answer.error().signed_out()) {
      shared.log_out();
      // Signed out on the service: the engine stops too; a stopped one drops the command.
      (void)m.post(commands::Stop{});
    }
    return std::unexpected(MessengerError::from(answer.error()));
  }
  return answer->hidden();
}

}  // namespace orlind::messenger::facade
