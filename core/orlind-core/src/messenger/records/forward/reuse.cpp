/*
 * Builds the attachment of a forward from what its source already has, and links local files into
 * the new message's folder. `reuse_of` first collects the variants with a finished upload, then
 * those still uploading, and refuses if neither gives one. `materialize` works on files alone and
 * remembers in the caller's cache what it has linked.
 */
#include "messenger/records/forward/reuse.h"

#include <algorithm>
#include <system_error>

#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::forward {

namespace fs = std::filesystem;

namespace {

// A blob can be passed on only with its id, its token and a key and digest of 32 bytes each.
bool uploaded(const store::StoredVariant& v) {
  return !v.blob_id.empty() && !v.download_token.empty() && v.key.size() == 32 &&
         v.digest.size() == 32;
}

// The error code overload makes a missing or unreadable path answer false instead of throwing.
bool regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(path), ec) && !ec;
}

}  // namespace

std::expected<Reuse, MessengerError> reuse_of(store::Store& st, const store::StoredMessage& source,
                                              std::int64_t now) {
  if (source.deleted)
    return std::unexpected(MessengerError{MessengerErrorKind::not_found, "no such message"});
  if (source.view_once != 0)
    return std::unexpected(MessengerError::invalid("view-once messages cannot be forwarded"));
  if (!source.attachment) return std::unexpected(MessengerError::invalid("no attachment"));
  if (source.expires_in != 0)
    return std::unexpected(
        MessengerError::needs_upload("a disappearing message's blobs are deleted early"));
  const store::StoredAttachment& a = *source.attachment;
  std::vector<store::StoredVariant> taken;
  for (const auto& v : a.variants) {
    if (!uploaded(v)) continue;
    // Age counts from the earlier of upload and sending, and an unset upload time falls back to
    // the sending. Sent on day 10 but uploaded on day 8 gives day 8, so on day 34 the blob is 26
    // days old, and that one variant refuses the whole forward.
    const std::int64_t base = v.uploaded_at_ms > 0 && v.uploaded_at_ms < source.sent_at
                                  ? v.uploaded_at_ms
                                  : source.sent_at;
    if (now - base > kReuseLimitMs)
      return std::unexpected(MessengerError::needs_upload("the stored blob is too old to reuse"));
    store::StoredVariant copy = v;
    copy.source_path.reset();
    copy.shared_blob = true;
    // The copy keeps the old time, so that a forward of a forward does not start a new 25 days.
    copy.uploaded_at_ms = base;
    taken.push_back(std::move(copy));
  }
  bool follows = false;
  if (source.outgoing) {
    if (!a.posted && source.status == store::MessageStatus::failed)
      return std::unexpected(MessengerError::needs_upload("the original upload failed"));
    auto rows = store::transfers(st).of(source.id);
    ORLIND_TRY_MAP(MessengerError::from, rows);
    for (const auto& v : a.variants) {
      // Variants with a blob id were dealt with above, so none is taken twice.
      if (!v.blob_id.empty() || !v.source_path || v.key.size() != 32 || v.digest.size() != 32)
        continue;
      const bool running =
          std::any_of(rows->begin(), rows->end(), [&](const store::TransferRow& r) {
            return r.upload && !r.failed && r.quality == v.quality;
          });
      if (!running) continue;
      // Unlike a finished variant this copy keeps its `source_path`, because `take_over` needs a
      // file if the source goes. The upload time stays 0 until `feed_followers` fills it in.
      store::StoredVariant copy = v;
      copy.shared_blob = true;
      copy.uploaded_at_ms = 0;
      taken.push_back(std::move(copy));
      follows = true;
    }
  }
  if (taken.empty())
    return std::unexpected(MessengerError::needs_upload("no stored blob reference"));
  // Running variants were appended after the finished ones, so the order by quality has to be made
  // again.
  std::stable_sort(taken.begin(), taken.end(),
                   [](const store::StoredVariant& x, const store::StoredVariant& y) {
                     return x.quality < y.quality;
                   });
  Reuse out;
  store::StoredAttachment& n = out.attachment;
  n.kind = a.kind;
  n.mime_type = a.mime_type;
  n.file_name = a.file_name;
  n.width = a.width;
  n.height = a.height;
  n.duration_ms = a.duration_ms;
  n.thumbnail = a.thumbnail;
  n.waveform = a.waveform;
  n.video_note = a.video_note;
  n.local_quality = a.local_quality;
  // `local_quality` describes the local file and is dropped along with it.
  if (a.local_path && regular_file(*a.local_path))
    n.local_path = a.local_path;
  else
    n.local_quality.reset();
  n.variants = std::move(taken);
  if (follows) n.follows = source.id;
  out.follows = follows;
  return out;
}

std::expected<std::string, MessengerError> materialize(LinkCache& cache, const fs::path& folder,
                                                       const std::string& source) {
  for (const auto& [from, to] : cache)
    if (from == source) return to;
  const fs::path name = fs::path(source).filename();
  // A path ending in a slash has an empty file name, and ".." would lead out of `folder`.
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(MessengerError::invalid("media file name"));
  const fs::path target = folder / name;
  const auto cannot = [] {
    return std::unexpected(MessengerError::needs_upload("the local media file cannot be linked"));
  };
  std::error_code ec;
  // `symlink_status` does not follow links, so a dangling link at the target is also found and
  // removed.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    fs::remove(target, ec);
    if (ec) return cannot();
  }
  fs::create_hard_link(source, target, ec);
  if (ec) {
    ec.clear();
    // Hard links cannot cross file systems, hence the copy. Its mode is then set to owner read and
    // write; a failure of that step does not refuse the file.
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return cannot();
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
  }
  cache.emplace_back(source, target.string());
  return target.string();
}

}  // namespace orlind::messenger::forward
