// The v2 group requests: control operations, joins by link, posts into the log, the log
// handed out in server order, heads, key uploads and fetches, the acknowledgement and seen
// reports, and the counters of posts (comments and reactions by thread tag, views from the
// seen marks). Every request names a 16-byte group; only members may post or read, only
// controllers change membership or upload member key wraps.
#include <algorithm>
#include <span>

#include "crypto/hash.h"
#include "hub.h"
#include "util/encoding.h"

namespace orlind::testsvc {

namespace {

// The key of the acked and seen marks, such as "u1:2" for device 2 of user u1. on_group_counters
// cuts it at the last ':' to get the user back, which works for any user id because the device
// part is digits only.
std::string device_label(const Address& a) {
  return a.user_id + ":" + std::to_string(a.device_id);
}

// Reaction tags are bytes, while a protobuf map's string key has to be valid UTF-8, so the
// counters use the hex form as key.
std::string to_hex(const std::string& bytes) {
  return util::to_hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The request id is carried over so that the client can match the answer to what it asked.
v1::ServerFrame reply(std::uint64_t rid) {
  v1::ServerFrame f;
  f.set_request_id(rid);
  return f;
}

}  // namespace

// Null for an unknown group. The pointer leads into groups_, so later requests change what it
// shows.
const ServiceGroup* Hub::group(std::string_view group_id) const {
  auto it = groups_.find(group_id);
  return it == groups_.end() ? nullptr : &it->second;
}

// True means the frame was a group request and has been dealt with, even if the answer was an
// error or there was none; false leaves the frame to the caller. link.address must hold a value,
// since the handlers read it without asking.
bool Hub::on_group_frame(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = static_cast<int>(frame.body_case());
  const std::uint64_t rid = frame.request_id();
  switch (frame.body_case()) {
    case v1::ClientFrame::kGroupControl:
      on_group_control(link, link_id, frame);
      return true;
    case v1::ClientFrame::kGroupPost:
      on_group_post(link, link_id, frame);
      return true;
    case v1::ClientFrame::kGroupLogFetch:
      on_group_log_fetch(link, link_id, frame);
      return true;
    case v1::ClientFrame::kGroupKeysUpload:
      on_group_keys_upload(link, link_id, frame);
      return true;
    case v1::ClientFrame::kGroupKeysFetch:
      on_group_keys_fetch(link, link_id, frame);
      return true;
    case v1::ClientFrame::kGroupJoin:
      on_group_join(link, link_id, frame);
      return true;
    case v1::ClientFrame::kGroupHeadsQuery: {
      v1::ServerFrame out = reply(rid);
      auto* heads = out.mutable_group_heads();
      for (const auto& [id, g] : groups_)
        if (g.members.contains(link.address->user_id)) {
          auto* h = heads->add_heads();
          h->set_group_id(id);
          h->set_head(g.head());
        }
      answer(link, link_id, body, std::move(out));
      return true;
    }
    case v1::ClientFrame::kGroupLogAck:
    case v1::ClientFrame::kGroupSeen: {
      // Reports without an answer; a position past the head or of a stranger is ignored.
      const bool is_ack = frame.has_group_log_ack();
      const std::string& id =
          is_ack ? frame.group_log_ack().group_id() : frame.group_seen().group_id();
      const std::uint64_t gseq = is_ack ? frame.group_log_ack().gseq() : frame.group_seen().gseq();
      auto it = groups_.find(id);
      if (it == groups_.end() || !it->second.members.contains(link.address->user_id) ||
          gseq > it->second.head())
        return true;
      auto& marks = is_ack ? it->second.acked : it->second.seen;
      auto& mark = marks[device_label(*link.address)];
      // A mark only moves forward: a late report of 5 after 8 leaves it at 8. The first report of
      // a device starts from the 0 a new entry has. Marks are kept per device, not per user.
      mark = std::max(mark, gseq);
      return true;
    }
    case v1::ClientFrame::kGroupCountersQuery:
      on_group_counters(link, link_id, frame);
      return true;
    default:
      return false;
  }
}

// Answers in the order asked, one thread entry per tag and one view entry per position. Everything
// is counted from the log and the seen marks at each call, so there are no totals to keep in step.
void Hub::on_group_counters(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kGroupCountersQuery;
  const std::uint64_t rid = frame.request_id();
  const v1::GroupCountersQuery& q = frame.group_counters_query();
  auto it = groups_.find(q.group_id());
  if (it == groups_.end() || !it->second.members.contains(link.address->user_id)) {
    error(link, link_id, body, rid, v1::Error::NotFound, "no such group");
    return;
  }
  // The two lists are read as pairs by index, though the loops below run separately: the first tag
  // goes with the first position, and so on.
  if (q.thread_tags_size() != q.gseqs_size()) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "one position per thread tag");
    return;
  }
  const ServiceGroup& g = it->second;
  v1::ServerFrame out = reply(rid);
  auto* counters = out.mutable_group_counters();
  counters->set_group_id(q.group_id());
  for (const std::string& tag : q.thread_tags()) {
    // Comments in the thread, and each member's latest reaction in it (an empty tag takes
    // the member's reaction back).
    std::uint32_t comments = 0;
    std::map<std::string, std::string> latest;  // user -> reaction tag
    // The whole log is walked once for each tag, so the cost grows with the number of tags times
    // the length of the log.
    for (const auto& e : g.log) {
      if (e.thread_tag() != tag) continue;
      if (e.kind() == v1::Comment) ++comments;
      if (e.kind() != v1::ReactionTag) continue;
      const auto r = g.reaction_tags.find(e.gseq());
      // The log runs in order of gseq, so a later reaction of the same user overwrites the earlier
      // one. Reacting with A, then B, then an empty tag leaves an empty string, and the count
      // below passes over it.
      latest[e.sender_user_id()] = r == g.reaction_tags.end() ? std::string() : r->second;
    }
    auto* t = counters->add_threads();
    t->set_thread_tag(tag);
    t->set_comments(comments);
    for (const auto& [user, reaction] : latest)
      if (!reaction.empty()) ++(*t->mutable_reactions())[to_hex(reaction)];
  }
  for (const std::uint64_t gseq : q.gseqs()) {
    // A view is a member other than the poster whose seen mark reached the post.
    std::set<std::string> viewers;
    // Positions start at 1 and the log's index at 0, hence the -1. The range is checked first
    // because the position comes from the client; outside it there is no poster to leave out.
    const std::string poster =
        gseq >= 1 && gseq <= g.head() ? g.log[gseq - 1].sender_user_id() : std::string();
    // Going through a set of users counts somebody with two devices past the post only once.
    for (const auto& [device, mark] : g.seen) {
      const std::string user = device.substr(0, device.rfind(':'));
      if (mark >= gseq && user != poster) viewers.insert(user);
    }
    auto* v = counters->add_views();
    v->set_gseq(gseq);
    v->set_views(static_cast<std::uint32_t>(viewers.size()));
  }
  answer(link, link_id, body, std::move(out));
}

// Tells each user's devices the new head and not the entry itself; a device gets the entries with
// a log fetch. Users without an account and revoked devices are passed over. except names one
// device, so the other devices of the same user are still told.
void Hub::announce_head(const std::string& group_id, const std::set<std::string>& users,
                        const Address* except) {
  const auto it = groups_.find(group_id);
  if (it == groups_.end()) return;
  for (const std::string& u : users) {
    Account* account = find_account(u);
    if (account == nullptr) continue;
    for (const auto& [device_id, d] : account->devices) {
      const Address to{u, device_id};
      if (d.revoked || (except && to == *except)) continue;
      v1::InboxEvent event;
      event.mutable_group_head()->set_group_id(group_id);
      // The head is read from the group here, so a caller has to append to the log before it
      // announces.
      event.mutable_group_head()->set_head(it->second.head());
      enqueue(to, std::move(event));
    }
  }
}

// Each operation either returns with an error or falls through to one shared answer with the
// current head. These operations append nothing to the log, so the head they report has not moved
// because of them.
void Hub::on_group_control(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kGroupControl;
  const std::uint64_t rid = frame.request_id();
  const v1::GroupControl& c = frame.group_control();
  const std::string& me = link.address->user_id;
  if (c.group_id().size() != 16) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "group id must be 16 bytes");
    return;
  }
  auto it = groups_.find(c.group_id());
  if (c.has_group_create()) {
    // A repeat changes nothing in the group: members and controllers added since the first request
    // stay.
    if (it != groups_.end()) {
      // The creator's repeat (a job resent after a lost answer) is answered as the first.
      if (it->second.owner != me) {
        error(link, link_id, body, rid, v1::Error::BadRequest, "group exists");
        return;
      }
    } else {
      ServiceGroup g;
      g.owner = me;
      g.controllers.insert(me);
      g.members.insert(me);
      // The iterator is set to the new entry because the shared answer at the end reads the head
      // through it.
      it = groups_.emplace(c.group_id(), std::move(g)).first;
    }
  } else {
    // Someone who is not a member gets the same answer as for a group that does not exist.
    if (it == groups_.end() || !it->second.members.contains(me)) {
      error(link, link_id, body, rid, v1::Error::NotFound, "no such group");
      return;
    }
    ServiceGroup& g = it->second;
    const bool controller = g.controllers.contains(me);
    // Collects the users whose membership really changed; they are told once, after the switch.
    std::set<std::string> told;
    switch (c.op_case()) {
      case v1::GroupControl::kGroupSetMembers: {
        if (!controller) {
          error(link, link_id, body, rid, v1::Error::BadRequest, "only controllers");
          return;
        }
        // The lists are applied in the order add, remove, mute, voice, so a user named in both add
        // and remove ends up outside. Banned users, unknown accounts and those already in are
        // skipped without an error, and only a real insertion puts a user among the told.
        for (const auto& u : c.group_set_members().add_user_ids())
          if (!g.banned.contains(u) && find_account(u) != nullptr && g.members.insert(u).second)
            told.insert(u);
        // The owner cannot be removed. For others the controller role and the mute go along with
        // the membership, so a user added again later starts as a plain member.
        for (const auto& u : c.group_set_members().remove_user_ids())
          if (u != g.owner && g.members.erase(u) > 0) {
            g.controllers.erase(u);
            g.muted.erase(u);
            told.insert(u);
          }
        // Controllers cannot be muted, and the mute list never names someone outside the group
        // through this path.
        for (const auto& u : c.group_set_members().mute_user_ids())
          if (g.members.contains(u) && !g.controllers.contains(u)) g.muted.insert(u);
        for (const auto& u : c.group_set_members().voice_user_ids()) g.muted.erase(u);
        break;
      }
      case v1::GroupControl::kGroupSetControllers: {
        if (!controller) {
          error(link, link_id, body, rid, v1::Error::BadRequest, "only controllers");
          return;
        }
        const auto& sc = c.group_set_controllers();
        // The request gives the complete new set, not additions, and the owner is in it whether
        // named or not. With owner A and controllers A, B and C, the list {B} leaves A and B. It
        // is built aside, so an error part way leaves the group as it was.
        std::set<std::string> next{g.owner};
        for (const auto& u : sc.user_ids()) {
          if (!g.members.contains(u)) {
            error(link, link_id, body, rid, v1::Error::BadRequest, "controllers must be members");
            return;
          }
          next.insert(u);
        }
        // Only the owner may hand over, and only to a member. The old owner was put into next
        // above and so stays a controller: A handing over to D with an empty list leaves owner D
        // and controllers A and D.
        if (!sc.new_owner_user_id().empty()) {
          if (me != g.owner || !g.members.contains(sc.new_owner_user_id())) {
            error(link, link_id, body, rid, v1::Error::BadRequest, "only the owner hands over");
            return;
          }
          g.owner = sc.new_owner_user_id();
          next.insert(g.owner);
        }
        g.controllers = std::move(next);
        break;
      }
      case v1::GroupControl::kGroupBan: {
        if (!controller) {
          error(link, link_id, body, rid, v1::Error::BadRequest, "only controllers");
          return;
        }
        // A ban is recorded for users outside the group too, which keeps them from being added or
        // joining by link later. Lifting it does not bring back the membership. An attempt to ban
        // the owner is passed over.
        for (const auto& u : c.group_ban().user_ids()) {
          if (c.group_ban().unban()) {
            g.banned.erase(u);
          } else if (u != g.owner) {
            g.banned.insert(u);
            if (g.members.erase(u) > 0) told.insert(u);
            g.controllers.erase(u);
          }
        }
        break;
      }
      case v1::GroupControl::kGroupLeave:
      case v1::GroupControl::kGroupDecline:
        // An owner has to hand the group over first, so that the group is never left with an owner
        // who is not a member.
        if (me == g.owner) {
          error(link, link_id, body, rid, v1::Error::BadRequest, "the owner cannot leave");
          return;
        }
        g.members.erase(me);
        g.controllers.erase(me);
        g.muted.erase(me);
        break;
      case v1::GroupControl::kGroupSetPolicy:
      case v1::GroupControl::kGroupJoinToken:
        if (!controller) {
          error(link, link_id, body, rid, v1::Error::BadRequest, "only controllers");
          return;
        }
        // The policy is accepted and not enforced; the link's token is kept for joins.
        if (c.has_group_join_token())
          g.join_token_hash =
              c.group_join_token().open() ? c.group_join_token().token_hash() : std::string();
        break;
      default:
        error(link, link_id, body, rid, v1::Error::BadRequest, "no operation");
        return;
    }
    // Runs after the changes. Users just removed are told as well, since the names come from told
    // and not from the member list.
    if (!told.empty()) announce_head(c.group_id(), told, nullptr);
  }
  v1::ServerFrame out = reply(rid);
  out.mutable_group_control_ok()->set_head(it->second.head());
  answer(link, link_id, body, std::move(out));
}

// Appends a post to the log and answers with its position. The envelope id makes it repeatable: a
// post sent again gets the position of the first.
void Hub::on_group_post(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kGroupPost;
  const std::uint64_t rid = frame.request_id();
  const v1::GroupPost& p = frame.group_post();
  auto it = groups_.find(p.group_id());
  if (it == groups_.end() || !it->second.members.contains(link.address->user_id)) {
    // The client gets the same "no such group" either way; the counter records posts by outsiders
    // to groups that do exist.
    if (it != groups_.end()) ++it->second.refused_posts;
    error(link, link_id, body, rid, v1::Error::NotFound, "no such group");
    return;
  }
  // A reaction is only its tags: it carries no content.
  if ((p.ciphertext().empty() && p.kind() != v1::ReactionTag) || p.envelope_id().empty()) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "a post needs content and an id");
    return;
  }
  if (p.ciphertext().size() > kGroupPostMax) {
    error(link, link_id, body, rid, v1::Error::TooLarge, "post too large");
    return;
  }
  ServiceGroup& g = it->second;
  std::uint64_t gseq = 0;
  // A known envelope id adds no entry and announces nothing, and the content of the repeat is not
  // compared with what was stored.
  if (auto seen = g.by_envelope.find(p.envelope_id()); seen != g.by_envelope.end()) {
    gseq = seen->second;
  } else {
    v1::GroupLogEntry e;
    // Positions have no gaps and start at 1, so that the entry with gseq n sits at log[n - 1]; the
    // fetch, the counters and the answer below index by that. The number has to be taken before
    // the push, which moves the head.
    e.set_gseq(g.head() + 1);
    e.set_server_time_ms(now_ms());
    e.set_sender_user_id(link.address->user_id);
    e.set_sender_device_id(link.address->device_id);
    e.set_kind(p.kind());
    e.set_thread_tag(p.thread_tag());
    e.set_epoch(p.epoch());
    e.set_ciphertext(p.ciphertext());
    e.set_envelope_id(p.envelope_id());
    g.log.push_back(std::move(e));
    gseq = g.head();
    // The entry in the log has no reaction tag set, so the tag is kept beside it under the same
    // gseq, where on_group_counters looks it up.
    if (p.kind() == v1::ReactionTag) g.reaction_tags[gseq] = p.reaction_tag();
    g.by_envelope.emplace(p.envelope_id(), gseq);
    // The posting device is left out because its answer already holds the position; the user's
    // other devices are told.
    announce_head(p.group_id(), g.members, &*link.address);
  }
  v1::ServerFrame out = reply(rid);
  auto* a = out.mutable_group_accepted();
  a->set_envelope_id(p.envelope_id());
  a->set_gseq(gseq);
  // Read from the log and not from the clock, so a repeat gets the time of the first post.
  a->set_server_time_ms(g.log[gseq - 1].server_time_ms());
  answer(link, link_id, body, std::move(out));
}

// A join by the group's link: whoever shows the token whose hash the group registered is
// logged as a join request, with the proof for the admins' devices to check; only their
// adding the user makes a member.
void Hub::on_group_join(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kGroupJoin;
  const std::uint64_t rid = frame.request_id();
  const v1::GroupJoin& j = frame.group_join();
  auto it = groups_.find(j.group_id());
  if (it == groups_.end()) {
    error(link, link_id, body, rid, v1::Error::NotFound, "no such group");
    return;
  }
  ServiceGroup& g = it->second;
  const auto digest = crypto::sha256(crypto::bytes_of(j.token()));
  // An empty hash means no link is open: none was ever set, or a group_join_token without open
  // cleared it. The digest is compared as raw bytes, so the registered hash must be raw too, not
  // hex.
  if (g.join_token_hash.empty() ||
      g.join_token_hash !=
          std::string(reinterpret_cast<const char*>(digest.data()), digest.size())) {
    error(link, link_id, body, rid, v1::Error::NotFound, "no such link");
    return;
  }
  const std::string& me = link.address->user_id;
  // Checked only after the token, so a banned user without the right link learns just that there
  // is no such link.
  if (g.banned.contains(me)) {
    error(link, link_id, body, rid, v1::Error::Blocked, "banned");
    return;
  }
  // A member using the link gets the plain success and the current head, and nothing is logged.
  if (!g.members.contains(me)) {
    v1::GroupLogEntry e;
    e.set_gseq(g.head() + 1);
    e.set_server_time_ms(now_ms());
    e.set_sender_user_id(me);
    e.set_sender_device_id(link.address->device_id);
    e.set_kind(v1::Join);
    e.set_ciphertext(j.proof());
    g.log.push_back(std::move(e));
    // No device is left out: the one asking is not among the members yet, so it gets no
    // announcement anyway.
    announce_head(j.group_id(), g.members, nullptr);
  }
  v1::ServerFrame out = reply(rid);
  out.mutable_group_control_ok()->set_head(g.head());
  answer(link, link_id, body, std::move(out));
}

void Hub::on_group_log_fetch(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kGroupLogFetch;
  const std::uint64_t rid = frame.request_id();
  const v1::GroupLogFetch& f = frame.group_log_fetch();
  auto it = groups_.find(f.group_id());
  if (it == groups_.end() || !it->second.members.contains(link.address->user_id)) {
    error(link, link_id, body, rid, v1::Error::NotFound, "no such group");
    return;
  }
  const ServiceGroup& g = it->second;
  // A limit of 0 asks for the service's own, and a larger one is cut down to it.
  const std::uint32_t limit = f.limit() == 0 ? kGroupLogLimit : std::min(f.limit(), kGroupLogLimit);
  v1::ServerFrame out = reply(rid);
  auto* b = out.mutable_group_batch();
  b->set_group_id(f.group_id());
  // after_gseq is also the index of the first entry wanted, as gseq n + 1 sits at log[n]. With
  // head 5, after 2 and limit 2, log[2] and log[3] go out (gseq 3 and 4), next becomes 4 and
  // complete is false. A position past the head is pulled back to it and gives an empty, complete
  // batch.
  std::uint64_t next = std::min(f.after_gseq(), g.head());
  while (next < g.head() && static_cast<std::uint32_t>(b->entries_size()) < limit)
    *b->add_entries() = g.log[next++];
  b->set_next_after_gseq(next);
  b->set_complete(next >= g.head());
  answer(link, link_id, body, std::move(out));
}

// Takes two things in one request: sender keys, which any member may upload for itself, and the
// wraps and bundle of an epoch. All checks come before the first write, so a refused upload
// changes nothing.
void Hub::on_group_keys_upload(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kGroupKeysUpload;
  const std::uint64_t rid = frame.request_id();
  const v1::GroupKeysUpload& u = frame.group_keys_upload();
  auto it = groups_.find(u.group_id());
  const std::string& me = link.address->user_id;
  if (it == groups_.end() || !it->second.members.contains(me)) {
    error(link, link_id, body, rid, v1::Error::NotFound, "no such group");
    return;
  }
  ServiceGroup& g = it->second;
  // Members announce their own sessions; only controllers hand out member keys.
  if ((u.wraps_size() > 0 || !u.epoch_bundle().empty()) && !g.controllers.contains(me)) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "only controllers upload wraps");
    return;
  }
  // All keys are checked before the next loop stores any, so one bad key keeps the good ones out
  // as well. An empty uploader is allowed, since it is filled in below.
  for (const auto& k : u.sender_keys()) {
    if (k.session_id().empty() || (!k.uploader_user_id().empty() && k.uploader_user_id() != me)) {
      error(link, link_id, body, rid, v1::Error::BadRequest, "a sender key names its uploader");
      return;
    }
  }
  // The uploader is the session's user, whatever the upload left empty.
  for (auto k : u.sender_keys()) {
    k.set_uploader_user_id(me);
    // Keys are held by session id, so an upload with an id already held replaces that key.
    g.sender_keys[k.session_id()] = std::move(k);
  }
  if (u.wraps_size() > 0 || !u.epoch_bundle().empty()) {
    // An epoch may arrive in several uploads, which are merged here: the first creates the entry,
    // and a later one with wraps alone leaves the bundle in place.
    v1::GroupKeysUpload& held = g.epochs[u.epoch()];
    held.set_group_id(u.group_id());
    held.set_epoch(u.epoch());
    if (!u.epoch_bundle().empty()) held.set_epoch_bundle(u.epoch_bundle());
    // One wrap is held per blinded id: a repeat replaces the earlier wrap in its place, a new id
    // is appended. The fetch relies on there being a single match.
    for (const auto& w : u.wraps()) {
      auto slot = std::find_if(
          held.mutable_wraps()->begin(), held.mutable_wraps()->end(),
          [&](const v1::GroupKeyWrap& x) { return x.blinded_user_id() == w.blinded_user_id(); });
      if (slot != held.mutable_wraps()->end())
        *slot = w;
      else
        *held.add_wraps() = w;
    }
  }
  v1::ServerFrame out = reply(rid);
  out.mutable_group_control_ok()->set_head(g.head());
  answer(link, link_id, body, std::move(out));
}

void Hub::on_group_keys_fetch(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const int body = v1::ClientFrame::kGroupKeysFetch;
  const std::uint64_t rid = frame.request_id();
  const v1::GroupKeysFetch& f = frame.group_keys_fetch();
  auto it = groups_.find(f.group_id());
  if (it == groups_.end() || !it->second.members.contains(link.address->user_id)) {
    error(link, link_id, body, rid, v1::Error::NotFound, "no such group");
    return;
  }
  const ServiceGroup& g = it->second;
  v1::ServerFrame out = reply(rid);
  auto* keys = out.mutable_group_keys();
  keys->set_group_id(f.group_id());
  keys->set_epoch(f.epoch());
  // Records whether something asked for was found. The bundle alone only counts when nothing else
  // was asked: a fetch with a blinded id that has no wrap in the epoch, and with no known session,
  // ends in NotFound although the bundle was already put into the answer.
  bool any = false;
  if (auto e = g.epochs.find(f.epoch()); e != g.epochs.end()) {
    keys->set_epoch_bundle(e->second.epoch_bundle());
    // A fetch first asks for the bundle alone: its ephemeral key is what the member's
    // blinded id is derived from.
    if (f.blinded_user_id().empty() && f.session_ids().empty()) any = true;
    for (const auto& w : e->second.wraps())
      if (w.blinded_user_id() == f.blinded_user_id()) {
        keys->set_wrap(w.wrap());
        any = true;
      }
  }
  // Sessions without a key are left out silently; a client has to compare what it gets with what
  // it asked for.
  for (const auto& sid : f.session_ids())
    if (auto k = g.sender_keys.find(sid); k != g.sender_keys.end()) {
      *keys->add_sender_keys() = k->second;
      any = true;
    }
  if (!any) {
    error(link, link_id, body, rid, v1::Error::NotFound, "no keys for this member");
    return;
  }
  answer(link, link_id, body, std::move(out));
}

}  // namespace orlind::testsvc
