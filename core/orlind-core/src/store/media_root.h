#pragma once

// Moves stored file paths under the current media folder when the profile's
// folders were moved or restored elsewhere. Pure text work: reads no file.

#include <filesystem>
#include <string>
#include <string_view>

namespace orlind::store::media_root {

// `stored` rebased onto `root`, or `stored` unchanged when it does not name a
// place inside a media folder of the same name. Never fails.
std::string rebase(std::string_view stored, const std::filesystem::path& root);

}  // namespace orlind::store::media_root
