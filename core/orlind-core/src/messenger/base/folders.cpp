/*
 * Derives an account's file names from one hash, and creates, renames and cleans up entries in the
 * data folder. The database, media folder and log of one account and device share that hash and
 * differ in their ending. The media sweep lists folders first and then asks the store, taking its
 * lock again for each candidate left.
 */
#include "messenger/base/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "crypto/hash.h"
#include "messenger/base/shared.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger {

namespace fs = std::filesystem;

std::string profile_hash(const std::string& user_id, std::uint32_t device_id) {
  // The slash keeps the two parts apart: user "a" with device 12 gives "a/12" and user "a1" with
  // device 2 gives "a1/2", where plain joining would hash "a12" for both.
  const std::string text = user_id + "/" + std::to_string(device_id);
  auto digest = crypto::sha256(crypto::ByteView(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return util::to_hex(std::span<const std::uint8_t>(digest.data(), 8));
}

fs::path db_path(const MessengerConfig& config) {
  return config.data_dir / ("orlind-" + profile_hash(config.user_id, config.device_id) + ".db");
}

fs::path media_path(const MessengerConfig& config) {
  return config.data_dir / ("orlind-" + profile_hash(config.user_id, config.device_id) + "-media");
}

fs::path log_path(const MessengerConfig& config) {
  return config.data_dir / ("orlind-" + profile_hash(config.user_id, config.device_id) + ".log");
}

bool make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty()) return false;
  if (fs::is_directory(folder, ec)) return true;
  // Missing parents are made first, from the top down. The recursion ends at a folder that exists,
  // at a relative path's first part, whose parent is empty, or at the root, which is its own
  // parent.
  const auto parent = folder.parent_path();
  if (!parent.empty() && parent != folder && !make_private_folder(parent)) return false;
  // EEXIST is no failure, since something else may have made the folder after the check above; the
  // last line still refuses a plain file of that name.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return fs::is_directory(folder, ec);
}

void move_earlier_names(const fs::path& data_dir, const std::string& hash) {
  const std::string old_prefix = "vexon-" + hash;
  const std::string new_prefix = "orlind-" + hash;
  std::error_code ec;
  // The link itself is looked at, not its target, so even a dangling link under the new name
  // counts as a present database.
  if (fs::exists(fs::symlink_status(data_dir / (new_prefix + ".db"), ec))) return;
  if (!fs::exists(fs::symlink_status(data_dir / (old_prefix + ".db"), ec))) return;
  fs::directory_iterator it(data_dir, ec);
  if (ec) return;
  std::vector<std::pair<fs::path, fs::path>> last;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (!util::is_valid_utf8(name) || !name.starts_with(old_prefix)) continue;
    const std::string rest = name.substr(old_prefix.size());
    auto to = data_dir / (new_prefix + rest);
    // Only the exact rest ".db" is put off; a name such as the old prefix plus ".db-wal" is
    // renamed in this loop, ahead of the database.
    if (rest == ".db") {
      last.emplace_back(it->path(), std::move(to));
      continue;
    }
    std::error_code st;
    if (fs::exists(fs::symlink_status(to, st))) continue;
    fs::rename(it->path(), to, ec);
    if (ec) return;
  }
  for (const auto& [from, to] : last) {
    fs::rename(from, to, ec);
    if (ec) return;
  }
}

void remove_work_files(const fs::path& data_dir, std::string_view prefix,
                       const std::function<bool(std::string_view rest)>& ours) {
  std::error_code ec;
  fs::directory_iterator it(data_dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !ours(std::string_view(name).substr(prefix.size()))) continue;
    std::error_code e;
    // The link test is needed because is_regular_file follows links and would accept a link to a
    // plain file.
    if (entry.is_symlink(e) || !entry.is_regular_file(e)) continue;
    fs::remove(entry.path(), e);
  }
}

namespace {

// Above this many candidate folders one read of every message id is cheaper than a
// lookup per folder.
constexpr std::size_t kIdReadFrom = 1000;

std::optional<std::set<std::string>> message_ids(store::Store& db) {
  auto ids = store::messages(db).ids();
  if (!ids) return std::nullopt;
  return std::set<std::string>(std::make_move_iterator(ids->begin()),
                               std::make_move_iterator(ids->end()));
}

}  // namespace

std::size_t sweep_media(Shared& shared, const fs::path& folder, std::stop_token stop) {
  // The folder is listed before the store is asked anything: most media folders hold a
  // few entries, and reading every id of a long history would hold the store lock while
  // the app starts.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  const auto grace = shared.timings().media_sweep_grace;
  const auto now = fs::file_time_type::clock::now();
  std::vector<std::pair<fs::path, std::string>> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that breaks off still leaves the folders found so far to be handled below.
    if (ec || stop.stop_requested()) break;
    const auto entry = it->path();
    std::string name = entry.filename().string();
    std::error_code st;
    if (!fs::is_directory(fs::status(entry, st)) || st) continue;
    if (!util::Uuid::parse(name)) continue;
    auto changed = fs::last_write_time(entry, st);
    // A folder changed within the grace period stays, as does one whose time cannot be read, since
    // its message may not be stored yet.
    if (st || changed > now - grace) continue;
    candidates.emplace_back(entry, std::move(name));
  }
  if (candidates.empty() || stop.stop_requested()) return 0;
  // With 999 candidates each gets its own lookup; from 1000 on, one read first drops those whose
  // message exists. What is left is still looked up one by one below.
  if (candidates.size() >= kIdReadFrom) {
    std::optional<std::set<std::string>> ids;
    {
      auto db = shared.db();
      ids = message_ids(*db);
    }
    if (!ids) return 0;
    std::erase_if(candidates, [&](const auto& c) { return ids->contains(c.second); });
  }
  std::size_t deleted = 0;
  for (const auto& [entry, name] : candidates) {
    if (stop.stop_requested()) break;
    // Checked under the store lock, held while it goes: a message stored since the
    // listing keeps its folder, and a failed read keeps it too.
    auto db = shared.db();
    auto stored = store::messages(*db).find(name);
    if (!stored || *stored) continue;
    std::error_code rm;
    // remove_all never follows links: a link is removed itself, not its target.
    if (fs::remove_all(entry, rm) > 0 && !rm) ++deleted;
  }
  return deleted;
}

bool remove_message_folder(const fs::path& media_root, std::string_view message_id) {
  auto id = util::Uuid::parse(message_id);
  // The id must come back from parsing exactly as given, so another spelling of the same UUID is
  // refused.
  if (!id || id->to_string() != message_id) return false;
  std::error_code ec;
  // A folder that does not exist is no error to remove_all, so removing it twice returns true both
  // times.
  fs::remove_all(media_root / std::string(message_id), ec);
  return !ec;
}

}  // namespace orlind::messenger
