#pragma once
// What the core log says when a connection attempt or a live connection ends:
// the error text and the path, named by scheme, host, port and request path
// only, so nothing a URL might carry besides (user info, a query) is written.
#include <string>
#include <string_view>

#include "messenger/engine_error.h"

namespace orlind::messenger {

std::string path_description(std::string_view url);

// Writes one line; `url` is empty when no path was chosen yet.
void log_attempt_end(std::string_view url, const EngineError& error, bool was_connected);

}  // namespace orlind::messenger
