// The account's key wraps at "/v1/backup/wrap": PUT stores one (replacing the wrap of the same
// kind, credential id and key id), GET lists them all (404 while there are none), DELETE
// removes the one its body names (404 when there is no such wrap). The service never opens a
// wrap; it only checks the shape it is given.
#include <algorithm>

#include "hub.h"
#include "hub_answers.h"
#include "hub_ranges.h"

namespace orlind::testsvc {
namespace {

bool same_slot(const v1::BackupWrap& a, const v1::BackupWrap& b) {
  return a.kind() == b.kind() && a.credential_id() == b.credential_id() && a.key_id() == b.key_id();
}

// A passkey wrap (1) names its credential; a recovery wrap (2) has none.
bool well_named(const v1::BackupWrap& w) {
  if (w.key_id().size() != 8) return false;
  if (w.kind() == 1) return !w.credential_id().empty() && w.credential_id().size() <= 255;
  return w.kind() == 2 && w.credential_id().empty();
}

}  // namespace

HttpAnswer Hub::backup_wraps(const BlobRequest& req, const std::string& user) {
  if (req.method == "GET") {
    auto it = backups_.find(user);
    if (it == backups_.end() || it->second.wraps.empty())
      return error_answer(404, v1::Error::NotFound, "no wraps");
    v1::BackupWraps all;
    for (const auto& w : it->second.wraps) *all.add_wraps() = w;
    return ok_answer(all);
  }
  if (req.method != "PUT" && req.method != "DELETE")
    return error_answer(405, v1::Error::BadRequest, "use GET, PUT or DELETE");
  v1::BackupWrap wrap;
  if (!wrap.ParseFromArray(req.body.data(), static_cast<int>(req.body.size()))) return malformed();
  if (!well_named(wrap)) return error_answer(400, v1::Error::BadRequest, "wrap name");
  auto& wraps = backups_[user].wraps;
  if (req.method == "DELETE") {
    const auto before = wraps.size();
    std::erase_if(wraps, [&](const v1::BackupWrap& w) { return same_slot(w, wrap); });
    if (wraps.size() == before) return error_answer(404, v1::Error::NotFound, "no such wrap");
    return no_content();
  }
  if (wrap.box().size() != 73) return error_answer(400, v1::Error::BadRequest, "wrap box");
  std::erase_if(wraps, [&](const v1::BackupWrap& w) { return same_slot(w, wrap); });
  if (wraps.size() >= kMaxBackupWraps)
    return error_answer(413, v1::Error::TooLarge, "too many wraps");
  wrap.set_created_at_ms(now_ms());
  wraps.push_back(std::move(wrap));
  return no_content();
}

}  // namespace orlind::testsvc
