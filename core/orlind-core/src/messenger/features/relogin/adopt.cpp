/*
 * Carries chats over from databases left by the same user's lower device numbers into the current
 * one. Each earlier database is exported to a work file, imported from there, and its number is
 * written to a list in the current store's meta table so that it is not taken twice. The work file
 * holds readable history, so `adopt` removes it on success and on failure alike; `remove_work`
 * clears those a broken-off run left behind.
 */
#include "messenger/features/relogin/adopt.h"

#include <algorithm>
#include <charconv>

#include "messenger/base/folders.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/export.h"
#include "messenger/features/history/import.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::relogin {

namespace fs = std::filesystem;

namespace {

// Takes " 12 " and "+7"; an empty piece, "-1", "1x" and 4294967296, which does not fit 32 bits,
// give nothing.
std::optional<std::uint32_t> number(std::string_view piece) {
  piece = util::trim_white_space(piece);
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  if (piece.empty() || ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return n;
}

std::expected<std::set<std::uint32_t>, MessengerError> load_adopted(Shared& shared) {
  auto db = shared.db();
  auto stored = db->meta(kAdoptedKey);
  ORLIND_TRY_MAP(MessengerError::from, stored);
  if (!*stored) return std::set<std::uint32_t>();
  return read_adopted(
      std::string_view(reinterpret_cast<const char*>((*stored)->data()), (*stored)->size()));
}

std::expected<void, MessengerError> save_adopted(Shared& shared,
                                                 const std::set<std::uint32_t>& numbers) {
  const std::string text = adopted_text(numbers);
  auto db = shared.db();
  auto kept = db->set_meta(
      kAdoptedKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ORLIND_TRY_MAP(MessengerError::from, kept);
  return {};
}

// What became of an earlier profile's export.
enum class Export { done, unreadable, other_key };

// Exports profile `n` into its work file. A database made under another store key is left for
// a later opening, whose key may be the one it was made with (a keyring that comes back).
std::expected<Export, MessengerError> export_earlier(Shared& shared, std::uint32_t n,
                                                     const fs::path& work) {
  const MessengerConfig& config = shared.config();
  auto earlier = store::Store::open(
      earlier_db(config, n),
      std::span<const std::uint8_t>(config.store_key.data(), config.store_key.size()));
  // The two failures differ in what follows: `adopt` leaves a database under another key off the
  // list, but lists an unreadable one and does not try it again. A failing export is an error
  // instead and ends the whole run.
  if (!earlier) {
    return earlier.error().kind == store::StoreErrorKind::wrong_key ? Export::other_key
                                                                    : Export::unreadable;
  }
  auto exported = history::export_store(*earlier, work, config.user_id, shared.clock().wall_ms(),
                                        history::ExportPlan::for_link());
  ORLIND_TRY(std::move(exported));
  return Export::done;
}

}  // namespace

// Bad pieces are skipped, not reported: "1, x,3," gives 1 and 3. A lost entry only means that
// profile is looked at again.
std::set<std::uint32_t> read_adopted(std::string_view text) {
  const std::string valid = util::to_valid_utf8(text);
  std::set<std::uint32_t> out;
  std::string_view rest = valid;
  for (;;) {
    const auto comma = rest.find(',');
    if (auto n = number(rest.substr(0, comma))) out.insert(*n);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// The set is ordered, so 3 and 1 are written as "1,3", which `read_adopted` reads back to the same
// set.
std::string adopted_text(const std::set<std::uint32_t>& numbers) {
  std::string out;
  for (const auto n : numbers) {
    if (!out.empty()) out += ',';
    out += std::to_string(n);
  }
  return out;
}

fs::path earlier_db(const MessengerConfig& config, std::uint32_t n) {
  // Only what names the file: no copy of the store key.
  MessengerConfig other;
  other.data_dir = config.data_dir;
  other.user_id = config.user_id;
  other.device_id = n;
  return db_path(other);
}

fs::path work_file(const MessengerConfig& config, std::uint32_t n) {
  return config.data_dir / ("orlind-" + profile_hash(config.user_id, config.device_id) + "-adopt-" +
                            std::to_string(n) + ".jsonl");
}

void remove_work(const MessengerConfig& config) {
  // The pattern must stay in step with `work_file`: for profile 3 the part after the prefix is
  // "3.jsonl". Six is the length of ".jsonl", and ten digits are enough for the largest 32-bit
  // number, 4294967295.
  remove_work_files(config.data_dir,
                    "orlind-" + profile_hash(config.user_id, config.device_id) + "-adopt-",
                    [](std::string_view rest) {
                      if (!rest.ends_with(".jsonl")) return false;
                      rest.remove_suffix(6);
                      return !rest.empty() && rest.size() <= 10 &&
                             std::all_of(rest.begin(), rest.end(),
                                         [](char c) { return c >= '0' && c <= '9'; });
                    });
}

std::expected<Adopted, MessengerError> adopt(Shared& shared) {
  auto adopted = load_adopted(shared);
  ORLIND_TRY(std::move(adopted));
  const std::uint32_t current = shared.config().device_id;
  Adopted total;
  // Device 1 has no earlier number, and for 0 the subtraction below would wrap around.
  if (current < 2) return total;
  history::ImportHooks hooks;
  hooks.proceed = [&shared] { return !shared.stop.load(); };
  // Newest first: device 4 tries 3, 2, 1. The unsigned counter stops at 0.
  for (std::uint32_t n = current - 1; n >= 1; --n) {
    if (adopted->contains(n)) continue;
    std::error_code ec;
    const auto status = fs::status(earlier_db(shared.config(), n), ec);
    // A number without a database file is passed over without being listed, so a later run looks
    // for it again.
    if (ec || !fs::is_regular_file(status)) continue;
    const fs::path work = work_file(shared.config(), n);
    auto exported = export_earlier(shared, n, work);
    if (!exported) {
      // A partly written export is plain history: it never stays behind.
      fs::remove(work, ec);
      return std::unexpected(std::move(exported.error()));
    }
    if (*exported == Export::other_key) continue;
    if (*exported == Export::done) {
      auto imported = history::import(shared, work, false, hooks);
      // Removed before the import's result is examined, so an early return cannot leave it on
      // disk.
      fs::remove(work, ec);
      ORLIND_TRY(std::move(imported));
      total.chats += imported->chats;
      total.messages += imported->messages;
    }
    // Saved after each profile, not once at the end: if 3 is done and 2 fails, the next run skips
    // 3 and takes up 2 again.
    adopted->insert(n);
    ORLIND_TRY(save_adopted(shared, *adopted));
  }
  return total;
}

}  // namespace orlind::messenger::relogin
