#pragma once
// Takes over the stores of earlier registrations of the same account on this computer:
// each earlier profile (a smaller device id whose database file lies in the data folder) is
// exported into a work file and imported into the open store, highest number first, and
// then recorded in meta "adopted_profiles", so that it is never handled twice. Earlier
// databases are opened with the open store's key and never deleted; one that does not open
// is recorded and never tried again, except one made under another store key, which is
// tried again at each adoption (its keyring may come back). Runs on the caller's thread; the store
// lock is taken for the record and for each import batch only. Two adoptions of one profile must
// not run at once (they would share the work files).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/adopted.h"

namespace orlind::messenger {
class Shared;
struct MessengerConfig;
}  // namespace orlind::messenger

namespace orlind::messenger::relogin {

inline constexpr std::string_view kAdoptedKey = "adopted_profiles";

// The recorded set: comma-separated decimal numbers; pieces that do not read are dropped.
std::set<std::uint32_t> read_adopted(std::string_view text);
// Ascending, joined by ",".
std::string adopted_text(const std::set<std::uint32_t>& numbers);

// The database of profile `n` of the same account, and the work file it is exported to.
std::filesystem::path earlier_db(const MessengerConfig& config, std::uint32_t n);
std::filesystem::path work_file(const MessengerConfig& config, std::uint32_t n);
// Deletes every such work file of the profile (a crash mid-adoption leaves plain history).
void remove_work(const MessengerConfig& config);

// The chats that received new messages (counted per profile) and the new messages, summed.
std::expected<Adopted, MessengerError> adopt(Shared& shared);

}  // namespace orlind::messenger::relogin
