#include "proto/library_log.h"

#include <google/protobuf/stubs/logging.h>

#include <mutex>
#include <string>

#include "util/diag_log.h"

namespace orlind::proto {
namespace {

void to_open_logs(google::protobuf::LogLevel level, const char*, int, const std::string& message) {
  util::LogLevel ours = util::LogLevel::info;
  switch (level) {
    case google::protobuf::LOGLEVEL_INFO: ours = util::LogLevel::info; break;
    case google::protobuf::LOGLEVEL_WARNING: ours = util::LogLevel::warn; break;
    default: ours = util::LogLevel::error; break;
  }
  util::write_to_open_logs(util::LogArea::core, ours, "libprotobuf: " + message);
}

}  // namespace

void route_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { google::protobuf::SetLogHandler(&to_open_logs); });
}

}  // namespace orlind::proto
