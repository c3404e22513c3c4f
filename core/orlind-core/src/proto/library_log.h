#pragma once
// libprotobuf writes its own log lines for the whole process (each string field of a
// peer's message that is not UTF-8 gives an ERROR line). This sends them to the open
// diagnostic logs instead of standard error, at most `util::kLibraryLines` a minute
// (util/diag_log.h). Called at core initialisation and at every messenger opening; only
// the first call changes anything.
namespace orlind::proto {

void route_library_log();

}  // namespace orlind::proto
