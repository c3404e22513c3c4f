#pragma once
// Each account (and device) keeps its own database file and media folder in
// the data folder, named by a short hash of the user id and device number.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace orlind::messenger {

class Shared;
struct MessengerConfig;

// 16 lowercase hex digits: the first 8 bytes of SHA-256 over "<user>/<device>".
std::string profile_hash(const std::string& user_id, std::uint32_t device_id);
std::filesystem::path db_path(const MessengerConfig& config);
std::filesystem::path media_path(const MessengerConfig& config);
// The account's diagnostic log; it moves aside to this name with ".1" when full.
std::filesystem::path log_path(const MessengerConfig& config);

// Creates the folder and any missing parent, each new one readable by the user alone;
// an existing folder is kept as it is. False when it is not a folder afterwards.
bool make_private_folder(const std::filesystem::path& folder);

// Gives the entries of an earlier version ("vexon-" + hash + anything) their present
// names ("orlind-" + hash + the same rest), the database file last so that an
// interrupted move is done again at the next open. Nothing happens once the present
// database exists or while the earlier one does not; an entry whose new name is taken
// stays; the first failure ends the move quietly.
void move_earlier_names(const std::filesystem::path& data_dir, const std::string& hash);

// Removes the plain files in `data_dir` whose names are `prefix` followed by a rest that
// `ours` accepts; links and folders stay, failures are ignored.
void remove_work_files(const std::filesystem::path& data_dir, std::string_view prefix,
                       const std::function<bool(std::string_view rest)>& ours);

// Deletes the media folders of messages that no longer exist. Only folders
// named by a canonical UUID are touched; a candidate is checked again under
// the store lock just before it goes, so a folder filled for a message that
// is being stored is kept; links are removed as links, never followed.
// Ends early, between folders, once `stop` is raised. Returns the number of
// folders deleted.
std::size_t sweep_media(Shared& shared, const std::filesystem::path& media_folder,
                        std::stop_token stop = {});

// Removes the media folder of one message: only a canonical UUID names one, so nothing
// else under the root can be reached; a link there is removed itself, never followed.
// False when the name is not such an id or the folder could not be removed.
bool remove_message_folder(const std::filesystem::path& media_root, std::string_view message_id);

}  // namespace orlind::messenger
