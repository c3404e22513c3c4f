/*
 * Turns a group's record into one JSON document and back, and keeps the rules for the few fields
 * that change through methods. Loading runs from the store through from_json and read_field into a
 * fresh V2Record; saving runs through to_json into one store transaction that also takes the
 * queued jobs. Reader and writer share one table of key names whose positions tie a name, its
 * read_field case and its to_json line together. Byte strings travel as unpadded Base64, other
 * strings as plain text. A parse that fails anywhere yields no record, so callers don't see a
 * half-filled one.
 */
#include "messenger/records/groups/v2_record.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "group_state.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::groups_v2 {

namespace {

// The position of a name is part of the stored format: read_field switches on it, to_json indexes
// by it, and from_json's array form has no names at all and goes by position alone. A new field
// therefore goes at the end, with the size raised and a matching case and write added. Inserting
// or reordering would make stored arrays load values into the wrong fields. A size larger than the
// list still compiles and leaves empty names at the end.
constexpr std::array<std::string_view, 33> kKeys = {"group_id",
                                                    "states",
                                                    "pending_states",
                                                    "admin_deltas",
                                                    "member_deltas",
                                                    "pending_deltas",
                                                    "cursor",
                                                    "acked",
                                                    "head",
                                                    "fork",
                                                    "cert",
                                                    "link_reader",
                                                    "pinned_owner",
                                                    "consent_version",
                                                    "consent_answered",
                                                    "left",
                                                    "unwrapped",
                                                    "key_requests",
                                                    "key_asked",
                                                    "announced",
                                                    "wrapped_epoch",
                                                    "wrapped",
                                                    "admitted",
                                                    "switch_version",
                                                    "admin_shared_epoch",
                                                    "admin_shared",
                                                    "rotation_wait",
                                                    "rotated_ms",
                                                    "key_asked_ms",
                                                    "own_reactions",
                                                    "pending_from",
                                                    "barred_keys",
                                                    "barred_posts"};

using json::Reader;
using json::Writer;

bool ok(const auto& r) {
  return r.has_value();
}

// Assigns `out` only once both the JSON string and its Base64 have been accepted, so a failed read
// leaves the field as it was.
bool read_b64(Reader& r, std::string& out) {
  auto s = r.read_string();
  if (!s) return false;
  auto b = from_b64(*s);
  if (!b) return false;
  out = std::move(*b);
  return true;
}

// Runs `each` once per element, and `each` must consume that element from the reader itself. There
// are three outcomes to keep apart: no value from next_element is a parse error, a false value is
// the normal end, and a false from `each` abandons the read midway. An empty array succeeds
// without calling `each`.
template <class F>
bool read_array(Reader& r, F&& each) {
  if (!ok(r.begin_array())) return false;
  while (true) {
    auto more = r.next_element();
    if (!more) return false;
    if (!*more) return true;
    if (!each()) return false;
  }
}

// Same contract as read_array, with `each` consuming the value that belongs to the key. The key
// buffer is reused for the next entry, so a callback that wants to keep the name has to copy it.
template <class F>
bool read_object(Reader& r, F&& each) {
  if (!ok(r.begin_object())) return false;
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    if (!more) return false;
    if (!*more) return true;
    if (!each(key)) return false;
  }
}

bool read_pairs(Reader& r, std::vector<std::pair<std::string, std::string>>& out) {
  return read_array(r, [&] {
    std::pair<std::string, std::string> p;
    int n = 0;
    // The counter enforces exactly two strings. ["YQ","Yg"] gives n = 1 for "a" and n = 2 for "b";
    // a third element makes n = 3 and stops the read, while an empty or one-element array ends
    // normally and is caught by the n != 2 test below.
    bool good = read_array(r, [&] { return ++n <= 2 && read_b64(r, n == 1 ? p.first : p.second); });
    if (!good || n != 2) return false;
    out.push_back(std::move(p));
    return true;
  });
}

bool read_b64_list(Reader& r, std::vector<std::string>& out) {
  return read_array(r, [&] {
    std::string s;
    if (!read_b64(r, s)) return false;
    out.push_back(std::move(s));
    return true;
  });
}

bool read_text_list(Reader& r, auto& out) {
  return read_array(r, [&] {
    auto s = r.read_string();
    if (!s) return false;
    // Serves both vectors and sets: a container with push_back keeps the order and repeats of the
    // text, a set falls to insert and folds repeats into one entry.
    if constexpr (requires { out.push_back(*s); }) {
      out.push_back(std::move(*s));
    } else {
      out.insert(std::move(*s));
    }
    return true;
  });
}

// The field's own type picks the integer type asked of the reader, so changing a field's type in
// V2Record also changes what is accepted on load.
template <class T>
bool read_int(Reader& r, T& out) {
  auto v = r.read_integer<T>();
  if (!v) return false;
  out = *v;
  return true;
}

bool read_bool(Reader& r, bool& out) {
  auto v = r.read_bool();
  if (!v) return false;
  out = *v;
  return true;
}

// Reads the value for one position of kKeys into its field. Lists are appended to rather than
// replaced, so a field must be read at most once per record; from_json sees to that by refusing
// repeated keys and by stepping the index in the array form. A name in kKeys without a case here
// ends in the default and makes a record that carries it fail to load.
bool read_field(Reader& r, std::size_t index, V2Record& rec) {
  switch (index) {
    case 0:
      return read_b64(r, rec.group_id);
    case 1:
      return read_pairs(r, rec.states);
    case 2:
      return read_pairs(r, rec.pending_states);
    case 3:
      return read_b64_list(r, rec.admin_deltas);
    case 4:
      return read_b64_list(r, rec.member_deltas);
    case 5:
      // Each entry is a [bool, Base64] pair. The mixed types rule out read_pairs, but the same
      // count check applies: anything other than two elements fails the record.
      return read_array(r, [&] {
        std::pair<bool, std::string> p;
        int n = 0;
        bool good = read_array(r, [&] {
          ++n;
          if (n == 1) return read_bool(r, p.first);
          return n == 2 && read_b64(r, p.second);
        });
        if (!good || n != 2) return false;
        rec.pending_deltas.push_back(std::move(p));
        return true;
      });
    case 6:
      return read_int(r, rec.cursor);
    case 7:
      return read_int(r, rec.acked);
    case 8:
      return read_int(r, rec.head);
    case 9:
      return read_bool(r, rec.fork);
    case 10:
      return read_b64(r, rec.cert);
    case 11:
      return read_bool(r, rec.link_reader);
    case 12:
      return read_b64(r, rec.pinned_owner);
    case 13:
      return read_int(r, rec.consent_version);
    case 14:
      return read_int(r, rec.consent_answered);
    case 15:
      return read_bool(r, rec.left);
    case 16:
      return read_text_list(r, rec.unwrapped);
    case 17:
      return read_text_list(r, rec.key_requests);
    case 18:
      return read_int(r, rec.key_asked);
    case 19:
      return read_bool(r, rec.announced);
    case 20:
      return read_int(r, rec.wrapped_epoch);
    case 21:
      return read_text_list(r, rec.wrapped);
    case 22:
      return read_object(r, [&](const std::string& key) {
        std::uint64_t v = 0;
        if (!read_int(r, v)) return false;
        rec.admitted[key] = v;
        return true;
      });
    case 23:
      return read_int(r, rec.switch_version);
    case 24:
      return read_int(r, rec.admin_shared_epoch);
    case 25:
      return read_text_list(r, rec.admin_shared);
    case 26:
      // Maps a user to [serial, time]. The serial is read as unsigned 32 bits and the time as
      // signed 64 bits, in the order to_json writes them.
      return read_object(r, [&](const std::string& key) {
        std::pair<std::uint32_t, std::int64_t> v{};
        int n = 0;
        bool good = read_array(r, [&] {
          ++n;
          if (n == 1) return read_int(r, v.first);
          return n == 2 && read_int(r, v.second);
        });
        if (!good || n != 2) return false;
        rec.rotation_wait[key] = v;
        return true;
      });
    case 27:
      return read_int(r, rec.rotated_ms);
    case 28:
      return read_int(r, rec.key_asked_ms);
    case 29:
      return read_pairs(r, rec.own_reactions);
    case 30:
      return read_text_list(r, rec.pending_from);
    case 31:
      return read_b64_list(r, rec.barred_keys);
    case 32:
      return read_b64_list(r, rec.barred_posts);
    default:
      return false;
  }
}

void write_b64_list(Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(b64(s));
  w.end_array();
}

void write_pairs(Writer& w, const std::vector<std::pair<std::string, std::string>>& list) {
  w.begin_array();
  for (const auto& [a, b] : list) {
    w.begin_array();
    w.string(b64(a));
    w.string(b64(b));
    w.end_array();
  }
  w.end_array();
}

// Writes the strings as they are, without Base64, so it must stay paired with read_text_list. A
// set comes out in sorted order, which gives equal sets the same text.
void write_texts(Writer& w, const auto& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

// Epochs are written in decimal; a leading "+" reads as the same epoch.
std::optional<std::uint64_t> epoch_of(std::string_view entry) {
  // Takes what stands before the first colon, or the whole entry when there is none: "12:ann" and
  // "+12:ann" both give 12. The number must fill that part completely, so "12x:ann", ":ann" and a
  // value beyond 64 bits give nothing.
  const auto colon = entry.find(':');
  std::string_view digits = entry.substr(0, colon);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string b64(std::string_view bytes) {
  std::string s = util::to_base64(util::as_bytes(bytes));
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

std::optional<std::string> from_b64(std::string_view text) {
  // Length modulo 4 can't be 1, because one leftover character carries only 6 bits and can't make
  // a byte. Padding is refused here and then put back for the decoder: 6 characters get two "=", 7
  // get one, and 8 get none thanks to the outer modulo.
  if (text.find('=') != std::string_view::npos || text.size() % 4 == 1) return std::nullopt;
  std::string padded(text);
  padded.append((4 - padded.size() % 4) % 4, '=');
  auto b = util::from_base64(padded);
  if (!b) return std::nullopt;
  return std::string(b->begin(), b->end());
}

void V2Record::note_own_reaction(std::string_view post_id,
                                 const std::optional<std::string>& emoji) {
  // Removing the old entry before appending keeps one entry per post and moves a changed reaction
  // to the newest end. With no emoji only the removal happens, which is how a reaction is
  // withdrawn.
  std::erase_if(own_reactions, [&](const auto& entry) { return entry.first == post_id; });
  if (emoji) own_reactions.emplace_back(std::string(post_id), *emoji);
  // The excess comes off the front, where the oldest entries are: with 1001 entries and a limit of
  // 1000, one is erased.
  if (own_reactions.size() > kOwnReactionsKept)
    own_reactions.erase(own_reactions.begin(),
                        own_reactions.begin() +
                            static_cast<std::ptrdiff_t>(own_reactions.size() - kOwnReactionsKept));
}

std::optional<std::string> V2Record::own_reaction(std::string_view post_id) const {
  for (const auto& [post, emoji] : own_reactions)
    if (post == post_id) return emoji;
  return std::nullopt;
}

// Writes the object form with all keys, including fields still at their defaults. new_jobs is left
// out; save hands it to the group log instead.
std::string V2Record::to_json() const {
  Writer w;
  w.begin_object();
  w.key(kKeys[0]), w.string(b64(group_id));
  w.key(kKeys[1]), write_pairs(w, states);
  w.key(kKeys[2]), write_pairs(w, pending_states);
  w.key(kKeys[3]), write_b64_list(w, admin_deltas);
  w.key(kKeys[4]), write_b64_list(w, member_deltas);
  w.key(kKeys[5]);
  w.begin_array();
  for (const auto& [admin, delta] : pending_deltas) {
    w.begin_array();
    w.boolean(admin);
    w.string(b64(delta));
    w.end_array();
  }
  w.end_array();
  w.key(kKeys[6]), w.integer(cursor);
  w.key(kKeys[7]), w.integer(acked);
  w.key(kKeys[8]), w.integer(head);
  w.key(kKeys[9]), w.boolean(fork);
  w.key(kKeys[10]), w.string(b64(cert));
  w.key(kKeys[11]), w.boolean(link_reader);
  w.key(kKeys[12]), w.string(b64(pinned_owner));
  w.key(kKeys[13]), w.integer(consent_version);
  w.key(kKeys[14]), w.integer(consent_answered);
  w.key(kKeys[15]), w.boolean(left);
  w.key(kKeys[16]), write_texts(w, unwrapped);
  w.key(kKeys[17]), write_texts(w, key_requests);
  w.key(kKeys[18]), w.integer(key_asked);
  w.key(kKeys[19]), w.boolean(announced);
  w.key(kKeys[20]), w.integer(wrapped_epoch);
  w.key(kKeys[21]), write_texts(w, wrapped);
  w.key(kKeys[22]);
  w.begin_object();
  for (const auto& [user, epoch] : admitted) w.key(user), w.integer(epoch);
  w.end_object();
  w.key(kKeys[23]), w.integer(switch_version);
  w.key(kKeys[24]), w.integer(admin_shared_epoch);
  w.key(kKeys[25]), write_texts(w, admin_shared);
  w.key(kKeys[26]);
  w.begin_object();
  for (const auto& [user, wait] : rotation_wait) {
    w.key(user);
    w.begin_array();
    w.integer(wait.first);
    w.integer(wait.second);
    w.end_array();
  }
  w.end_object();
  w.key(kKeys[27]), w.integer(rotated_ms);
  w.key(kKeys[28]), w.integer(key_asked_ms);
  w.key(kKeys[29]), write_pairs(w, own_reactions);
  w.key(kKeys[30]), write_texts(w, pending_from);
  w.key(kKeys[31]), write_b64_list(w, barred_keys);
  w.key(kKeys[32]), write_b64_list(w, barred_posts);
  w.end_object();
  return std::move(w).finish().value_or(std::string());
}

std::optional<V2Record> V2Record::from_json(std::string_view text) {
  Reader r(text);
  V2Record rec;
  auto kind = r.peek();
  if (!kind) return std::nullopt;
  if (*kind == json::Kind::array) {
    // The array form has no names, so the index stands in for them. A shorter array is accepted
    // and leaves the remaining fields at their defaults; an element past the last known position
    // fails the record.
    std::size_t index = 0;
    if (!read_array(r, [&] { return index < kKeys.size() && read_field(r, index++, rec); }))
      return std::nullopt;
  } else {
    std::array<bool, kKeys.size()> seen{};
    std::set<std::string> unknown;
    bool good = read_object(r, [&](const std::string& key) {
      const auto it = std::find(kKeys.begin(), kKeys.end(), key);
      // Unknown keys are skipped rather than refused, but they are not kept, so the next save
      // drops them. A repeated unknown key is refused just like a repeated known one.
      if (it == kKeys.end()) return unknown.insert(key).second && ok(r.skip_value());
      const auto index = static_cast<std::size_t>(it - kKeys.begin());
      if (seen[index]) return false;
      seen[index] = true;
      return read_field(r, index, rec);
    });
    if (!good) return std::nullopt;
  }
  if (!r.finish()) return std::nullopt;
  return rec;
}

std::expected<std::optional<V2Record>, StoreError> V2Record::load(Store& store,
                                                                  std::string_view chat_id) {
  auto v = store::groups(store).get(name(chat_id));
  ORLIND_TRY(v);
  // A chat without a record is a success with an empty optional. Only text that is present and
  // doesn't parse is reported as corrupt, so callers can tell a new group from a damaged one.
  if (!*v) return std::optional<V2Record>{};
  const std::string_view text(reinterpret_cast<const char*>((*v)->data()), (*v)->size());
  auto rec = from_json(text);
  if (!rec) return std::unexpected(StoreError::corrupt("gv2 record"));
  return std::optional<V2Record>(std::move(*rec));
}

// The three writes share one transaction, so a failure in a later one must be returned from the
// lambda for the earlier ones to be undone. The method is const and leaves new_jobs filled: saving
// the same object again passes the same jobs to append_jobs once more.
std::expected<void, StoreError> V2Record::save(Store& store, std::string_view chat_id) const {
  const std::string text = to_json();
  return store.atomically_or_nested([&](Store& s) -> std::expected<void, StoreError> {
    if (auto w = store::groups(s).put(name(chat_id), util::as_bytes(text)); !w) return w;
    if (auto w = group_log::append_jobs(s, chat_id, new_jobs); !w) return w;
    return group_log::add_v2_chat(s, chat_id);
  });
}

void V2Record::pin_owner(std::string_view offered) {
  if (!pinned_owner.empty()) return;
  // With states present the offered key is ignored, even when the first state doesn't parse or its
  // owner key isn't 32 bytes; the record then stays without a pin.
  if (!states.empty()) {
    orlind::v1::GroupStateV2 genesis;
    if (genesis.ParseFromString(states.front().first) &&
        genesis.genesis_owner_ed25519().size() == 32)
      pinned_owner = genesis.genesis_owner_ed25519();
    return;
  }
  if (offered.size() == 32) pinned_owner = std::string(offered);
}

void V2Record::add_key_request(std::uint64_t epoch, std::string_view user_id) {
  const std::string entry = std::to_string(epoch) + ":" + std::string(user_id);
  if (std::find(key_requests.begin(), key_requests.end(), entry) != key_requests.end()) return;
  // An entry whose epoch can't be read compares unequal to any number and goes too. For a request
  // "7:dan", the list "6:ann", "7:bob", "x:cy" shrinks to "7:bob" before the new entry is added.
  std::erase_if(key_requests, [&](const std::string& e) { return epoch_of(e) != epoch; });
  key_requests.push_back(entry);
  // Taking the user out of the wrapped set is what marks them as still needing the key.
  wrapped.erase(std::string(user_id));
}

void V2Record::note_rotation_request(std::string_view user_id, std::uint32_t serial,
                                     std::int64_t at_ms) {
  auto [it, added] = rotation_wait.try_emplace(std::string(user_id), serial, at_ms);
  // try_emplace leaves an existing entry alone, so its time stays. (3, 1000) followed by serial 5
  // at 2000 becomes (5, 1000), and a late serial 4 changes nothing.
  if (!added) it->second.first = std::max(it->second.first, serial);
}

}  // namespace orlind::messenger::groups_v2
