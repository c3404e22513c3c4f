#include "messenger/pipelines/chat_reads.h"

#include <algorithm>
#include <map>

#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/records/groups/group_texts.h"
#include "profile.pb.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/lower_case.h"
#include "util/utf8.h"

namespace orlind::messenger {

namespace {

using store::StoreError;

constexpr std::size_t kPinPreviewChars = 100;
// A search views what it kept in runs of this many, so the store lock is never held
// for long by one search.
constexpr std::size_t kViewRun = 50;

MessengerError storage(const StoreError& e) {
  return MessengerError::storage(e.message());
}

bool is_group_chat(std::string_view chat) {
  return proto::is_group_chat_id(chat);
}

bool group_typing(Typing& typing, const std::string& chat) {
  auto map = typing.group();
  auto it = map->lower_bound({chat, std::string()});
  return it != map->end() && it->first.first == chat;
}

// The pinned message's preview, or none when the pin names nothing the chat shows.
std::expected<std::optional<ReplyPreview>, StoreError> pinned_preview(store::Store& db,
                                                                      const std::string& chat) {
  auto pin = store::chats(db).pin(chat);
  ORLIND_TRY(pin);
  if (!*pin || (*pin)->message_id.empty()) return std::optional<ReplyPreview>();
  auto m = store::messages(db).find((*pin)->message_id);
  ORLIND_TRY(m);
  if (!*m) return std::optional<ReplyPreview>();
  const auto& msg = **m;
  if (msg.peer != chat || msg.deleted || msg.view_once != 0 || msg.system || msg.call || msg.notice)
    return std::optional<ReplyPreview>();
  ReplyPreview p;
  p.message_id = msg.id;
  p.outgoing = msg.outgoing;
  p.text = std::string(util::cut_chars(msg.text, kPinPreviewChars));
  if (msg.attachment) p.kind = msg.attachment->kind;
  return std::optional<ReplyPreview>(std::move(p));
}

// Group chats: what the group record and the group module say of the chat.
std::expected<void, StoreError> fill_group(store::Store& db, const std::string& own,
                                           const ChatListServices& services, ChatSummary& s) {
  auto& c = s.chat;
  c.is_group = true;
  c.phone.reset();
  c.profile_name.reset();
  c.name.reset();
  if (services.group) {
    auto group = services.group(db, c.peer);
    ORLIND_TRY(group);
    if (*group) {
      c.title = (*group)->name;
      c.avatar = (*group)->avatar.empty() ? std::nullopt : std::optional((*group)->avatar);
      c.custom_avatar_shown = false;
      c.group_count = (*group)->joining ? 0 : (*group)->member_count;
      c.expires_in = (*group)->expires_in_s;
    }
  }
  if (!c.last_outgoing && c.last_sender) {
    auto name = shown_name(db, own, *c.last_sender);
    ORLIND_TRY(name);
    c.last_sender_name = std::move(*name);
  }
  if (c.last_group_event) {
    auto view = group_event_view(db, own, *c.last_group_event);
    ORLIND_TRY(view);
    s.last_event = std::move(*view);
  }
  return {};
}

std::expected<std::vector<ChatMessage>, StoreError> view_all(
    store::Store& db, Shared& shared, std::vector<store::StoredMessage> rows) {
  const std::string& own = shared.config().user_id;
  inbound::StoreNeighbours groups(own, shared.transfer_progress());
  std::vector<ChatMessage> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    auto v = view(db, own, std::move(row), groups);
    ORLIND_TRY(v);
    out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace

std::uint32_t clamp_page_limit(std::uint32_t limit) {
  return std::clamp<std::uint32_t>(limit, 1, kPageMax);
}

std::expected<std::optional<std::string>, StoreError> shown_name(store::Store& db,
                                                                 std::string_view own_user,
                                                                 std::string_view user) {
  return groups::name_of(db, own_user, user);
}

std::expected<std::optional<GroupEventView>, StoreError> group_event_view(
    store::Store& db, std::string_view own_user, const store::StoredGroupEvent& event) {
  return groups::event_view(db, own_user, event);
}

namespace {

// What the list shows of `chats` beyond their rows: the groups, the bots, the notices, the
// pinned messages and who types.
std::expected<std::vector<ChatSummary>, MessengerError> filled(
    Shared& shared, const ChatListServices& services, std::vector<store::StoredChat> chats) {
  const std::string& own = shared.config().user_id;
  std::vector<ChatSummary> out;
  if (chats.empty()) return out;
  std::vector<KnownBot> bots;
  {
    auto db = shared.db();
    if (services.known_bots) {
      auto known = services.known_bots(*db);
      ORLIND_TRY_MAP(storage, known);
      bots = std::move(*known);
    }
  }
  out.reserve(chats.size());
  for (auto& c : chats) {
    ChatSummary s;
    s.chat = std::move(c);
    out.push_back(std::move(s));
  }

  {
    auto db = shared.db();
    // Every chat's further reads share one snapshot, not one transaction each.
    auto done = db->read_snapshot([&](store::Store& st) -> std::expected<void, StoreError> {
      for (auto& s : out) {
        if (is_group_chat(s.chat.peer))
          if (auto r = fill_group(st, own, services, s); !r) return r;
        if (s.chat.last_group_event)
          s.last_event_kind = group_event_kind(s.chat.last_group_event->kind);
      }
      for (auto& s : out) {
        if (s.chat.last_notice) {
          auto v = notice_view(st, own, *s.chat.last_notice);
          ORLIND_TRY(v);
          s.last_notice = std::move(*v);
        }
        auto pin = pinned_preview(st, s.chat.peer);
        ORLIND_TRY(pin);
        s.pinned_message = std::move(*pin);
      }
      return {};
    });
    ORLIND_TRY_MAP(storage, done);
  }

  {
    std::optional<Guarded<Typing::In>> typing;
    if (services.typing) typing.emplace(services.typing->in());
    for (auto& s : out) {
      auto& c = s.chat;
      c.typing = typing && ((*typing)->contains(c.peer) ||
                            (c.is_group && group_typing(*services.typing, c.peer)));
      for (const auto& bot : bots) {
        if (bot.user_id != c.peer) continue;
        c.is_bot = true;
        if (!c.title) c.title = bot.name;
        break;
      }
    }
  }
  return out;
}

// The list's entries, every chat or only `only`.
std::expected<std::vector<ChatSummary>, MessengerError> summaries(
    Shared& shared, const ChatListServices& services, std::optional<std::string_view> only) {
  std::vector<store::StoredChat> chats;
  {
    auto db = shared.db();
    if (only) {
      auto one = store::chats(*db).listed(*only);
      ORLIND_TRY_MAP(storage, one);
      if (*one) chats.push_back(std::move(**one));
    } else {
      auto every = store::chats(*db).all();
      ORLIND_TRY_MAP(storage, every);
      chats = std::move(*every);
    }
  }
  return filled(shared, services, std::move(chats));
}

}  // namespace

std::expected<std::vector<ChatSummary>, MessengerError> list_chats(
    Shared& shared, const ChatListServices& services) {
  return summaries(shared, services, std::nullopt);
}

std::expected<std::optional<ChatSummary>, MessengerError> listed_chat(
    Shared& shared, std::string_view chat_id, const ChatListServices& services) {
  auto one = summaries(shared, services, chat_id);
  ORLIND_TRY(std::move(one));
  if (one->empty()) return std::optional<ChatSummary>();
  return std::optional<ChatSummary>(std::move(one->front()));
}

std::expected<ChatListStart, MessengerError> first_chats(Shared& shared, std::uint32_t limit,
                                                         const ChatListServices& services) {
  const std::string& own = shared.config().user_id;
  std::vector<store::StoredChat> chats;
  ChatListStart out;
  {
    auto db = shared.db();
    auto start = store::chats(*db).first(std::min(limit, kFirstChatsMax));
    ORLIND_TRY_MAP(storage, start);
    out.archived = start->archived;
    chats = std::move(start->chats);
    // The own chat stands above the list wherever it is in it.
    const bool has_own = std::any_of(chats.begin(), chats.end(),
                                     [&](const store::StoredChat& c) { return c.peer == own; });
    if (!has_own && !own.empty()) {
      auto mine = store::chats(*db).listed(own);
      ORLIND_TRY_MAP(storage, mine);
      if (*mine) chats.push_back(std::move(**mine));
    }
  }
  auto shown = filled(shared, services, std::move(chats));
  ORLIND_TRY(std::move(shown));
  out.chats = std::move(*shown);
  return out;
}

std::expected<std::vector<ChatMessage>, MessengerError> list_messages(
    Shared& shared, std::string_view chat_id, std::optional<std::string_view> before_id,
    std::uint32_t limit) {
  limit = clamp_page_limit(limit);
  auto db = shared.db();
  auto page = store::messages(*db).page(chat_id, store::SubFilter::main_only(), before_id, limit);
  ORLIND_TRY_MAP(storage, page);
  auto views = view_all(*db, shared, std::move(*page));
  ORLIND_TRY_MAP(storage, views);
  return std::move(*views);
}

std::expected<std::vector<ChatMessage>, MessengerError> conference_cards(
    Shared& shared, const std::vector<std::string>& chat_ids, std::uint32_t recent,
    const std::vector<std::string>& known) {
  recent = clamp_page_limit(recent);
  std::map<std::string, std::vector<store::StoredMessage>, std::less<>> named;
  {
    auto db = shared.db();
    auto found = store::messages(*db).named_meetings(known);
    ORLIND_TRY_MAP(storage, found);
    for (auto& m : *found) named[m.peer].push_back(std::move(m));
  }
  std::vector<ChatMessage> out;
  for (const std::string& chat : chat_ids) {
    if (!is_group_chat(chat)) continue;
    // One chat at a time under the lock, so a long list never holds it for long.
    auto db = shared.db();
    auto found = store::messages(*db).meetings(chat, recent);
    ORLIND_TRY_MAP(storage, found);
    if (auto more = named.find(chat); more != named.end()) {
      for (auto& m : more->second) {
        const bool listed =
            std::any_of(found->begin(), found->end(),
                        [&](const store::StoredMessage& f) { return f.id == m.id; });
        if (!listed) found->push_back(std::move(m));
      }
      named.erase(more);
      std::sort(found->begin(), found->end(), [](const auto& a, const auto& b) {
        return a.sent_at != b.sent_at ? a.sent_at > b.sent_at : a.id > b.id;
      });
    }
    std::erase_if(*found, [](const store::StoredMessage& m) { return !m.meeting->conference; });
    auto views = view_all(*db, shared, std::move(*found));
    ORLIND_TRY_MAP(storage, views);
    for (auto& v : *views) out.push_back(std::move(v));
  }
  return out;
}

std::expected<std::vector<ChatMessage>, MessengerError> search_messages(
    Shared& shared, std::string_view query, std::optional<std::string_view> chat_id,
    std::uint32_t limit) {
  const std::string wanted = util::lower_case(util::trim_white_space(query));
  if (wanted.empty()) return std::vector<ChatMessage>();
  limit = clamp_page_limit(limit);

  std::vector<store::StoredMessage> kept;
  auto keep = [&](store::StoredMessage&& m) -> std::expected<bool, StoreError> {
    if (!m.text.empty() && util::lower_case(m.text).find(wanted) != std::string::npos)
      kept.push_back(std::move(m));
    return kept.size() < limit;
  };
  std::optional<store::Store> reader;
  {
    auto db = shared.db();
    auto opened = db->open_reader();
    // A store without a file of its own (in memory) is searched under the lock instead.
    if (!opened) {
      auto scanned = store::messages(*db).scan(chat_id, keep);
      ORLIND_TRY_MAP(storage, scanned);
    } else {
      reader.emplace(std::move(*opened));
    }
  }
  if (reader) {
    auto scanned = store::messages(*reader).scan(chat_id, keep);
    ORLIND_TRY_MAP(storage, scanned);
    reader.reset();
  }

  std::vector<ChatMessage> out;
  out.reserve(kept.size());
  for (std::size_t at = 0; at < kept.size(); at += kViewRun) {
    const std::size_t end = std::min(kept.size(), at + kViewRun);
    std::vector<store::StoredMessage> run(std::make_move_iterator(kept.begin() + at),
                                          std::make_move_iterator(kept.begin() + end));
    auto db = shared.db();
    auto views = view_all(*db, shared, std::move(run));
    ORLIND_TRY_MAP(storage, views);
    for (auto& v : *views) out.push_back(std::move(v));
  }
  return out;
}

}  // namespace orlind::messenger
