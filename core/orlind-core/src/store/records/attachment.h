/*
 * Defines how a message's media item is held in memory and which JSON keys it is stored under. An
 * attachment owns a list of variants, one for each encoding, and each variant carries its own blob
 * id, key, digest and sizes. The json_fields lists drive the record codec in both directions, so a
 * member left out of them is lost when the record is stored. Enum values are turned into text and
 * back through name tables, which the name_of and *_named functions share.
 */
#pragma once

// The media item of a stored message and each of its encodings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "util/kinds.h"

namespace orlind::store {

using util::AttachmentKind;  // one order in the store, the core API and the application
// A new enumerator also needs a row in the table below; without one, name_of gives an empty view
// for it.
enum class MediaQuality : std::uint8_t { Low, Standard, Hd, Original };

// These texts are the lookup keys in both directions, so changing one makes media_quality_named
// return nothing for the earlier spelling.
constexpr auto json_enum_names(MediaQuality) {
  return std::array{std::pair{MediaQuality::Low, std::string_view("Low")},
                    std::pair{MediaQuality::Standard, std::string_view("Standard")},
                    std::pair{MediaQuality::Hd, std::string_view("Hd")},
                    std::pair{MediaQuality::Original, std::string_view("Original")}};
}

std::string_view name_of(AttachmentKind kind);
std::string_view name_of(MediaQuality quality);
std::optional<AttachmentKind> attachment_kind_named(std::string_view name);
std::optional<MediaQuality> media_quality_named(std::string_view name);

// One encoding of the media. Sizes, key and digest belong to this encoding alone, so they must be
// replaced together with the blob they describe.
struct StoredVariant {
  MediaQuality quality = MediaQuality::Standard;
  std::string blob_id;
  std::string download_token;
  std::uint64_t size = 0;
  std::uint64_t encrypted_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> digest;
  std::string mime_type;
  std::optional<std::string> source_path;
  std::int64_t uploaded_at_ms = 0;
  bool shared_blob = false;

  // The quoted keys are the stored form. A member may be renamed freely, but a changed key no
  // longer matches records already written.
  static constexpr auto json_fields() {
    using json::field;
    using V = StoredVariant;
    return json::fields(
        field("quality", &V::quality), field("blob_id", &V::blob_id).defaulted(),
        field("download_token", &V::download_token).defaulted(), field("size", &V::size),
        field("encrypted_size", &V::encrypted_size), field("width", &V::width).defaulted(),
        field("height", &V::height).defaulted(), field("key", &V::key), field("digest", &V::digest),
        field("mime_type", &V::mime_type).defaulted(), field("source_path", &V::source_path),
        field("uploaded_at_ms", &V::uploaded_at_ms).omit_default(),
        field("shared_blob", &V::shared_blob).omit_default());
  }

  // Compares every member, including `source_path` and `uploaded_at_ms`, so two variants of the
  // same blob can still be unequal.
  bool operator==(const StoredVariant&) const = default;
};

struct StoredAttachment {
  AttachmentKind kind = AttachmentKind::File;
  std::string mime_type;
  std::optional<std::string> file_name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t duration_ms = 0;
  // An optional vector keeps two cases apart: no thumbnail at all, and one present but empty.
  std::optional<std::vector<std::uint8_t>> thumbnail;
  std::optional<std::vector<std::uint8_t>> waveform;
  // May be empty, as it is in a fresh attachment, so check before taking a first variant.
  std::vector<StoredVariant> variants;
  std::optional<std::string> local_path;
  std::optional<MediaQuality> local_quality;
  std::optional<std::string> source_id;
  bool posted = false;
  bool hd_later = false;
  bool video_note = false;
  std::vector<std::string> followers;
  std::optional<std::string> follows;
  // A voice note's words as this device's recogniser heard them, and whether it heard
  // only the start.
  std::optional<std::string> transcript;
  bool transcript_cut = false;

  static constexpr auto json_fields() {
    using json::field;
    using A = StoredAttachment;
    return json::fields(
        field("kind", &A::kind), field("mime_type", &A::mime_type),
        field("file_name", &A::file_name), field("width", &A::width).defaulted(),
        field("height", &A::height).defaulted(), field("duration_ms", &A::duration_ms).defaulted(),
        field("thumbnail", &A::thumbnail), field("waveform", &A::waveform),
        field("variants", &A::variants), field("local_path", &A::local_path),
        field("local_quality", &A::local_quality), field("source_id", &A::source_id),
        field("posted", &A::posted).defaulted(), field("hd_later", &A::hd_later).defaulted(),
        field("video_note", &A::video_note).omit_default(),
        field("followers", &A::followers).omit_empty(), field("follows", &A::follows),
        field("transcript", &A::transcript),
        field("transcript_cut", &A::transcript_cut).omit_default());
  }

  // Variants and followers are compared in order: the same entries in another order make two
  // attachments unequal.
  bool operator==(const StoredAttachment&) const = default;
};

}  // namespace orlind::store
