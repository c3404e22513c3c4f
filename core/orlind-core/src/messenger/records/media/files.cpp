/*
 * Names the local plain files of message media and turns a file to be sent into a variant
 * description. prepare_variant checks the source, asks local_file for the target path, copies the
 * file there, then draws a key and computes the digest over the copy. local_file takes a
 * document's name through sanitized_file_name and builds other names from the quality word and an
 * extension. It touches no disk, so the same attachment data gives the same path again later.
 * plan_hd stands apart and only edits the plan it is given.
 */
#include "messenger/records/media/files.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "account/attachments.h"
#include "util/utf8.h"

namespace orlind::messenger::media {
namespace {

namespace fs = std::filesystem;
using store::MediaQuality;

// Lookups lower-case the type they are given and compare exactly, so entries here must be lower
// case and without parameters. Several types may share one extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kExtensions{{
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/heic", "heic"},
    {"video/mp4", "mp4"},
    {"video/quicktime", "mov"},
    {"video/webm", "webm"},
    {"audio/ogg", "ogg"},
    {"audio/opus", "ogg"},
    {"audio/mp4", "m4a"},
    {"audio/m4a", "m4a"},
    {"audio/aac", "m4a"},
    {"audio/mpeg", "mp3"},
    {"audio/wav", "wav"},
    {"audio/x-wav", "wav"},
    {"text/plain", "txt"},
    {"application/pdf", "pdf"},
}};

constexpr std::array<std::string_view, 8> kReserved{"CON",  "PRN",  "AUX",  "NUL",
                                                    "COM1", "COM2", "LPT1", "LPT2"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Letters and digits of any script pass, so "é" stays, while "/" and other punctuation outside the
// list make sanitized_file_name write "_". That is what keeps a name to a single path component.
bool kept(char32_t c) {
  constexpr std::u32string_view extra = U" ._-()[]+,";
  if (extra.find(c) != std::u32string_view::npos) return true;
  const auto u = static_cast<UChar32>(c);
  return u_isalpha(u) || u_isdigit(u);
}

// The text after the last ".", when that dot is not the first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Drops white space and dots at both ends, in any mix.
std::string_view trim_dots_and_spaces(std::string_view s) {
  // One pass isn't enough for mixed ends: ". .a" loses its first dot, then the space and second
  // dot on the next pass. The loop stops when a pass removes nothing.
  for (;;) {
    const std::size_t before = s.size();
    s = util::trim_white_space(s);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    if (s.size() == before) return s;
  }
}

MessengerError invalid(std::string text) {
  return MessengerError::invalid(std::move(text));
}

}  // namespace

// The word becomes the file's stem in local_file, so changing one would lose track of files
// already stored under it.
std::string_view quality_word(MediaQuality quality) {
  switch (quality) {
    case MediaQuality::Low:
      return "low";
    case MediaQuality::Standard:
      return "standard";
    case MediaQuality::Hd:
      return "hd";
    case MediaQuality::Original:
      return "original";
  }
  return "standard";
}

std::optional<std::string_view> extension_for_type(std::string_view mime_type) {
  const std::string key =
      ascii_lower(util::trim_white_space(mime_type.substr(0, mime_type.find(';'))));
  for (const auto& [type, ext] : kExtensions)
    if (type == key) return ext;
  return std::nullopt;
}

std::string sanitized_file_name(std::string_view name) {
  std::string clean;
  std::size_t pos = 0;
  const std::string valid = util::to_valid_utf8(name);
  while (pos < valid.size()) {
    auto c = util::next_scalar(valid, pos);
    if (!c) break;  // not reached: the text is valid
    util::append_utf8(clean, kept(*c) ? *c : U'_');
  }
  // Trimming comes after the replacement: "../a/b.txt" becomes ".._a_b.txt" and then "_a_b.txt".
  std::string out(trim_dots_and_spaces(clean));
  // Names of up to 120 characters stay whole. A 130-character name ending in ".jpeg" becomes its
  // first 100 characters plus ".jpeg". An extension of at most 8 bytes starts well past the cut,
  // so it can't appear twice. `ext` points into `out` and must be copied before `out` is replaced.
  if (util::count_chars(out) > 120) {
    const auto ext = extension_of(out);
    std::string cut(util::cut_chars(out, 100));
    if (ext && ext->size() <= 8) cut += "." + std::string(*ext);
    out = std::move(cut);
  }
  // The stem ends at the first dot, so "con.tar.gz" is matched as "CON" and becomes
  // "file_con.tar.gz". A name with nothing left, such as "...", becomes "file_".
  const std::string stem = ascii_upper(std::string_view(out).substr(0, out.find('.')));
  if (out.empty() || std::find(kReserved.begin(), kReserved.end(), stem) != kReserved.end()) {
    out = "file_" + out;
  }
  return out;
}

fs::path local_file(const fs::path& dir, const store::StoredAttachment& attachment,
                    MediaQuality quality) {
  // A document keeps its own name whatever the quality, so all its qualities share one path in the
  // folder.
  if (attachment.kind == store::AttachmentKind::File && attachment.file_name &&
      !util::is_blank(*attachment.file_name)) {
    return dir / sanitized_file_name(*attachment.file_name);
  }
  std::string_view type = attachment.mime_type;
  // The first variant of the asked quality decides; an empty type on it means the attachment's own
  // type applies.
  for (const auto& v : attachment.variants) {
    if (v.quality != quality) continue;
    if (!v.mime_type.empty()) type = v.mime_type;
    break;
  }
  std::string ext;
  if (attachment.file_name) {
    if (auto e = extension_of(*attachment.file_name)) {
      const std::string lower = ascii_lower(*e);
      // A name's extension wins over the type only when it is 1 to 8 ASCII letters or digits:
      // "a.JPG" gives "jpg", while "a." falls back to the type, and an unknown type to "bin".
      const bool usable = !lower.empty() && lower.size() <= 8 &&
                          std::all_of(lower.begin(), lower.end(), [](char c) {
                            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                          });
      if (usable) ext = lower;
    }
  }
  if (ext.empty()) ext = std::string(extension_for_type(type).value_or("bin"));
  return dir / (std::string(quality_word(quality)) + "." + ext);
}

std::expected<store::StoredVariant, MessengerError> prepare_variant(
    const fs::path& dir, const store::StoredAttachment& attachment, MediaQuality quality,
    const fs::path& source, std::string_view mime_type) {
  std::error_code ec;
  const auto status = fs::status(source, ec);
  if (ec) return std::unexpected(invalid("media file cannot be read"));
  // The status follows symbolic links, so a link to a regular file is accepted, while a folder or
  // a pipe stops here before any copying.
  if (!fs::is_regular_file(status)) return std::unexpected(invalid("media path is not a file"));
  const auto length = fs::file_size(source, ec);
  if (ec) return std::unexpected(invalid("media file cannot be read"));
  if (length > kMaxMediaFileBytes) return std::unexpected(invalid("media file is over 100 MB"));

  // Plain copies of media stay readable by this user alone.
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    return std::unexpected(invalid("media folder cannot be created"));
  }
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);

  // The copy carries a single variant with the given type, so local_file can't pick up the type of
  // a variant the attachment already has.
  store::StoredAttachment only = attachment;
  store::StoredVariant asked;
  asked.quality = quality;
  asked.mime_type = std::string(mime_type);
  only.variants = {asked};
  const fs::path target = local_file(dir, only, quality);
  // A source already at its target path is used in place.
  if (target != source) {
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) || ec) {
      return std::unexpected(invalid("media file cannot be copied"));
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
  }

  const crypto::SecretBytes key = account::attachments::new_key();
  // Measured again on the target, since the size and digest must describe the file that will be
  // uploaded, and the source may have changed since the first check.
  const auto size = fs::file_size(target, ec);
  if (ec) return std::unexpected(invalid("media file cannot be read"));
  // The digest depends on this key, so the two must be stored together; a new key needs a new
  // digest.
  auto digest = account::attachments::Sealer::digest(key.view(), target, size);
  if (!digest) return std::unexpected(invalid("media file cannot be read"));

  store::StoredVariant v;
  v.quality = quality;
  v.size = size;
  v.encrypted_size = account::attachments::sealed_size(size);
  v.key.assign(key.begin(), key.end());
  v.digest.assign(digest->begin(), digest->end());
  // An empty type stands for the attachment's own, which is how local_file reads it.
  if (mime_type != attachment.mime_type) v.mime_type = std::string(mime_type);
  v.source_path = util::to_valid_utf8(target.string());
  return v;
}

void plan_hd(const std::vector<MediaQuality>& offered, bool defer, MediaPlan& plan) {
  const bool has_hd = std::find(offered.begin(), offered.end(), MediaQuality::Hd) != offered.end();
  if (!has_hd) {
    // Assigned either way, so without an offered HD a false `defer` also clears an earlier mark.
    plan.hd_later = defer;
    return;
  }
  // HD is added at most once, so repeating the step is harmless. The list of qualities itself
  // isn't touched here.
  if (defer && std::find(plan.wifi_only.begin(), plan.wifi_only.end(), MediaQuality::Hd) ==
                   plan.wifi_only.end()) {
    plan.wifi_only.push_back(MediaQuality::Hd);
  }
}

}  // namespace orlind::messenger::media
