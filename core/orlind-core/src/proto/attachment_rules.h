// What a receiver takes from attachment, variant and voice descriptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "attachments.pb.h"
#include "util/kinds.h"

namespace orlind::proto {

inline constexpr std::uint64_t kSegmentPlainBytes = 65536;
inline constexpr std::uint64_t kMaxEncryptedSize = 104857600;
inline constexpr std::size_t kMaxThumbnailBytes = 16384;
inline constexpr std::size_t kMaxMimeChars = 100;
inline constexpr std::size_t kMaxFileNameChars = 255;
inline constexpr std::size_t kMaxWaveformBytes = 128;

// The shared enum (util/kinds.h) is the one every layer uses; the wire numbers it as 1-4
// and the conversions below are the only place that knows.
using util::AttachmentKind;
enum class Quality { Low = 1, Standard = 2, Hd = 3, Original = 4 };

// size plus 16 bytes of tag per started 64 KiB segment, at least one segment.
std::uint64_t encrypted_size_for(std::uint64_t plain_size);

// A chat attachment's variant: 32-byte key and digest, a 1-64 character alphanumeric
// blob id, a download token, segment size 0 or 65536, a consistent encrypted size.
bool variant_acceptable(const v1::AttachmentVariant& v);

Quality quality_of(std::int32_t wire);
// The kind a wire number names; nothing for a number outside 1-4.
std::optional<AttachmentKind> kind_of_wire(std::int32_t wire);
// The wire number, else the kind the MIME type suggests (File when it suggests none).
AttachmentKind attachment_kind(std::int32_t wire, std::string_view mime_type);
std::int32_t wire_kind(AttachmentKind kind);

// Cuts and filters a received chat attachment in place: texts to their limits, an oversized
// thumbnail dropped, only acceptable variants and the first of each quality kept,
// video_note cleared for anything but a video.
void normalize_received_attachment(v1::Attachment& a);

// A received voice note: waveform cut to 128 bars, duration taken from the audio when 0,
// the audio normalised as an attachment.
void normalize_received_voice(v1::Voice& v);

// Adds the acceptable variants of an update whose quality `target` lacks; returns how many.
int merge_variants(v1::Attachment& target,
                   const google::protobuf::RepeatedPtrField<v1::AttachmentVariant>& update);

}  // namespace orlind::proto
