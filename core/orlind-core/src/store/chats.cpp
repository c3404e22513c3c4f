// ChatTable: the chat list, settings, flags and pins.

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "labels/labels.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

constexpr std::string_view peer_ad = labels::ad_chats_peer;
constexpr std::string_view pin_ad = labels::ad_chats_pin;
constexpr std::uint32_t thread_preview_window = 200;

std::uint32_t clamp_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Tags are keyed hashes: any eight of their bytes hash them well.
struct TagHash {
  std::size_t operator()(const Tag& tag) const {
    std::uint64_t h = 0;
    std::memcpy(&h, tag.data(), sizeof h);
    return static_cast<std::size_t>(h);
  }
};

struct ChatListRow {
  std::string peer;
  std::int64_t unread = 0;
  bool muted = false, pinned = false, archived = false;
  std::int64_t expires_in = 0;
  bool secure = false;
  MessageRow preview;
  ContactRow contact;
};

}  // namespace

std::expected<Tag, StoreError> ChatTable::ensure(std::string_view peer) {
  // Readers open the peer as text and fail the whole chat list on one that
  // is not, so such a row is never written.
  if (!util::is_valid_utf8(peer)) return std::unexpected(StoreError::corrupt("chat"));
  const Tag tag = c_.keys.tag(peer);
  // Nearly every call finds the chat there: looking it up costs less than sealing the peer
  // (a fresh nonce and a cipher pass) only for the insert to be ignored.
  {
    auto known = c_.db.cached("SELECT 1 FROM chats WHERE tag = ?1");
    ORLIND_TRY(known);
    known->bind_blob(1, tag);
    auto has = known->step();
    ORLIND_TRY(has);
    if (*has) return tag;
  }
  auto stmt = c_.db.cached("INSERT OR IGNORE INTO chats (tag, peer, unread) VALUES (?1, ?2, 0)");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, tag).bind_blob(2, c_.keys.seal(peer_ad, peer));
  ORLIND_TRY(stmt->run());
  return tag;
}

std::expected<std::vector<StoredChat>, StoreError> ChatTable::all() {
  // The list and every chat's further reads share one snapshot.
  return c_.reading([&] { return chat_list(std::nullopt); });
}

std::expected<std::optional<StoredChat>, StoreError> ChatTable::listed(std::string_view peer) {
  auto one = c_.reading([&] { return chat_list(c_.keys.tag(peer)); });
  ORLIND_TRY(one);
  if (one->empty()) return std::optional<StoredChat>();
  return std::optional<StoredChat>(std::move(one->front()));
}

std::expected<Store::ChatListStart, StoreError> ChatTable::first(std::uint32_t limit) {
  return c_.reading([&]() -> std::expected<ChatListStart, StoreError> {
    // The chats in the order of their newest message, pinned first, as small rows: the
    // whole rows are read and opened only for the chats that make the start. The time of each
    // chat's newest message is read from the chat index alone; only chats whose newest messages
    // share their time (and pinning) have those messages read, for their ids, which order them.
    auto order = c_.db.cached(
        "SELECT tag, pinned, archived, at FROM (SELECT c.tag AS tag, c.pinned AS pinned, "
        "c.archived AS archived, (SELECT max(sent_at) FROM messages WHERE tag = c.tag) AS at "
        "FROM chats c) WHERE at IS NOT NULL ORDER BY pinned DESC, at DESC");
    ORLIND_TRY(order);
    struct Candidate {
      std::optional<Tag> tag;  // none when the stored tag is not one: a fault once it is reached
      bool pinned = false;
      std::int64_t sent_at = 0;
      std::string newest_id;  // read only where it breaks a tie
    };
    std::vector<Candidate> candidates;
    ChatListStart out;
    for (;;) {
      auto has = order->step();
      ORLIND_TRY(has);
      if (!*has) break;
      auto archived = order->boolean(2);
      ORLIND_TRY(archived);
      if (*archived) {
        ++out.archived;
        continue;
      }
      if (limit == 0) continue;
      auto pinned = order->boolean(1);
      ORLIND_TRY(pinned);
      auto sent_at = order->int64(3);
      ORLIND_TRY(sent_at);
      auto tag = order->blob(0);
      ORLIND_TRY(tag);
      Candidate c;
      c.pinned = *pinned;
      c.sent_at = *sent_at;
      if (tag->size() == Tag().size()) {
        c.tag.emplace();
        std::copy(tag->begin(), tag->end(), c.tag->begin());
      }
      candidates.push_back(std::move(c));
    }

    struct Kept {
      bool pinned = false;
      std::int64_t at = 0;
      std::size_t place = 0;  // among the candidates, which follow all()'s own order
      StoredChat chat;
    };
    const auto before = [](const Kept& a, const Kept& b) {
      if (a.pinned != b.pinned) return a.pinned;
      if (a.at != b.at) return a.at > b.at;
      return a.place < b.place;
    };
    std::vector<Kept> kept;
    // A chat shows its newest message outside threads, which is never newer than its newest
    // message: once a candidate's newest message does not beat the last chat kept, no later
    // one can.
    const auto full = [&](const Candidate& c) {
      if (kept.size() < limit) return false;
      const Kept& last = kept[limit - 1];
      return (last.pinned && !c.pinned) || (last.pinned == c.pinned && c.sent_at <= last.at);
    };
    for (std::size_t first = 0; first < candidates.size();) {
      std::size_t end = first + 1;
      while (end < candidates.size() && candidates[end].pinned == candidates[first].pinned &&
             candidates[end].sent_at == candidates[first].sent_at)
        ++end;
      if (full(candidates[first])) break;
      if (end - first > 1) {
        // Newest messages of one time: the higher id comes first, as the whole list has them.
        for (std::size_t i = first; i < end; ++i) {
          if (!candidates[i].tag) return std::unexpected(StoreError::corrupt("chat"));
          auto newest = c_.db.cached(
              "SELECT id FROM messages WHERE tag = ?1 AND sent_at = ?2 ORDER BY id DESC LIMIT 1");
          ORLIND_TRY(newest);
          newest->bind_blob(1, *candidates[i].tag);
          newest->bind(2, candidates[i].sent_at);
          auto has = newest->step();
          ORLIND_TRY(has);
          if (!*has) continue;
          auto id = newest->text(0);
          ORLIND_TRY(id);
          candidates[i].newest_id = std::move(*id);
        }
        std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(first),
                  candidates.begin() + static_cast<std::ptrdiff_t>(end),
                  [](const Candidate& x, const Candidate& y) { return x.newest_id > y.newest_id; });
      }
      for (std::size_t place = first; place < end; ++place) {
        const Candidate& c = candidates[place];
        if (full(c)) break;
        if (!c.tag) return std::unexpected(StoreError::corrupt("chat"));
        auto row = chat_list(*c.tag);
        ORLIND_TRY(row);
        if (row->empty()) continue;
        Kept k{.pinned = c.pinned,
               .at = row->front().last_at_ms.value_or(0),
               .place = place,
               .chat = std::move(row->front())};
        kept.insert(std::upper_bound(kept.begin(), kept.end(), k, before), std::move(k));
        if (kept.size() > limit) kept.pop_back();
      }
      first = end;
    }
    out.chats.reserve(kept.size());
    for (Kept& k : kept) out.chats.push_back(std::move(k.chat));
    return out;
  });
}

std::expected<std::vector<StoredChat>, StoreError> ChatTable::chat_list(std::optional<Tag> only) {
  // Each chat's newest message is found in the chat index alone, by its time. A sort by id as
  // well would need a temporary tree for every chat (a third of the list's time), so the
  // time of the message before it is read too: only where the two times are the same are the
  // messages of that time read again for the highest id.
  static const std::string every_sql =
      "SELECT c.tag, c.peer, c.unread, c.muted, c.pinned, c.archived, c.expires_in, c.secure, "
      "m.id, m.outgoing, m.sent_at, m.status, m.body, m.edited_at, m.deleted, m.expires_in, "
      "m.expire_at, m.view_once, "
      "(SELECT sent_at FROM messages WHERE tag = c.tag ORDER BY sent_at DESC LIMIT 1 OFFSET 1) "
      "FROM chats c "
      "JOIN messages m ON m.rowid = (SELECT rowid FROM messages WHERE tag = c.tag "
      "ORDER BY sent_at DESC LIMIT 1)";
  static const std::string one_sql = every_sql + " WHERE c.tag = ?1";
  static const std::string tied_sql = "SELECT " + std::string(MESSAGE_COLUMNS) +
                                      " FROM messages WHERE tag = ?1 AND sent_at = ?2 "
                                      "ORDER BY id DESC LIMIT 1";
  constexpr int message_at = 8, second_at = 18;
  auto stmt = c_.db.cached(only ? one_sql : every_sql);
  ORLIND_TRY(stmt);
  if (only) stmt->bind_blob(1, *only);

  // The per-chat work below runs further statements on this connection, so the whole list is
  // read first. Each preview's body is looked up among those the last list opened while its
  // row is current, so a body seen before is never copied out of it.
  std::vector<ChatListRow> rows;
  // Each row's chat tag, for its contact: none where the stored one is not a tag (no contact
  // row has such a tag either).
  std::vector<std::optional<Tag>> tags;
  std::int64_t contact_count = 0;
  if (!only) {
    // Rows are large: room for all of them is made once instead of moving them as it grows.
    auto count =
        c_.db.cached("SELECT (SELECT count(*) FROM chats), (SELECT count(*) FROM contacts)");
    ORLIND_TRY(count);
    auto has = count->step();
    ORLIND_TRY(has);
    auto n = *has ? count->int64(0) : std::expected<std::int64_t, StoreError>(0);
    ORLIND_TRY(n);
    auto contacts = *has ? count->int64(1) : std::expected<std::int64_t, StoreError>(0);
    ORLIND_TRY(contacts);
    contact_count = *contacts;
    rows.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(*n, 0, 1 << 20)));
    tags.reserve(rows.capacity());
  }
  // One chat's read opens its few cells afresh and leaves the whole list's memos as they are.
  if (!only) {
    c_.listed_cells.begin(rows.capacity() * 2);
    c_.listed_previews.begin(rows.capacity());
  }
  const StoreCore::OpenedCells memo = only ? nullptr : &c_.listed_cells;
  // What each row shows of its preview's body: the entry of `c_.listed_previews` with this
  // place, or `one_shown` for one chat's read.
  std::vector<std::uint32_t> shown_of;
  shown_of.reserve(rows.capacity());
  StoreCore::ListedPreview one_shown;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) break;
    ChatListRow& r = rows.emplace_back();
    auto tag = stmt->blob_view(0);
    ORLIND_TRY(tag);
    std::optional<Tag>& row_tag = tags.emplace_back();
    if (tag->size() == Tag().size()) std::copy(tag->begin(), tag->end(), row_tag.emplace().begin());
    auto sealed_peer = stmt->blob_view(1);
    ORLIND_TRY(sealed_peer);
    auto peer = c_.open_text_cell(peer_ad, {}, *sealed_peer, "chat", memo);
    ORLIND_TRY(peer);
    auto unread = stmt->int64(2);
    ORLIND_TRY(unread);
    auto muted = stmt->boolean(3);
    ORLIND_TRY(muted);
    auto pinned = stmt->boolean(4);
    ORLIND_TRY(pinned);
    auto archived = stmt->boolean(5);
    ORLIND_TRY(archived);
    auto expires_in = stmt->int64(6);
    ORLIND_TRY(expires_in);
    auto secure = stmt->boolean(7);
    ORLIND_TRY(secure);
    auto newest_at = stmt->int64(message_at + 2);
    ORLIND_TRY(newest_at);
    auto second = stmt->opt_int64(second_at);
    ORLIND_TRY(second);
    // Newest messages that share their time: the one with the highest id is the preview.
    std::optional<sql::Statement> tied;
    if (*second == *newest_at) {
      auto again = c_.db.cached(tied_sql);
      ORLIND_TRY(again);
      again->bind_blob(1, *tag).bind(2, *newest_at);
      auto found = again->step();
      ORLIND_TRY(found);
      if (!*found) return std::unexpected(StoreError::corrupt("chat"));
      tied.emplace(std::move(*again));
    }
    auto preview = tied ? message_cells(*tied, 0) : message_cells(*stmt, message_at);
    ORLIND_TRY(preview);
    r.contact.peer = *peer;
    if (only) {
      auto opened = c_.open_body(preview->row.id, preview->body);
      ORLIND_TRY(opened);
      one_shown = StoreCore::ListedPreview::of(std::move(*opened));
    } else {
      const std::string_view memo_key = c_.body_memo_key(preview->row.id, preview->body);
      shown_of.push_back(static_cast<std::uint32_t>(c_.listed_previews.size()));
      if (!c_.listed_previews.take(memo_key)) {
        auto opened = c_.open_body(preview->row.id, preview->body);
        ORLIND_TRY(opened);
        c_.listed_previews.put(memo_key, StoreCore::ListedPreview::of(std::move(*opened)));
      }
    }
    r.peer = std::move(*peer);
    r.unread = *unread;
    r.muted = *muted;
    r.pinned = *pinned;
    r.archived = *archived;
    r.expires_in = *expires_in;
    r.secure = *secure;
    r.preview = std::move(preview->row);
  }

  // The chats' contact rows. Looked up chat by chat, each costs two searches (the tag's index,
  // then the row); one pass over the contacts costs less wherever they are not many more than
  // the chats. The cells are opened in the same order from one list to the next.
  static const std::string contact_sql =
      "SELECT tag, " + std::string(CONTACT_COLUMNS) + " FROM contacts";
  static const std::string contact_of_sql = contact_sql + " WHERE tag = ?1";
  const auto take_contact = [&](const sql::Statement& s,
                                std::size_t row) -> std::expected<void, StoreError> {
    auto contact = c_.open_contact(s, 1, rows[row].peer, memo);
    ORLIND_TRY(contact);
    rows[row].contact = std::move(*contact);
    return {};
  };
  const bool scan = !only && contact_count <= 2 * static_cast<std::int64_t>(rows.size()) + 64;
  if (scan && !rows.empty()) {
    std::unordered_map<Tag, std::uint32_t, TagHash> row_of;
    row_of.reserve(tags.size());
    for (std::uint32_t i = 0; i < tags.size(); ++i)
      if (tags[i]) row_of.emplace(*tags[i], i);
    auto all = c_.db.cached(contact_sql);
    ORLIND_TRY(all);
    for (;;) {
      auto has = all->step();
      ORLIND_TRY(has);
      if (!*has) break;
      // A row whose tag is no blob is no chat's, as the tags' comparison would find.
      if (all->is_null(0)) continue;
      auto tag = all->blob_view(0);
      if (!tag || tag->size() != Tag().size()) continue;
      Tag key;
      std::copy(tag->begin(), tag->end(), key.begin());
      const auto it = row_of.find(key);
      if (it == row_of.end()) continue;
      ORLIND_TRY(take_contact(*all, it->second));
    }
  } else {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!tags[i]) continue;
      auto one = c_.db.cached(contact_of_sql);
      ORLIND_TRY(one);
      one->bind_blob(1, *tags[i]);
      auto has = one->step();
      ORLIND_TRY(has);
      if (*has) {
        ORLIND_TRY(take_contact(*one, i));
      }
    }
  }
  if (!only) c_.listed_cells.finish();

  // Newest first, as "ORDER BY sent_at DESC, id DESC" would give: sorting here spares
  // SQLite a sorter holding every whole row. Ids are unique, and std::string compares
  // bytes as SQLite's BINARY collation does, so the order is the same. The rows stay where
  // they are; only their places are sorted.
  std::vector<std::uint32_t> order(rows.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const MessageRow& a = rows[x].preview;
    const MessageRow& b = rows[y].preview;
    if (a.sent_at != b.sent_at) return a.sent_at > b.sent_at;
    return a.id > b.id;
  });

  std::vector<StoredChat> out(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    ChatListRow& r = rows[order[i]];
    const StoreCore::ListedPreview* shown =
        only ? &one_shown : &c_.listed_previews.at(shown_of[order[i]]);
    // The row's own columns, and what is shown of the body; a thread reply gives way to
    // the chat's newest message outside threads.
    std::int64_t sent_at = r.preview.sent_at;
    bool outgoing = r.preview.outgoing;
    MessageStatus status = message_status(r.preview.status);
    bool deleted = r.preview.deleted;
    std::int64_t view_once = r.preview.view_once;
    StoreCore::ListedPreview main_shown;
    if (shown->thread_root) {
      auto recent =
          MessageTable(c_).page(r.peer, SubFilter::any(), std::nullopt, thread_preview_window);
      ORLIND_TRY(recent);
      auto main = std::find_if(recent->begin(), recent->end(),
                               [](const StoredMessage& m) { return !m.thread_root; });
      if (main != recent->end()) {
        sent_at = main->sent_at;
        outgoing = main->outgoing;
        status = main->status;
        deleted = main->deleted;
        view_once = main->view_once;
        main_shown = StoreCore::ListedPreview::of(std::move(static_cast<Body&>(*main)));
        shown = &main_shown;
      }
    }
    ContactRow& contact = r.contact;

    StoredChat& chat = out[i];
    chat.peer = std::move(r.peer);
    chat.unread = clamp_u32(r.unread);
    chat.muted = r.muted;
    chat.pinned = r.pinned;
    chat.archived = r.archived;
    chat.expires_in = clamp_u32(r.expires_in);
    chat.secure = r.secure;

    chat.title = contact.name      ? contact.name
                 : contact.ab_name ? contact.ab_name
                                   : contact.profile_name;
    chat.custom_avatar_shown = !contact.avatar && contact.my_avatar;
    chat.avatar = contact.avatar ? std::move(contact.avatar) : std::move(contact.my_avatar);
    chat.phone = std::move(contact.phone);
    chat.name = std::move(contact.name);
    chat.profile_name = std::move(contact.profile_name);
    chat.link_speed = contact.link_speed;
    if (contact.bot_seen > 0) chat.bot_seen = contact.bot_seen;

    chat.last_at_ms = sent_at;
    if (view_once <= 0) chat.last_text = shown->text;  // a stored negative reads as none
    chat.last_outgoing = outgoing;
    chat.last_status = outgoing ? status_code(status) : no_value;
    chat.last_kind = shown->attachment_kind && !deleted ? *shown->attachment_kind : no_value;
    if (!outgoing) chat.last_sender = shown->sender;
    chat.last_group_event = shown->system;
    chat.last_call = shown->call;
    chat.last_notice = shown->notice;
    chat.last_unsupported = shown->unsupported && !deleted;
  }
  if (!only) c_.listed_previews.finish();
  return out;
}

StoreCore::ListedPreview StoreCore::ListedPreview::of(Body&& body) {
  StoreCore::ListedPreview p;
  p.text = std::move(body.text);
  if (body.attachment) p.attachment_kind = static_cast<std::uint8_t>(body.attachment->kind);
  p.sender = std::move(body.sender);
  p.system = std::move(body.system);
  p.call = std::move(body.call);
  p.notice = std::move(body.notice);
  p.unsupported = body.unsupported.has_value();
  p.thread_root = body.thread_root.has_value();
  return p;
}

std::expected<ChatSettings, StoreError> ChatTable::settings(std::string_view peer) {
  ChatSettings out;
  out.peer = std::string(peer);
  auto stmt = c_.db.prepare(
      "SELECT expires_in, expires_version, expires_mine, secure FROM chats WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(peer));
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return out;
  auto expires_in = stmt->int64(0);
  ORLIND_TRY(expires_in);
  auto version = stmt->int64(1);
  ORLIND_TRY(version);
  auto mine = stmt->boolean(2);
  ORLIND_TRY(mine);
  auto secure = stmt->boolean(3);
  ORLIND_TRY(secure);
  out.expires_in = clamp_u32(*expires_in);
  out.expires_version = clamp_u32(*version);
  out.expires_mine = *mine;
  out.secure = *secure;
  return out;
}

std::expected<std::vector<ChatSettings>, StoreError> ChatTable::all_settings() {
  auto stmt = c_.db.prepare(
      "SELECT peer, expires_in, expires_version, expires_mine, secure FROM chats "
      "WHERE expires_version > 0 OR secure = 1");
  ORLIND_TRY(stmt);
  std::vector<ChatSettings> out;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) return out;
    auto sealed = stmt->blob(0);
    ORLIND_TRY(sealed);
    auto peer = c_.keys.open_text(peer_ad, *sealed, "chat");
    ORLIND_TRY(peer);
    auto expires_in = stmt->int64(1);
    ORLIND_TRY(expires_in);
    auto version = stmt->int64(2);
    ORLIND_TRY(version);
    auto mine = stmt->boolean(3);
    ORLIND_TRY(mine);
    auto secure = stmt->boolean(4);
    ORLIND_TRY(secure);
    out.push_back({std::move(*peer), clamp_u32(*expires_in), clamp_u32(*version), *mine, *secure});
  }
}

std::expected<ChatOnArrival, StoreError> ChatTable::on_arrival(std::string_view peer,
                                                               std::int64_t from, std::int64_t to) {
  // One row whether or not the chat has one: a missing chat reads as the defaults.
  auto stmt = c_.db.cached(
      "SELECT c.expires_in, c.expires_version, c.expires_mine, c.secure, c.muted, c.pinned, "
      "c.archived, (SELECT MAX(sent_at) FROM messages WHERE tag = ?1 AND notice = 1 AND "
      "sent_at >= ?2 AND sent_at <= ?3) FROM (SELECT 1) LEFT JOIN chats c ON c.tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(peer)).bind(2, from).bind(3, to);
  auto has = stmt->step();
  ORLIND_TRY(has);
  ChatOnArrival out;
  out.settings.peer = std::string(peer);
  if (!*has) return out;
  auto notice = stmt->opt_int64(7);
  ORLIND_TRY(notice);
  out.newest_notice = *notice;
  auto expires_in = stmt->opt_int64(0);
  ORLIND_TRY(expires_in);
  if (!*expires_in) return out;
  auto version = stmt->int64(1);
  ORLIND_TRY(version);
  out.settings.expires_in = clamp_u32(**expires_in);
  out.settings.expires_version = clamp_u32(*version);
  bool* flags[] = {&out.settings.expires_mine, &out.settings.secure, &out.flags.muted,
                   &out.flags.pinned, &out.flags.archived};
  for (int column = 2; column < 7; ++column) {
    auto value = stmt->boolean(column);
    ORLIND_TRY(value);
    *flags[column - 2] = *value;
  }
  return out;
}

std::expected<ChatFlags, StoreError> ChatTable::flags(std::string_view peer) {
  auto stmt = c_.db.prepare("SELECT muted, pinned, archived FROM chats WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(peer));
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return ChatFlags{};
  auto muted = stmt->boolean(0);
  ORLIND_TRY(muted);
  auto pinned = stmt->boolean(1);
  ORLIND_TRY(pinned);
  auto archived = stmt->boolean(2);
  ORLIND_TRY(archived);
  return ChatFlags{*muted, *pinned, *archived};
}

std::expected<bool, StoreError> ChatTable::set_flags(std::string_view peer,
                                                     std::optional<bool> muted,
                                                     std::optional<bool> pinned,
                                                     std::optional<bool> archived) {
  auto current = flags(peer);
  ORLIND_TRY(current);
  const ChatFlags wanted{muted.value_or(current->muted), pinned.value_or(current->pinned),
                         archived.value_or(current->archived)};
  if (wanted == *current) return false;
  auto tag = ensure(peer);
  ORLIND_TRY(tag);
  auto stmt =
      c_.db.prepare("UPDATE chats SET muted = ?2, pinned = ?3, archived = ?4 WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, *tag)
      .bind(2, std::int64_t{wanted.muted})
      .bind(3, std::int64_t{wanted.pinned})
      .bind(4, std::int64_t{wanted.archived});
  ORLIND_TRY(stmt->run());
  return true;
}

std::expected<void, StoreError> ChatTable::set_timer(std::string_view peer,
                                                     std::uint32_t expires_in,
                                                     std::uint32_t version, bool mine) {
  auto tag = ensure(peer);
  ORLIND_TRY(tag);
  auto stmt = c_.db.prepare(
      "UPDATE chats SET expires_in = ?2, expires_version = ?3, expires_mine = ?4 WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, *tag)
      .bind(2, std::int64_t{expires_in})
      .bind(3, std::int64_t{version})
      .bind(4, std::int64_t{mine});
  return stmt->run();
}

std::expected<bool, StoreError> ChatTable::set_secure(std::string_view peer, bool secure) {
  auto current = settings(peer);
  ORLIND_TRY(current);
  if (current->secure == secure) return false;
  auto tag = ensure(peer);
  ORLIND_TRY(tag);
  auto stmt = c_.db.prepare("UPDATE chats SET secure = ?2 WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, *tag).bind(2, std::int64_t{secure});
  ORLIND_TRY(stmt->run());
  return true;
}

std::expected<std::optional<StoredPin>, StoreError> ChatTable::pin(std::string_view peer) {
  // The chat list reads one pin per chat: the statement stays prepared.
  auto stmt = c_.db.cached("SELECT pin FROM chats WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(peer));
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<StoredPin>();
  auto sealed = stmt->opt_blob(0);
  ORLIND_TRY(sealed);
  if (!*sealed) return std::optional<StoredPin>();
  auto plain = c_.keys.open(pin_ad, **sealed, "pin");
  ORLIND_TRY(plain);
  auto pin = StoredPin::from_json(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!pin) return std::unexpected(StoreError::corrupt("pin"));
  return std::optional<StoredPin>(std::move(*pin));
}

std::expected<void, StoreError> ChatTable::set_pin(std::string_view peer, const StoredPin& pin) {
  auto tag = ensure(peer);
  ORLIND_TRY(tag);
  auto stmt = c_.db.prepare("UPDATE chats SET pin = ?2 WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, *tag).bind_blob(2, c_.keys.seal(pin_ad, pin.to_json()));
  return stmt->run();
}

std::expected<std::vector<std::string>, StoreError> ChatTable::peers() {
  auto stmt = c_.db.prepare("SELECT peer FROM chats");
  ORLIND_TRY(stmt);
  std::vector<std::string> out;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) return out;
    auto sealed = stmt->blob(0);
    ORLIND_TRY(sealed);
    auto peer = c_.keys.open_text(peer_ad, *sealed, "chat");
    ORLIND_TRY(peer);
    out.push_back(std::move(*peer));
  }
}

}  // namespace orlind::store
