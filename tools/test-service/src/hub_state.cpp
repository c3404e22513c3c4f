// The hub's state as the local mode keeps it between runs: what accounts (with their handles,
// discovery switch, block lists and deletion), devices, inboxes, recoveries, attachments,
// groups and invite cards hold. Sessions, codes, challenges, pending links and
// the tests' rules and counters are not kept; they start anew with every run.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include "hub.h"
#include "hub_answers.h"
#include "local_state.pb.h"
#include "util/utf8.h"

namespace orlind::testsvc {
namespace {

using Fail = std::unexpected<std::string>;

// A record from a newer version or a damaged one: fields this version does not know.
bool has_unknown_fields(const google::protobuf::Message& m) {
  const google::protobuf::Reflection* r = m.GetReflection();
  if (!r->GetUnknownFields(m).empty()) return true;
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  r->ListFields(m, &fields);
  for (const auto* f : fields) {
    if (f->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int i = 0; i < r->FieldSize(m, f); ++i)
        if (has_unknown_fields(r->GetRepeatedMessage(m, f, i))) return true;
    } else if (has_unknown_fields(r->GetMessage(m, f))) {
      return true;
    }
  }
  return false;
}

template <class Map>
void put_marks(const Map& from, google::protobuf::RepeatedPtrField<state::Mark>* to) {
  for (const auto& [key, value] : from) {
    state::Mark* m = to->Add();
    m->set_key(key);
    m->set_value(value);
  }
}

std::expected<std::map<std::string, std::uint64_t>, std::string> get_marks(
    const google::protobuf::RepeatedPtrField<state::Mark>& from, const std::string& what) {
  std::map<std::string, std::uint64_t> out;
  for (const state::Mark& m : from)
    if (!out.emplace(m.key(), m.value()).second) return Fail(what + " lists a key twice");
  return out;
}

std::expected<std::set<std::string>, std::string> get_set(
    const google::protobuf::RepeatedPtrField<std::string>& from, const std::string& what) {
  std::set<std::string> out;
  for (const std::string& s : from)
    if (s.empty() || !out.insert(s).second) return Fail(what + " has an empty or repeated entry");
  return out;
}

}  // namespace

state::LocalState Hub::save_state() const {
  state::LocalState out;
  const auto seed = signer_->seed();
  out.set_signing_seed(std::string(reinterpret_cast<const char*>(seed.data()), seed.size()));
  for (const auto& [user_id, a] : accounts_) {
    // Bots are not kept: their accounts have no number, and their owners list them afresh.
    if (bots_.contains(user_id)) continue;
    state::Account* sa = out.add_accounts();
    sa->set_user_id(a.user_id);
    sa->set_phone(a.phone);
    sa->set_next_device_id(a.next_device_id);
    if (a.account_group_key) *sa->mutable_account_group_key() = *a.account_group_key;
    for (const std::string& w : a.watchers) sa->add_watchers(w);
    sa->set_pin_key(a.pin_key);
    sa->set_pin_attempts_left(a.pin_attempts_left);
    sa->set_pin_locked_until_ms(a.pin_locked_until_ms);
    sa->set_pin_set_at_ms(a.pin_set_at_ms);
    for (const v1::AccountNotice& n : a.notices) *sa->add_notices() = n;
    if (auto h = handle_of_.find(user_id); h != handle_of_.end()) sa->set_handle(h->second);
    sa->set_phone_hidden(hidden_users_.contains(user_id));
    if (auto list = block_lists_.find(user_id); list != block_lists_.end()) {
      for (const v1::BlockedUser& u : list->second.users()) {
        state::Blocked* b = sa->add_blocked();
        b->set_user_id(u.user_id());
        b->set_blocked_at_ms(u.blocked_at_ms());
      }
    }
    sa->set_deleted(deleted_users_.contains(user_id));
    for (const auto& [id, d] : a.devices) {
      state::Device* sd = sa->add_devices();
      sd->set_id(d.id);
      sd->set_token(d.token);
      sd->set_name(d.name);
      sd->set_revoked(d.revoked);
      sd->set_created_at_ms(d.created_at_ms);
      if (d.keys) *sd->mutable_keys() = *d.keys;
      for (const v1::OneTimeKey& k : d.one_time_keys) *sd->add_one_time_keys() = k;
      if (d.fallback_key) *sd->mutable_fallback_key() = *d.fallback_key;
      sd->set_keys_low_sent(d.keys_low_sent);
      sd->set_push_token(d.push_token);
      sd->set_voip_token(d.voip_token);
      sd->set_last_seq(d.last_seq);
      sd->set_acked_seq(d.acked_seq);
      for (const auto& [seq, event] : d.inbox) *sd->add_inbox() = event;
      for (const std::string& e : d.accepted_envelopes) sd->add_accepted_envelopes(e);
    }
  }
  for (const auto& [id, r] : recoveries_) {
    state::Recovery* sr = out.add_recoveries();
    sr->set_id(id);
    sr->set_user_id(r.user_id);
    sr->set_secret(r.secret);
    sr->set_device_name(r.device_name);
    sr->set_approval(r.approval);
    sr->set_approved(r.approved);
    sr->set_state(r.state == Recovery::State::pending     ? state::Recovery::PENDING
                  : r.state == Recovery::State::cancelled ? state::Recovery::CANCELLED
                                                          : state::Recovery::DONE);
    sr->set_requested_at_ms(r.requested_at_ms);
    sr->set_ready_at_ms(r.ready_at_ms);
    sr->set_expires_at_ms(r.expires_at_ms);
    if (r.registered) *sr->mutable_registered() = *r.registered;
  }
  for (const auto& [user, b] : backups_) {
    state::Backup* sb = out.add_backups();
    sb->set_user_id(user);
    for (const auto& g : b.generations) *sb->add_generations() = g;
    if (b.key) *sb->mutable_key() = *b.key;
    sb->set_next_upload_at_ms(b.next_upload_at_ms);
    for (const auto& [generation, archive] : b.archives) {
      state::BackupArchive* a = sb->add_archives();
      a->set_generation(generation);
      a->set_data(archive);
    }
    sb->set_last_generation(b.last_generation);
    for (const auto& w : b.wraps) *sb->add_wraps() = w;
  }
  for (const auto& [id, b] : blobs_) {
    state::Blob* sb = out.add_blobs();
    sb->set_id(id);
    sb->set_owner(b.owner);
    sb->set_download_token(b.download_token);
    sb->set_size(b.size);
    sb->set_data(b.data);
    sb->set_finalized(b.finalized);
    sb->set_sha256(b.sha256);
    sb->set_expires_at_ms(b.expires_at_ms);
  }
  for (const auto& [id, g] : groups_) {
    state::Group* sg = out.add_groups();
    sg->set_id(id);
    sg->set_owner(g.owner);
    for (const std::string& u : g.controllers) sg->add_controllers(u);
    for (const std::string& u : g.members) sg->add_members(u);
    for (const std::string& u : g.banned) sg->add_banned(u);
    for (const std::string& u : g.muted) sg->add_muted(u);
    for (const v1::GroupLogEntry& e : g.log) *sg->add_log() = e;
    put_marks(g.by_envelope, sg->mutable_by_envelope());
    for (const auto& [epoch, keys] : g.epochs) {
      state::Epoch* se = sg->add_epochs();
      se->set_epoch(epoch);
      *se->mutable_keys() = keys;
    }
    for (const auto& [sid, blob] : g.sender_keys) *sg->add_sender_keys() = blob;
    put_marks(g.acked, sg->mutable_acked());
    put_marks(g.seen, sg->mutable_seen());
    sg->set_refused_posts(g.refused_posts);
    sg->set_join_token_hash(g.join_token_hash);
  }
  for (const auto& [id, invite] : invites_) {
    state::Invite* si = out.add_invites();
    si->set_id(id);
    si->set_owner(invite.owner);
    si->set_blob(invite.blob);
  }
  return out;
}

std::expected<void, std::string> Hub::load_state(const state::LocalState& saved) {
  if (has_unknown_fields(saved)) return Fail("it holds fields this version does not know");
  auto signer = crypto::Ed25519KeyPair::from_seed(crypto::bytes_of(saved.signing_seed()));
  if (!signer) return Fail("its signing key is not a key");

  std::map<std::string, Account, std::less<>> accounts;
  std::map<std::string, std::string, std::less<>> phones;
  std::map<std::string, Address, std::less<>> tokens;
  std::map<std::string, std::string, std::less<>> handles, handle_of;
  std::set<std::string, std::less<>> hidden_users;
  std::map<std::string, v1::BlockList, std::less<>> block_lists;
  std::set<std::string> deleted_users;
  for (int ai = 0; ai < saved.accounts_size(); ++ai) {
    const state::Account& sa = saved.accounts(ai);
    const std::string where = "account " + std::to_string(ai + 1);
    if (sa.user_id().empty() || accounts.contains(sa.user_id()))
      return Fail(where + " has an empty or repeated user id");
    if (sa.phone().empty() || phones.contains(sa.phone()))
      return Fail(where + " has an empty or repeated phone number");
    if (!sa.pin_key().empty() && sa.pin_key().size() != kPinKeyBytes)
      return Fail(where + " has a PIN key of the wrong size");
    Account a;
    a.user_id = sa.user_id();
    a.phone = sa.phone();
    a.next_device_id = sa.next_device_id();
    if (sa.has_account_group_key()) a.account_group_key = sa.account_group_key();
    auto watchers = get_set(sa.watchers(), where + "'s watchers");
    if (!watchers) return Fail(watchers.error());
    a.watchers = std::move(*watchers);
    a.pin_key = sa.pin_key();
    a.pin_attempts_left = sa.pin_attempts_left();
    a.pin_locked_until_ms = sa.pin_locked_until_ms();
    a.pin_set_at_ms = sa.pin_set_at_ms();
    a.notices.assign(sa.notices().begin(), sa.notices().end());
    if (!sa.handle().empty()) {
      const auto key = fold_handle(sa.handle());
      if (!key) return Fail(where + " has a handle that is not one");
      if (!handles.emplace(*key, a.user_id).second)
        return Fail(where + " has a handle another account holds");
      handle_of.emplace(a.user_id, sa.handle());
    }
    if (sa.phone_hidden()) hidden_users.insert(a.user_id);
    if (sa.deleted()) deleted_users.insert(a.user_id);
    if (sa.blocked_size() > 0) {
      v1::BlockList& list = block_lists[a.user_id];
      std::set<std::string_view> listed;
      for (const state::Blocked& b : sa.blocked()) {
        // The block list answers with these as texts: they must read as UTF-8.
        if (b.user_id().empty() || b.user_id() == a.user_id ||
            !util::is_valid_utf8(b.user_id()) || !listed.insert(b.user_id()).second)
          return Fail(where + " has an empty, own, unreadable or repeated blocked user");
        v1::BlockedUser* u = list.add_users();
        u->set_user_id(b.user_id());
        u->set_blocked_at_ms(b.blocked_at_ms());
      }
    }
    for (int di = 0; di < sa.devices_size(); ++di) {
      const state::Device& sd = sa.devices(di);
      const std::string dwhere = where + ", device " + std::to_string(di + 1);
      if (sd.id() == 0 || sd.id() >= a.next_device_id || a.devices.contains(sd.id()))
        return Fail(dwhere + " has an id out of range or repeated");
      if (sd.token().empty() || tokens.contains(sd.token()))
        return Fail(dwhere + " has an empty or repeated token");
      if (sd.acked_seq() > sd.last_seq()) return Fail(dwhere + " acknowledged past its inbox");
      DeviceState d;
      d.id = sd.id();
      d.token = sd.token();
      d.name = sd.name();
      d.revoked = sd.revoked();
      d.created_at_ms = sd.created_at_ms();
      if (sd.has_keys()) d.keys = sd.keys();
      d.one_time_keys.assign(sd.one_time_keys().begin(), sd.one_time_keys().end());
      if (sd.has_fallback_key()) d.fallback_key = sd.fallback_key();
      d.keys_low_sent = sd.keys_low_sent();
      d.push_token = sd.push_token();
      d.voip_token = sd.voip_token();
      d.last_seq = sd.last_seq();
      d.acked_seq = sd.acked_seq();
      std::uint64_t previous = d.acked_seq;
      for (const v1::InboxEvent& e : sd.inbox()) {
        // In order, unacknowledged, and not past the newest seq handed out: a later
        // enqueue must never land on a kept event.
        if (e.seq() <= previous || e.seq() > d.last_seq)
          return Fail(dwhere + " has an inbox out of order");
        previous = e.seq();
        d.inbox.emplace(e.seq(), e);
      }
      for (const std::string& id : sd.accepted_envelopes())
        if (!d.accepted_envelopes.insert(id).second)
          return Fail(dwhere + " lists an envelope twice");
      tokens.emplace(d.token, Address{a.user_id, d.id});
      a.devices.emplace(d.id, std::move(d));
    }
    phones.emplace(a.phone, a.user_id);
    const std::string user_id = a.user_id;
    accounts.emplace(user_id, std::move(a));
  }

  std::map<std::string, Recovery, std::less<>> recoveries;
  for (int i = 0; i < saved.recoveries_size(); ++i) {
    const state::Recovery& sr = saved.recoveries(i);
    const std::string where = "recovery " + std::to_string(i + 1);
    if (sr.id().empty() || recoveries.contains(sr.id()))
      return Fail(where + " has an empty or repeated id");
    if (!state::Recovery::State_IsValid(sr.state())) return Fail(where + " has an unknown state");
    if ((sr.state() == state::Recovery::DONE) != sr.has_registered())
      return Fail(where + " is done without its registration, or the other way round");
    Recovery r;
    r.user_id = sr.user_id();
    r.secret = sr.secret();
    r.device_name = sr.device_name();
    r.approval = sr.approval();
    r.approved = sr.approved();
    r.state = sr.state() == state::Recovery::PENDING     ? Recovery::State::pending
              : sr.state() == state::Recovery::CANCELLED ? Recovery::State::cancelled
                                                         : Recovery::State::done;
    r.requested_at_ms = sr.requested_at_ms();
    r.ready_at_ms = sr.ready_at_ms();
    r.expires_at_ms = sr.expires_at_ms();
    if (sr.has_registered()) r.registered = sr.registered();
    recoveries.emplace(sr.id(), std::move(r));
  }

  std::map<std::string, Blob, std::less<>> blobs;
  for (int i = 0; i < saved.blobs_size(); ++i) {
    const state::Blob& sb = saved.blobs(i);
    const std::string where = "attachment " + std::to_string(i + 1);
    if (sb.id().empty() || blobs.contains(sb.id()))
      return Fail(where + " has an empty or repeated id");
    if (sb.size() > kMaxBlobSize || sb.data().size() > sb.size() ||
        (sb.finalized() && sb.data().size() != sb.size()))
      return Fail(where + " does not hold the bytes its size says");
    Blob b;
    b.owner = sb.owner();
    b.download_token = sb.download_token();
    b.size = sb.size();
    b.data = sb.data();
    b.finalized = sb.finalized();
    b.sha256 = sb.sha256();
    b.expires_at_ms = sb.expires_at_ms();
    blobs.emplace(sb.id(), std::move(b));
  }

  std::map<std::string, BackupAccount, std::less<>> backups;
  for (int i = 0; i < saved.backups_size(); ++i) {
    const state::Backup& sb = saved.backups(i);
    if (sb.user_id().empty() || backups.contains(sb.user_id()))
      return Fail("backup " + std::to_string(i + 1) + " has an empty or repeated user id");
    BackupAccount b;
    b.generations.assign(sb.generations().begin(), sb.generations().end());
    if (sb.has_key()) b.key = sb.key();
    b.next_upload_at_ms = sb.next_upload_at_ms();
    for (const state::BackupArchive& a : sb.archives())
      if (!b.archives.emplace(a.generation(), a.data()).second)
        return Fail("backup " + std::to_string(i + 1) + " holds an archive twice");
    b.last_generation = sb.last_generation();
    b.wraps.assign(sb.wraps().begin(), sb.wraps().end());
    for (const auto& g : b.generations)
      if (g.generation() > b.last_generation)
        return Fail("backup " + std::to_string(i + 1) + " holds a generation past its last");
    backups.emplace(sb.user_id(), std::move(b));
  }

  std::map<std::string, ServiceGroup, std::less<>> groups;
  for (int i = 0; i < saved.groups_size(); ++i) {
    const state::Group& sg = saved.groups(i);
    const std::string where = "group " + std::to_string(i + 1);
    if (sg.id().empty() || groups.contains(sg.id()))
      return Fail(where + " has an empty or repeated id");
    ServiceGroup g;
    g.owner = sg.owner();
    auto controllers = get_set(sg.controllers(), where + "'s controllers");
    auto members = get_set(sg.members(), where + "'s members");
    auto banned = get_set(sg.banned(), where + "'s banned");
    auto muted = get_set(sg.muted(), where + "'s muted");
    if (!controllers) return Fail(controllers.error());
    if (!members) return Fail(members.error());
    if (!banned) return Fail(banned.error());
    if (!muted) return Fail(muted.error());
    g.controllers = std::move(*controllers);
    g.members = std::move(*members);
    g.banned = std::move(*banned);
    g.muted = std::move(*muted);
    g.log.assign(sg.log().begin(), sg.log().end());
    auto by_envelope = get_marks(sg.by_envelope(), where + "'s posts");
    auto acked = get_marks(sg.acked(), where + "'s acknowledgements");
    auto seen = get_marks(sg.seen(), where + "'s seen marks");
    if (!by_envelope) return Fail(by_envelope.error());
    if (!acked) return Fail(acked.error());
    if (!seen) return Fail(seen.error());
    // A resent post is answered with its entry in the log: it must be there.
    for (const auto& [id, gseq] : *by_envelope)
      if (gseq == 0 || gseq > g.log.size()) return Fail(where + " names a post past its log");
    g.by_envelope = std::move(*by_envelope);
    g.acked = std::move(*acked);
    g.seen = std::move(*seen);
    for (const state::Epoch& e : sg.epochs())
      if (!g.epochs.emplace(e.epoch(), e.keys()).second)
        return Fail(where + " lists an epoch twice");
    for (const v1::GroupSenderKeyBlob& k : sg.sender_keys())
      if (k.session_id().empty() || !g.sender_keys.emplace(k.session_id(), k).second)
        return Fail(where + " has an empty or repeated sender key");
    g.refused_posts = sg.refused_posts();
    g.join_token_hash = sg.join_token_hash();
    groups.emplace(sg.id(), std::move(g));
  }

  std::map<std::string, StoredInvite, std::less<>> invites;
  for (int i = 0; i < saved.invites_size(); ++i) {
    const state::Invite& si = saved.invites(i);
    if (si.id().empty() || invites.contains(si.id()))
      return Fail("invite " + std::to_string(i + 1) + " has an empty or repeated id");
    invites.emplace(si.id(), StoredInvite{si.owner(), si.blob()});
  }

  signer_ = std::make_unique<crypto::Ed25519KeyPair>(std::move(*signer));
  accounts_ = std::move(accounts);
  phones_ = std::move(phones);
  tokens_ = std::move(tokens);
  recoveries_ = std::move(recoveries);
  blobs_ = std::move(blobs);
  groups_ = std::move(groups);
  backups_ = std::move(backups);
  handles_ = std::move(handles);
  handle_of_ = std::move(handle_of);
  hidden_users_ = std::move(hidden_users);
  block_lists_ = std::move(block_lists);
  deleted_users_ = std::move(deleted_users);
  invites_ = std::move(invites);
  return {};
}

}  // namespace orlind::testsvc
