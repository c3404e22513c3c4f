/*
 * Converts the app's media values into bridge records, field by field. Enumerations pass through
 * one index cast, while numbers are first brought into the range of the core's unsigned types.
 */
#include "data/messaging/media_core_forms.h"

#include <algorithm>

namespace orlind::app::media_forms {

namespace {

// Only the position counts and nothing is checked, so an enumerator inserted on one side alone
// would silently shift the meaning of those after it.
template <class To, class From>
To same(From v) {
  return To(static_cast<std::int32_t>(v));
}

std::optional<std::uint32_t> unsignedOf(const std::optional<int>& v) {
  // A negative size or duration becomes absent; cast directly, -1 would turn into 4294967295.
  if (!v || *v < 0) return std::nullopt;
  return std::uint32_t(*v);
}

}  // namespace

gen::OutgoingMedia outgoing(const OutgoingMedia& m) {
  gen::OutgoingMedia out;
  out.kind = same<gen::AttachmentKind>(m.kind);
  out.mimeType = m.mimeType;
  for (const auto& [q, path] : m.variants)
    out.variants.push_back(gen::OutgoingVariant{same<gen::MediaQuality>(q), path});
  out.fileName = m.fileName;
  out.width = unsignedOf(m.width);
  out.height = unsignedOf(m.height);
  out.durationMs = unsignedOf(m.durationMs);
  out.thumbnail = m.thumbnail;
  if (m.waveform) {
    QByteArray w;
    // One byte per sample: 300 is stored as 255 and -5 as 0 instead of wrapping.
    for (int v : *m.waveform) w.append(char(std::clamp(v, 0, 255)));
    out.waveform = w;
  }
  out.videoNote = m.videoNote;
  return out;
}

gen::SendQuality quality(SendQuality q) {
  return same<gen::SendQuality>(q);
}

gen::SendOptions options(const SendOptions& o) {
  // A negative window becomes 0 before the unsigned cast.
  return gen::SendOptions{o.viewOnce, std::uint32_t(std::max(0, o.viewWindowS)), o.topicId};
}

gen::MediaPolicy policy(const MediaPolicy& p) {
  return gen::MediaPolicy{same<gen::SendQuality>(p.sendQuality),
                          p.saveTraffic,
                          p.hdLaterOnWifi,
                          same<gen::AutoDownload>(p.onWifi),
                          same<gen::AutoDownload>(p.onMobile),
                          same<gen::AutoDownload>(p.onRoaming)};
}

gen::NetworkType networkType(NetworkType t) {
  return same<gen::NetworkType>(t);
}

}  // namespace orlind::app::media_forms
