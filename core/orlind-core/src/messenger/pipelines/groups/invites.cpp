/*
 * Sends the invite requests and runs two of them in the background. The posting methods build a
 * protobuf request and hand it to post_wiped, which sends it with the token and wipes the
 * request's copy of the card; fetch is a GET without the token. The two background functions each
 * spawn a thread on the shared invite crew, which makes its own Invites and drops the result. A
 * refresh loads the group when its thread runs, so it posts the state of that moment, not of the
 * call.
 */
#include "messenger/pipelines/groups/invites.h"

#include "cards.pb.h"
#include "crypto/secret_bytes.h"
#include "legacy_groups.pb.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/groups/invite_cards.h"
#include "messenger/pipelines/groups/invite_links.h"
#include "messenger/records/groups/legacy_record.h"
#include "uploads.pb.h"
#include "util/expected.h"

namespace orlind::messenger::groups {

using account::accounts::AccountsClient;
using account::accounts::ApiError;

namespace {

void wipe_text(std::string& text) {
  // The wipe must come first: clear() sets the length to 0, which would leave nothing to
  // overwrite.
  crypto::wipe(text.data(), text.size());
  text.clear();
}

// The card's blob travels in the request; its copy there is wiped once sent.
template <class Answer>
std::expected<Answer, ApiError> post_wiped(const AccountsClient& client, std::string_view token,
                                           std::string_view path,
                                           google::protobuf::Message& request) {
  Answer answer;
  auto sent = client.post_into(token, path, request, answer);
  // The wipes run before ORLIND_TRY can return, so the copy goes whether or not the post
  // succeeded. A delete request matches neither cast and is left alone; a new request type that
  // carries a blob needs its own branch here.
  if (auto* update = dynamic_cast<v1::UpdateInviteRequest*>(&request))
    wipe_text(*update->mutable_blob());
  if (auto* create = dynamic_cast<v1::CreateInviteRequest*>(&request))
    wipe_text(*create->mutable_blob());
  ORLIND_TRY(std::move(sent));
  return answer;
}

}  // namespace

Invites::Invites(AccountsClient client, std::string token)
    : client_(std::move(client)), token_(std::move(token)) {}

Invites::~Invites() { wipe_text(token_); }

Invites Invites::make(Shared& shared) {
  return Invites(AccountsClient::create(shared.server_url(), &shared.dial_state()),
                 shared.config().device_token);
}

std::expected<std::string, ApiError> Invites::create(crypto::ByteView blob) const {
  v1::CreateInviteRequest request;
  request.set_blob(std::string(blob.begin(), blob.end()));
  auto answer = post_wiped<v1::CreateInviteResponse>(client_, token_, "/invites", request);
  ORLIND_TRY(std::move(answer));
  // The id goes into request paths and into every member's state.
  if (!valid_invite_id(answer->invite_id()))
    return std::unexpected(ApiError::bad_response("invite id"));
  return answer->invite_id();
}

std::expected<void, ApiError> Invites::update(std::string_view invite_id,
                                              crypto::ByteView blob) const {
  v1::UpdateInviteRequest request;
  request.set_invite_id(std::string(invite_id));
  request.set_blob(std::string(blob.begin(), blob.end()));
  // The answer is an empty message; whatever else it carries is not read.
  auto answer = post_wiped<v1::DeleteInviteRequest>(client_, token_, "/invites/update", request);
  ORLIND_TRY(std::move(answer));
  return {};
}

std::expected<void, ApiError> Invites::remove(std::string_view invite_id) const {
  v1::DeleteInviteRequest request;
  request.set_invite_id(std::string(invite_id));
  auto answer = post_wiped<v1::DeleteInviteRequest>(client_, token_, "/invites/delete", request);
  ORLIND_TRY(std::move(answer));
  return {};
}

std::expected<std::string, ApiError> Invites::fetch(std::string_view invite_id) const {
  v1::InviteBlob answer;
  // The id is joined to the path without escaping, which relies on the character set that
  // valid_invite_id enforces.
  auto got = client_.get_into("/invites/" + std::string(invite_id), answer);
  ORLIND_TRY(std::move(got));
  // The blob is still sealed; open_card with the link's key turns it into a card.
  return std::move(*answer.mutable_blob());
}

void refresh_invite_later(Shared& shared, std::string chat) {
  // The crew is joined before the shared state goes, so the reference outlives the thread.
  (void)shared.invite_crew().spawn(
      std::string(kInviteThread), [&shared, chat = std::move(chat)](std::stop_token) {
        // Declared outside the inner block so that the group outlives `db`, which is let go at the
        // end of that block, before the network request starts.
        std::optional<Group> group;
        {
          auto db = shared.db();
          auto loaded = Group::load(*db, chat);
          // A store error and a group that no longer exists both end the thread quietly.
          if (!loaded || !*loaded) return;
          group = std::move(**loaded);
        }
        const auto& state = group->state;
        // Checked on the state just loaded, so an invite that was removed or passed to another
        // owner since the call is not posted again.
        if (state.invite_owner_user_id() != shared.config().user_id || state.invite_id().empty())
          return;
        auto blob = card_blob(state);
        if (!blob) return;
        // One attempt; a refusal or a failure waits for the group's next change.
        (void)Invites::make(shared).update(state.invite_id(), *blob);
        // This is the thread's own copy of the sealed card; the one inside the request was already
        // wiped by post_wiped.
        crypto::wipe(*blob);
      });
}

// The id is moved into the thread, so the caller's string may go at once. Nothing is read from the
// database, so this works even when the group's state no longer names the invite.
void delete_invite_later(Shared& shared, std::string invite_id) {
  (void)shared.invite_crew().spawn(
      std::string(kInviteThread), [&shared, id = std::move(invite_id)](std::stop_token) {
        (void)Invites::make(shared).remove(id);
      });
}

}  // namespace orlind::messenger::groups
