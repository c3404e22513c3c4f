/*
 * Writes to syslog, passing the length as precision because a string_view need not be
 * null-terminated.
 */
#include "call/log.h"

#include <syslog.h>

namespace orlind::ffi::log {

void warn(std::string_view text) {
  ::syslog(LOG_WARNING, "orlind_ffi: %.*s", static_cast<int>(text.size()), text.data());
}

void open_system_log() {
  ::openlog("orlind", LOG_PID, LOG_USER);
  ::setlogmask(LOG_UPTO(LOG_DEBUG));
}

}  // namespace orlind::ffi::log
