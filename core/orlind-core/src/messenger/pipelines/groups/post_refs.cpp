/*
 * Keeps the place of a post in its group's log as JSON, and derives envelope ids and topic bytes.
 * `set_post_ref` writes what `PostRef::to_json` gives, and `post_ref` looks under the same "msg:"
 * key and parses with `from_json`. The parser also takes a positional array, which `to_json` does
 * not write; both forms go through `read_field`.
 */
#include "messenger/pipelines/groups/post_refs.h"

#include <array>

#include "crypto/hash.h"
#include "json/reader.h"
#include "json/writer.h"
#include "labels/labels.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::group_log {

namespace {

// The position of a name is also its case in `read_field`, its slot in `seen` and its place in the
// array form, so these must change together.
constexpr std::array<std::string_view, 5> kKeys = {"chat", "gseq", "epoch", "thread_root",
                                                   "topic_id"};

// Null succeeds and leaves `out` as it was, matching the null that `to_json` writes for an absent
// value.
bool read_optional_text(json::Reader& r, std::optional<std::string>& out) {
  auto kind = r.peek();
  if (!kind) return false;
  if (*kind == json::Kind::null) return r.read_null().has_value();
  auto s = r.read_string();
  if (!s) return false;
  out = std::move(*s);
  return true;
}

bool read_field(json::Reader& r, std::size_t i, PostRef& ref) {
  switch (i) {
    case 0: {
      auto s = r.read_string();
      if (!s) return false;
      ref.chat = std::move(*s);
      return true;
    }
    case 1: {
      auto v = r.read_integer<std::uint64_t>();
      if (!v) return false;
      ref.gseq = *v;
      return true;
    }
    case 2: {
      auto v = r.read_integer<std::uint64_t>();
      if (!v) return false;
      ref.epoch = *v;
      return true;
    }
    case 3:
      return read_optional_text(r, ref.thread_root);
    case 4:
      return read_optional_text(r, ref.topic_id);
    default:
      return false;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PostRef::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("chat"), w.string(chat);
  w.key("gseq"), w.integer(gseq);
  w.key("epoch"), w.integer(epoch);
  w.key("thread_root");
  thread_root ? w.string(*thread_root) : w.null();
  w.key("topic_id");
  topic_id ? w.string(*topic_id) : w.null();
  w.end_object();
  return std::move(w).finish().value_or(std::string());
}

std::optional<PostRef> PostRef::from_json(std::string_view text) {
  json::Reader r(text);
  PostRef ref;
  std::array<bool, 5> seen{};
  auto kind = r.peek();
  if (!kind) return std::nullopt;
  if (*kind == json::Kind::array) {
    if (!r.begin_array()) return std::nullopt;
    for (std::size_t i = 0;; ++i) {
      auto more = r.next_element();
      if (!more) return std::nullopt;
      if (!*more) break;
      // A sixth element refuses the whole text. A shorter array may leave out the last two fields,
      // as the check at the end asks for the first three only.
      if (i >= kKeys.size() || !read_field(r, i, ref)) return std::nullopt;
      seen[i] = true;
    }
  } else {
    if (!r.begin_object()) return std::nullopt;
    std::string key;
    while (true) {
      auto more = r.next_key(key);
      if (!more) return std::nullopt;
      if (!*more) break;
      std::size_t i = 0;
      while (i < kKeys.size() && kKeys[i] != key) ++i;
      if (i == kKeys.size()) {
        // An unknown key is tolerated, but its value has to be consumed before the next key can be
        // read.
        if (!r.skip_value()) return std::nullopt;
        continue;
      }
      // A repeated known key refuses the text instead of letting the later value win.
      if (seen[i] || !read_field(r, i, ref)) return std::nullopt;
      seen[i] = true;
    }
  }
  // Presence is judged by `seen`, not by value, because a `gseq` or `epoch` of 0 is accepted and
  // looks the same as the default.
  if (!seen[0] || !seen[1] || !seen[2] || !r.finish()) return std::nullopt;
  return ref;
}

std::expected<std::optional<PostRef>, store::StoreError> post_ref(store::Store& store,
                                                                  std::string_view message_id) {
  auto v = store::groups(store).get("msg:" + std::string(message_id));
  ORLIND_TRY(v);
  if (!*v) return std::optional<PostRef>{};
  return PostRef::from_json(
      std::string_view(reinterpret_cast<const char*>((*v)->data()), (*v)->size()));
}

std::expected<void, store::StoreError> set_post_ref(store::Store& store,
                                                    std::string_view message_id,
                                                    const PostRef& ref) {
  // The temporary JSON text lives until `put` returns, so a view of it stays valid during the
  // call.
  return store::groups(store).put("msg:" + std::string(message_id), util::as_bytes(ref.to_json()));
}

// Gives the first 16 of the 32 digest bytes, raw and not as hex. The label is hashed along with
// the bytes, so a plain SHA-256 of the envelope does not match.
std::string envelope_id(std::string_view bytes) {
  const auto d =
      crypto::sha256({crypto::bytes_of(labels::gv2_envelope_label), crypto::bytes_of(bytes)});
  return std::string(reinterpret_cast<const char*>(d.data()), 16);
}

// Wants exactly 32 hex digits in either case, so texts differing only in case give the same 16
// bytes. A pair such as "a7" becomes 10 * 16 + 7 = 167.
std::optional<std::string> topic_bytes(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  std::string out(16, '\0');
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace orlind::messenger::group_log
