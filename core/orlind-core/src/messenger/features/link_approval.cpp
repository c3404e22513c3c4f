/*
 * Turns a link code into a linked device. approve_link parses the code, collects the contacts with
 * peers_of and, when the code names an identity key, has a dry change return the own-device list.
 * These go into one provision, with the backup key and history where there are any, which is
 * sealed with the code and posted to the service. Once the post is accepted, the engine is sent
 * its commands in a fixed order: take the dry list, bind the real id, start the link check.
 */
#include "messenger/features/link_approval.h"

#include <algorithm>

#include "account/accounts_client.h"
#include "account/link_provision.h"
#include "frames.pb.h"
#include "linking.pb.h"
#include "messenger/base/shared.h"
#include "messenger/engine/engine.h"
#include "messenger/features/backup/vault.h"
#include "messenger/features/history/link_offer.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/own_requests.h"
#include "messenger/pipelines/devices/own_upkeep.h"
#include "messenger/records/backup/root_key.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::own_devices {

namespace {

using account::accounts::ApiError;
using account::linking::LinkCode;

// Cuts the space character and codes from tab to carriage return off both ends; white space inside
// stays. Bytes of multi-byte UTF-8 characters are 0x80 or above, so they never match. " Ann Lee\n"
// gives "Ann Lee", and a text of spaces alone gives an empty string.
std::string trimmed(std::string_view s) {
  const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::expected<std::vector<v1::ProvisionPeer>, MessengerError> peers_of(Shared& shared) {
  std::expected<std::vector<store::ContactRow>, store::StoreError> rows;
  {
    // The store lock ends with this block, so filtering and sorting the rows run without it.
    auto db = shared.db();
    rows = store::contacts(*db).all();
  }
  ORLIND_TRY_MAP(MessengerError::from, rows);
  const std::string& me = shared.config().user_id;
  std::vector<v1::ProvisionPeer> out;
  for (const auto& row : *rows) {
    // The account's own row and ids that start with "g:" do not go to the new device as peers.
    if (row.peer == me || row.peer.starts_with("g:")) continue;
    // An empty name counts as missing, so a row with name "" and ab_name "Ann" is sent as "Ann". A
    // row that ends up with neither a name nor a phone number is dropped below.
    const std::string name = row.name && !row.name->empty() ? *row.name : row.ab_name.value_or("");
    const std::string phone = row.phone.value_or("");
    if (name.empty() && phone.empty()) continue;
    v1::ProvisionPeer p;
    p.set_user_id(row.peer);
    p.set_name(name);
    p.set_phone(phone);
    out.push_back(std::move(p));
  }
  // Peers with a name first: the ones without go first when the provision is too large.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Two named peers, or two nameless ones, compare as equal, so the stable sort keeps the
    // store's order inside both groups: "", "Bo", "", "Al" becomes "Bo", "Al", "", "".
    return !a.name().empty() && b.name().empty();
  });
  return out;
}

// Maps a failed approval to the caller's error. A sign-out also logs the messenger out and stops
// the engine, then still falls through to return its error.
MessengerError approval_error(const outbound::SendPort& port, Shared& shared, const ApiError& e) {
  if (e.signed_out()) {
    // Signed out on the service: said once per messenger, and the engine stops.
    shared.log_out();
    (void)port.send(commands::Stop{});
  }
  // The service not finding the link is reported as an expired code, which tells the user to get a
  // new one.
  if (e.kind == ApiError::Kind::Server && e.code == v1::Error::NotFound) {
    return MessengerError::from(account::linking::LinkError::of(account::linking::LinkError::Kind::Expired));
  }
  return MessengerError::from(e);
}

}  // namespace

// What can fail the call comes before the service's acceptance. After it the device is linked, so
// the later steps do not turn the result into an error and the new id is returned in any case.
std::expected<std::uint32_t, MessengerError> approve_link(const outbound::SendPort& port,
                                                          history::Listeners& listeners,
                                                          std::string_view link_code,
                                                          std::string_view device_name,
                                                          bool with_history) {
  using account::linking::LinkError;
  const auto code = account::linking::parse_link_code(link_code);
  if (!code) return std::unexpected(MessengerError::from(LinkError::of(LinkError::Kind::InvalidQr)));
  Shared& shared = port.shared;
  const PostCommand post = [&port](Command c) { return port.send(std::move(c)); };
  auto peers = peers_of(shared);
  ORLIND_TRY(peers);
  const std::string name = clean_name(device_name);
  const std::string ik = code->ik ? std::string(code->ik->begin(), code->ik->end()) : std::string();

  std::optional<v1::OwnDevices> dry;
  if (code->ik) {
    v1::OwnDevice entry;
    // The service gives the id only when it accepts, but the list must travel inside the provision
    // posted to it. The entry therefore carries 0 here and is sent again with the real id
    // afterwards.
    entry.set_device_id(0);
    entry.set_ed25519(ik);
    entry.set_name(name);
    // Done before the history is prepared, so a refusal here leaves no archive to give up and
    // nothing posted.
    dry = request_change(post, Change{.add = entry, .remove = std::nullopt, .dry = true});
    if (!dry) return std::unexpected(MessengerError::invalid("the set of own devices could not be signed"));
  }

  std::optional<history::LinkOffer> offer;
  if (with_history) {
    auto prepared = history::prepare_for_link(shared);
    ORLIND_TRY(prepared);
    offer = std::move(*prepared);
  }

  v1::LinkProvision provision;
  provision.set_version(1);
  provision.set_user_id(shared.config().user_id);
  provision.set_phone_number(trimmed(shared.config().phone));
  for (auto& p : *peers) *provision.add_peers() = std::move(p);
  // Copied, not moved: the engine is handed the same list after the approval.
  if (dry) *provision.mutable_own_devices() = *dry;
  // The remembered backup root key goes with a link code that names the new device's identity
  // key, so the new device holds it from its first opening; none is left empty.
  if (code->ik) {
    // This lock ends with the block and is not held while the provision is sealed and posted.
    auto db = shared.db();
    auto kept = backup_e2e::remembered(*db, shared.config().user_id);
    ORLIND_TRY(kept);
    if (*kept) {
      crypto::SecretBytes form = (*kept)->encode();
      provision.set_backup_key(std::string(form.as_text()));
    }
  }
  if (offer) *provision.mutable_history() = offer->offer;
  // Fitting may drop peers, so it has to run before padding, which must see the final content; the
  // other way round, the size would change again after padding.
  account::linking::fit_provision(provision);
  account::linking::pad_provision(provision);
  auto sealed = account::linking::seal_provision(provision, *code);
  // The plain copies of the keys are wiped before the result is looked at, so a failed seal wipes
  // them too. The check keeps mutable_history from creating an empty history in a provision
  // without one.
  if (provision.has_history()) crypto::wipe(*provision.mutable_history()->mutable_archive()->mutable_key());
  crypto::wipe(*provision.mutable_backup_key());
  // Nothing was posted yet, so the prepared history has no receiver and is given up.
  if (!sealed) {
    if (offer) history::abandon(shared, *offer);
    return std::unexpected(MessengerError::from(sealed.error()));
  }

  v1::LinkApproveRequest request;
  request.set_link_id(std::string(code->id.begin(), code->id.end()));
  request.set_name(trimmed(device_name));
  request.set_provision(std::string(sealed->begin(), sealed->end()));
  // The request holds its own copy of the sealed bytes by now.
  crypto::wipe(*sealed);
  auto approved =
      account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
          .post_as<v1::LinkApproved>(shared.config().device_token, "/devices/link/approve",
                                     request);
  crypto::wipe(*request.mutable_provision());
  if (!approved) {
    if (offer) history::abandon(shared, *offer);
    return std::unexpected(approval_error(port, shared, approved.error()));
  }
  const std::uint32_t device_id = approved->device_id();

  // Set only when the code named an identity key; for other codes no device is bound from here.
  if (dry) {
    // In order: the engine takes the list the new device got, then binds the real id.
    const std::string account_id = shared.config().user_id;
    (void)port.send(commands::RunJob{[list = *dry, account_id](Engine& engine) {
      // The job runs on the engine, perhaps after this call has returned, so it owns copies of the
      // list and the account id and locks the store itself.
      const auto& key = engine.crypto().ed25519_key().bytes;
      auto db = engine.shared().db();
      (void)accept(*db, account_id, std::span<const std::uint8_t>(key.data(), key.size()), list);
    }});
    // The same key and name as in the dry entry, now with the service's id: if it answered 7, the
    // entry goes from id 0 to id 7.
    v1::OwnDevice entry;
    entry.set_device_id(device_id);
    entry.set_ed25519(ik);
    entry.set_name(name);
    (void)request_change(post, Change{.add = entry, .remove = std::nullopt, .dry = false});
    // Without a device layer there is no link check. The job captures its own copy of the layer
    // handle.
    if (auto layer = port.layer) {
      (void)port.send(commands::RunJob{[layer, ik, device_id](Engine& engine) {
        (void)start_link_check(engine, *layer, ik, device_id);
      }});
    }
  }
  if (offer && !history::start_upload(shared, listeners, port.media, offer->prepared)) {
    // The device is linked either way; without a job to carry it the upload is given up,
    // and the new device's wait for it ends at its expiry.
    history::abandon(shared, *offer);
  }
  (void)port.send(commands::MarkStale{shared.config().user_id});
  return device_id;
}

}  // namespace orlind::messenger::own_devices
