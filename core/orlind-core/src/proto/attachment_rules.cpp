#include "proto/attachment_rules.h"

#include <algorithm>
#include <set>

#include "proto/text.h"

namespace orlind::proto {
namespace {

bool alnum_id(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

void cut(std::string* s, std::size_t chars) {
  const auto kept = text::cut_chars(*s, chars);
  s->resize(kept.size());
}

}  // namespace

std::uint64_t encrypted_size_for(std::uint64_t plain_size) {
  const std::uint64_t segments = std::max<std::uint64_t>(
      1, plain_size / kSegmentPlainBytes + (plain_size % kSegmentPlainBytes != 0 ? 1 : 0));
  return plain_size + 16 * segments;
}

bool variant_acceptable(const v1::AttachmentVariant& v) {
  return v.key().size() == 32 && v.digest().size() == 32 && alnum_id(v.blob_id(), 64) &&
         !v.download_token().empty() &&
         (v.segment_size() == 0 || v.segment_size() == kSegmentPlainBytes) &&
         v.encrypted_size() <= kMaxEncryptedSize && v.size() <= kMaxEncryptedSize &&
         v.encrypted_size() == encrypted_size_for(v.size());
}

Quality quality_of(std::int32_t wire) {
  return wire >= 1 && wire <= 4 ? static_cast<Quality>(wire) : Quality::Standard;
}

std::optional<AttachmentKind> kind_of_wire(std::int32_t wire) {
  switch (wire) {
    case 1: return AttachmentKind::Image;
    case 2: return AttachmentKind::Video;
    case 3: return AttachmentKind::Voice;
    case 4: return AttachmentKind::File;
    default: return std::nullopt;
  }
}

std::int32_t wire_kind(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::Image: return 1;
    case AttachmentKind::Video: return 2;
    case AttachmentKind::Voice: return 3;
    case AttachmentKind::File: break;
  }
  return 4;
}

AttachmentKind attachment_kind(std::int32_t wire, std::string_view mime) {
  if (auto kind = kind_of_wire(wire)) return *kind;
  if (mime.starts_with("image/")) return AttachmentKind::Image;
  if (mime.starts_with("video/")) return AttachmentKind::Video;
  return AttachmentKind::File;
}

void normalize_received_attachment(v1::Attachment& a) {
  cut(a.mutable_mime_type(), kMaxMimeChars);
  if (text::is_blank(a.file_name())) {
    a.clear_file_name();
  } else {
    cut(a.mutable_file_name(), kMaxFileNameChars);
  }
  if (a.thumbnail().size() > kMaxThumbnailBytes) a.clear_thumbnail();
  if (attachment_kind(a.kind(), a.mime_type()) != AttachmentKind::Video) a.clear_video_note();
  google::protobuf::RepeatedPtrField<v1::AttachmentVariant> kept;
  std::set<Quality> seen;
  for (auto& v : *a.mutable_variants()) {
    if (!variant_acceptable(v)) continue;
    if (!seen.insert(quality_of(v.quality())).second) continue;
    cut(v.mutable_mime_type(), kMaxMimeChars);
    *kept.Add() = std::move(v);
  }
  a.mutable_variants()->Swap(&kept);
}

void normalize_received_voice(v1::Voice& v) {
  if (v.waveform().size() > kMaxWaveformBytes) v.mutable_waveform()->resize(kMaxWaveformBytes);
  if (v.has_audio()) {
    if (v.duration_ms() == 0) v.set_duration_ms(v.audio().duration_ms());
    normalize_received_attachment(*v.mutable_audio());
  }
}

int merge_variants(v1::Attachment& target,
                   const google::protobuf::RepeatedPtrField<v1::AttachmentVariant>& update) {
  std::set<Quality> have;
  for (const auto& v : target.variants()) have.insert(quality_of(v.quality()));
  int added = 0;
  for (const auto& v : update) {
    if (!variant_acceptable(v)) continue;
    if (!have.insert(quality_of(v.quality())).second) continue;
    auto* n = target.add_variants();
    *n = v;
    n->set_mime_type(std::string(text::cut_chars(v.mime_type(), kMaxMimeChars)));
    ++added;
  }
  return added;
}

}  // namespace orlind::proto
