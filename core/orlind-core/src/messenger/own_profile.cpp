#include "messenger/own_profile.h"

#include <algorithm>
#include <cctype>

#include "content.pb.h"
#include "messenger/outbound/outgoing_content.h"
#include "util/encoding.h"
#include "util/utf8.h"

namespace orlind::messenger::profiles {

std::string clean_about(std::string_view text) {
  std::string joined;
  bool gap = false;
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < text.size() && chars < kAboutChars) {
    const std::size_t start = pos;
    auto c = util::next_scalar(text, pos);
    if (!c) {
      // Not UTF-8 from here on: the replacement character stands for the bad byte.
      pos = start + 1;
      c = U'\uFFFD';
    }
    if (util::is_white_space(*c)) {
      gap = !joined.empty();
      continue;
    }
    if (gap) {
      joined.push_back(' ');
      ++chars;
      gap = false;
      if (chars == kAboutChars) break;
    }
    util::append_utf8(joined, *c);
    ++chars;
  }
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return joined;
}

namespace {

std::expected<bool, store::StoreError> has_messages(store::Store& db, std::string_view peer) {
  bool any = false;
  auto scanned = db.scan_messages(
      peer, [&](store::StoredMessage&&) -> std::expected<bool, store::StoreError> {
        any = true;
        return false;
      });
  if (!scanned) return std::unexpected(scanned.error());
  return any;
}

}  // namespace

std::expected<void, store::StoreError> save_and_publish(store::Store& db,
                                                        std::string_view own_user_id,
                                                        v1::ProfileUpdate profile) {
  v1::Content content;
  *content.mutable_profile_update() = profile;
  if (content.ByteSizeLong() > kProfileContentLimit) {
    for (auto& photo : *profile.mutable_photos()) photo.clear_thumbnail();
    *content.mutable_profile_update() = profile;
  }
  const std::string bytes = profile.SerializeAsString();
  if (auto w = db.set_meta("my_profile", util::as_bytes(bytes)); !w) return w;
  auto peers = db.chat_peers();
  if (!peers) return std::unexpected(peers.error());
  for (const std::string& peer : *peers) {
    if (peer.starts_with("g:") || peer == own_user_id) continue;
    auto any = has_messages(db, peer);
    if (!any) return std::unexpected(any.error());
    if (!*any) continue;
    if (auto r = db.insert_outbox(std::nullopt, outbound::outbox_item(peer, content, false, false),
                                  false);
        !r)
      return r;
  }
  return db.insert_outbox(
      std::nullopt, outbound::outbox_item(std::string(own_user_id), content, false, false), false);
}

namespace {

std::string folded(const std::optional<std::string>& name) {
  std::string out = name.value_or("");
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::expected<std::vector<ContactEntry>, store::StoreError> list_contacts(
    store::Store& db, std::string_view own_user_id) {
  auto rows = db.contacts();
  if (!rows) return std::unexpected(rows.error());
  std::vector<ContactEntry> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    if (row.peer == own_user_id || row.peer.starts_with("g:")) continue;
    std::optional<std::string> name;
    for (const auto* n : {&row.name, &row.ab_name, &row.profile_name}) {
      if (*n && !util::is_blank(**n)) {
        name = **n;
        break;
      }
    }
    out.push_back(ContactEntry{.user_id = row.peer,
                               .name = std::move(name),
                               .phone = row.phone,
                               .avatar = row.shown_avatar()});
  }
  std::ranges::stable_sort(out, [](const ContactEntry& a, const ContactEntry& b) {
    if (a.name.has_value() != b.name.has_value()) return a.name.has_value();
    const std::string fa = folded(a.name), fb = folded(b.name);
    if (fa != fb) return fa < fb;
    return a.user_id < b.user_id;
  });
  return out;
}

}  // namespace orlind::messenger::profiles
