// What a newly linked device takes over from its provision, the profile hint of a restore,
// and the discovery setting of the own phone number.
#include "account/accounts_client.h"
#include "api/bodies.h"
#include "api/convert.h"
#include "content.pb.h"
#include "directory.pb.h"
#include "messenger/messenger.h"
#include "messenger/messenger_error.h"
#include "messenger/outbound/outgoing_content.h"
#include "messenger/profile_stub.h"
#include "messenger/shared.h"
#include "proto/service_rules.h"
#include "util/utf8.h"

namespace orlind::ffi::fn {
namespace {

MessengerError stored(const store::StoreError& e) {
  return convert::error(messenger::MessengerError::from(e));
}

std::expected<bool, MessengerError> discovery(objects::Messenger& m,
                                              std::optional<bool> hidden) {
  messenger::Shared& shared = *m.shared;
  const v1::DiscoverySettingsRequest request = proto::discovery_request(hidden);
  auto answer = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                    .post_as<v1::DiscoverySettings>(shared.config().device_token,
                                                    "/contacts/discovery", request);
  if (!answer) {
    if (answer.error().signed_out()) {
      shared.log_out();
      // Signed out on the service: the engine stops too; a stopped one drops the command.
      if (m.core) m.core->post(messenger::commands::Stop{});
    }
    return std::unexpected(convert::error(messenger::MessengerError::from(answer.error())));
  }
  return answer->hidden();
}

}  // namespace

std::expected<Unit, MessengerError> body(Messenger_import_provision& call) {
  messenger::Shared& shared = *call.self->shared;
  const std::string& own = shared.config().user_id;
  if (call.a1.user_id != own)
    return std::unexpected(convert::error(
        messenger::MessengerError::invalid("provision belongs to another account")));
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      for (const ProvisionPeer& peer : call.a1.peers) {
        if (peer.user_id.empty() || peer.user_id == own) continue;
        auto known = s.contact(peer.user_id);
        if (!known) return std::unexpected(known.error());
        // What the person already has for a contact is never overwritten.
        if (!known->first && peer.phone) {
          const auto phone = util::trim_white_space(*peer.phone);
          if (!phone.empty())
            if (auto r = s.set_contact_phone(peer.user_id, phone); !r) return r;
        }
        if (!known->second && peer.name && !util::is_blank(*peer.name))
          if (auto r = s.set_peer_name(peer.user_id, *peer.name); !r) return r;
      }
      auto mine = messenger::my_profile(s);
      if (!mine) return std::unexpected(mine.error());
      if (*mine) return {};
      v1::Content ask;
      ask.mutable_profile_request()->set_have_updated_at_ms(0);
      return s.insert_outbox(std::nullopt, messenger::outbound::outbox_item(own, ask, false, false),
                             false);
    });
  }
  if (!done) return std::unexpected(stored(done.error()));
  if (call.self->core) call.self->core->wake();
  return Unit{};
}

std::expected<std::optional<Profile>, MessengerError> body(Messenger_restore_profile_hint& call) {
  auto db = call.self->shared->db();
  auto mine = messenger::my_profile(*db);
  if (!mine) return std::unexpected(stored(mine.error()));
  if (*mine) return std::optional<Profile>();
  auto hint = db->meta("restore_hint");
  if (!hint) return std::unexpected(stored(hint.error()));
  if (!*hint) return std::optional<Profile>();
  v1::ProfileUpdate p;
  if (!p.ParseFromArray((*hint)->data(), static_cast<int>((*hint)->size())))
    return std::unexpected(stored(store::StoreError::corrupt("restore hint")));
  Profile out{.name = p.display_name(), .avatar = std::nullopt};
  if (!p.avatar_jpeg().empty())
    out.avatar = wire::Bytes(p.avatar_jpeg().begin(), p.avatar_jpeg().end());
  return out;
}

std::expected<bool, MessengerError> body(Messenger_phone_hidden& call) {
  return discovery(*call.self, std::nullopt);
}

std::expected<bool, MessengerError> body(Messenger_set_phone_hidden& call) {
  return discovery(*call.self, call.a1);
}

}  // namespace orlind::ffi::fn
