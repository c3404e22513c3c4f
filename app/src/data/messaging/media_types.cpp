/*
 * Translates media enumerations to and from fixed names through tables indexed by enumerator
 * value, and hands out unique time-based numbers. Both directions share a table, so a name written
 * by one is understood by the other.
 */
#include "data/messaging/media_types.h"

#include <array>
#include <atomic>
#include <chrono>

namespace orlind::app {

namespace {

// The match is exact and case-sensitive, and its index becomes the enumerator: "hd" at index 2
// gives SendQuality::Hd. An unknown name gives nullopt.
template <class E, size_t N>
std::optional<E> fromName(const std::array<const char*, N>& names, const QString& name) {
  for (size_t i = 0; i < N; ++i)
    if (name == QLatin1String(names[i])) return E(i);
  return std::nullopt;
}

// The order must follow the enumerators, because the lookups index without a bounds check.
constexpr std::array<const char*, 4> kSendQuality{"auto", "sd", "hd", "original"};
constexpr std::array<const char*, 4> kAutoDownload{"nothing", "photos", "photosAndVideos",
                                                   "everything"};
constexpr std::array<const char*, 5> kNetworkType{"none", "wifi", "mobile", "roaming", "ethernet"};
constexpr std::array<const char*, 4> kMediaQuality{"low", "standard", "hd", "original"};
constexpr std::array<const char*, 4> kAttachmentKind{"image", "video", "voice", "file"};

}  // namespace

QString sendQualityName(SendQuality q) {
  return QLatin1String(kSendQuality[size_t(q)]);
}
QString autoDownloadName(AutoDownload a) {
  return QLatin1String(kAutoDownload[size_t(a)]);
}
QString networkTypeName(NetworkType t) {
  return QLatin1String(kNetworkType[size_t(t)]);
}
QString mediaQualityName(MediaQuality q) {
  return QLatin1String(kMediaQuality[size_t(q)]);
}
QString attachmentKindName(AttachmentKind k) {
  return QLatin1String(kAttachmentKind[size_t(k)]);
}
std::optional<SendQuality> sendQualityFromName(const QString& n) {
  return fromName<SendQuality>(kSendQuality, n);
}
std::optional<AutoDownload> autoDownloadFromName(const QString& n) {
  return fromName<AutoDownload>(kAutoDownload, n);
}
std::optional<AttachmentKind> attachmentKindFromName(const QString& n) {
  return fromName<AttachmentKind>(kAttachmentKind, n);
}

qint64 uniqueMicros() {
  static std::atomic<qint64> last{0};
  const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  qint64 prev = last.load();
  qint64 next = 0;
  do {
    // If the clock stands still or steps back, the last value plus one is used: last 1000 and now
    // 1000 give 1001. When another thread gets in first, the failed exchange reloads prev and the
    // step is repeated.
    next = std::max(now, prev + 1);
  } while (!last.compare_exchange_weak(prev, next));
  return next;
}

}  // namespace orlind::app
