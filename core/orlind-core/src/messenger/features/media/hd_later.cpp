/*
 * On a change to the Wi-Fi class, one transaction clears the HD-later marks of recent own messages
 * and collects those whose source is known. The requests go out as events after the store lock is
 * released.
 */
#include "messenger/features/media/hd_later.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::media {

namespace {

constexpr std::int64_t kRecentMs = 604'800'000;  // 7 days
constexpr std::uint32_t kMostMessages = 200;

}  // namespace

void on_network_code(Shared& shared, const MediaState& media, std::uint8_t before,
                     std::uint8_t now) {
  // Only entering the class counts: a change from Wi-Fi to ethernet stays inside it and asks for
  // nothing.
  const bool was_wifi = network_class(before) == NetworkClass::wifi;
  if (was_wifi || network_class(now) != NetworkClass::wifi) return;
  if (!media.policy().hd_later_on_wifi) return;
  const std::int64_t since = shared.now_ms() - kRecentMs;
  std::vector<std::pair<std::string, std::string>> wanted;  // (message, source)
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto recent = store::messages(st).outgoing_since(since, kMostMessages);
      ORLIND_TRY(recent);
      for (auto& m : *recent) {
        if (!m.attachment || !m.attachment->hd_later) continue;
        const auto& vs = m.attachment->variants;
        if (std::any_of(vs.begin(), vs.end(), [](const store::StoredVariant& v) {
              return v.quality == store::MediaQuality::Hd;
            }))
          continue;
        // Clearing the mark makes the request a single one per message. A message without a source
        // id loses its mark too, but no event follows for it.
        m.attachment->hd_later = false;
        if (auto r = store::messages(st).rewrite(m); !r) return r;
        if (m.attachment->source_id) wanted.emplace_back(m.id, *m.attachment->source_id);
      }
      return {};
    });
    // The transaction was rolled back, so the ids gathered so far are dropped with it; their marks
    // are still set.
    if (!done) return;
  }
  for (auto& [id, source] : wanted) shared.emit(events::HdVariantWanted{id, source});
}

}  // namespace orlind::messenger::media
