#include "proto/profile_rules.h"

#include <algorithm>
#include <set>

#include "profile.pb.h"
#include "proto/attachment_rules.h"
#include "proto/text.h"
#include "util/utf8.h"

namespace orlind::proto {
namespace {

bool jpeg_start(std::string_view b) {
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
         static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

}  // namespace

bool avatar_jpeg_acceptable(std::string_view jpeg) {
  return jpeg.size() >= 4 && jpeg.size() <= kMaxAvatarBytes && jpeg_start(jpeg);
}

bool is_hidden_control(char32_t c) {
  if (util::is_white_space(c)) return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

// Valid UTF-8 without hidden controls; each run of white space becomes one space when
// `join_spaces`, and stays as it was otherwise.
std::string visible_text(std::string_view in, bool join_spaces) {
  std::string out;
  out.reserve(in.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < in.size();) {
    const char32_t c = util::next_scalar(in, pos).value_or(U'\uFFFD');
    if (is_hidden_control(c)) continue;
    if (join_spaces && util::is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    util::append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::string clean_display_name(std::string_view name) {
  return text::trim_cut(visible_text(name, false), kMaxDisplayNameChars);
}

std::string clean_about(std::string_view text) {
  // Joined first, so that a cut after a space leaves the space to be trimmed.
  const std::string joined = visible_text(text, true);
  return std::string(text::trim_end(text::cut_chars(joined, kMaxAboutChars)));
}

std::optional<std::string> profile_phone(std::string_view phone) {
  const std::string_view t = text::trim(phone);
  if (t.size() < 9 || t.size() > 16 || t[0] != '+') return std::nullopt;
  if (!std::all_of(t.begin() + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::string(t);
}

bool profile_photo_acceptable(const v1::ProfilePhoto& photo) {
  if (photo.photo_id().size() != 16 || !photo.has_image()) return false;
  const auto& v = photo.image();
  return v.blob_id().size() == 32 && text::is_hex(v.blob_id()) && v.key().size() == 32 &&
         v.digest().size() == 32 && !v.download_token().empty() &&
         v.download_token().size() <= 128 && v.size() >= 1 && v.size() <= 2097152 &&
         v.encrypted_size() == encrypted_size_for(v.size()) &&
         (v.segment_size() == 0 || v.segment_size() == kSegmentPlainBytes);
}

std::int64_t photo_expires_at_ms(const v1::ProfilePhoto& photo) {
  if (photo.expires_at_ms() != 0) return photo.expires_at_ms();
  return photo.added_at_ms() + kPhotoDefaultLifetimeMs;
}

bool photo_needs_reupload(const v1::ProfilePhoto& photo, std::int64_t now_ms) {
  return photo_expires_at_ms(photo) - now_ms < kPhotoReuploadMarginMs;
}

void normalize_received_profile(v1::ProfileUpdate& p) {
  p.set_display_name(clean_display_name(p.display_name()));
  p.clear_avatar();
  if (!avatar_jpeg_acceptable(p.avatar_jpeg())) p.clear_avatar_jpeg();
  p.set_about(clean_about(p.about()));
  // Cut to ten first, then drop invalid and repeated photos.
  auto* photos = p.mutable_photos();
  while (static_cast<std::size_t>(photos->size()) > kMaxProfilePhotos) photos->RemoveLast();
  google::protobuf::RepeatedPtrField<v1::ProfilePhoto> kept;
  std::set<std::string> ids;
  for (auto& ph : *photos) {
    if (!profile_photo_acceptable(ph) || !ids.insert(ph.photo_id()).second) continue;
    const auto& t = ph.thumbnail();
    if (t.size() > kMaxPhotoThumbnailBytes || (!t.empty() && (t.size() < 4 || !jpeg_start(t)))) {
      ph.clear_thumbnail();
    }
    auto* mime = ph.mutable_image()->mutable_mime_type();
    mime->resize(text::cut_chars(*mime, kMaxMimeChars).size());
    *kept.Add() = std::move(ph);
  }
  photos->Swap(&kept);
}

std::optional<int> link_speed_class(std::int32_t wire) {
  if (wire >= 1 && wire <= 4) return wire;
  return std::nullopt;
}

bool full_profile_is_newer(const v1::ProfileUpdate& p, std::int64_t held) {
  return p.updated_at_ms() != 0 && p.updated_at_ms() > held;
}

bool stub_name_applies(const v1::ProfileUpdate& stub, std::int64_t held) {
  return stub.updated_at_ms() == 0 || stub.updated_at_ms() > held;
}

v1::ProfileUpdate profile_stub(const v1::ProfileUpdate& own, std::int32_t link_speed, bool bot) {
  v1::ProfileUpdate s;
  s.set_display_name(own.display_name());
  s.set_phone_number(own.phone_number());
  s.set_updated_at_ms(own.updated_at_ms());
  s.set_link_speed(link_speed);
  s.set_bot(bot);
  return s;
}

bool should_attach_stub(const v1::ProfileUpdate& own, std::int32_t link_speed, bool bot) {
  return own.updated_at_ms() > 0 || bot || !own.phone_number().empty() || link_speed != 0;
}

ProfileAnswer answer_profile_request(std::int64_t have, std::optional<std::int64_t> own_full) {
  if (own_full) return *own_full > have ? ProfileAnswer::Full : ProfileAnswer::None;
  return have == 0 ? ProfileAnswer::Stub : ProfileAnswer::None;
}

std::int64_t next_profile_time_ms(std::int64_t now_ms, std::int64_t previous_ms) {
  return std::max(now_ms, previous_ms + 1);
}

}  // namespace orlind::proto
