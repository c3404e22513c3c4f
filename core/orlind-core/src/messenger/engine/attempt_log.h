#pragma once
// What the core log says when a connection attempt or a live connection ends:
// the error text and the path, named by scheme, host, port and request path
// only, so nothing a URL might carry besides (user info, a query) is written.
#include <string>
#include <string_view>

#include "messenger/base/engine_error.h"

namespace orlind::util {
class DiagLog;
}

namespace orlind::messenger {

std::string path_description(std::string_view url);

// Writes one line to the core log and to the account's diagnostic log; `url` is empty
// when no path was chosen yet.
void log_attempt_end(std::string_view url, const EngineError& error, bool was_connected,
                     util::DiagLog& diag);

}  // namespace orlind::messenger
