#pragma once
// The history offer that the service holds for the account at "/v1/backup/import": its
// deletion once this device no longer needs it, the error of a failed answer on that path,
// and which failures of an import from it are final (the offer is then given up, not offered
// again). Nothing here keeps state or takes a lock; every call blocks its caller for at most
// the agent's overall time-out.
#include <expected>
#include <string>
#include <string_view>

#include "messenger/base/history_status.h"
#include "messenger/base/messenger_error.h"
#include "net/dial/http_agent.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::server_import {

inline constexpr std::string_view kPath = "/v1/backup/import";
// What the store remembers of the last held offer whose import is over: its archive's id.
inline constexpr std::string_view kDoneKey = "server_import_done";
inline constexpr std::size_t kMaxAnswerBytes = 65'536;

// The agent both requests of this path use: 15 s to connect, 60 s per request, connections
// made with the messenger's dialling state.
net::dial::HttpAgent agent(net::DialState& state);
// The base URL without its trailing "/" characters, then the path.
std::string url(std::string_view base_url);
// Sends `method` to the path under the device's token, with no body.
std::expected<net::dial::HttpResponse, net::dial::HttpError> send(std::string_view method,
                                                                  std::string_view base_url,
                                                                  std::string_view device_token,
                                                                  net::DialState& state);

// DELETE of the held offer; 200, 204 and 404 (nothing held any more) are success.
std::expected<void, MessengerError> clear(std::string_view base_url, std::string_view device_token,
                                          net::DialState& state);

// The server error of a failed answer; its body is read (up to 64 KiB, else taken as empty)
// as the service's `Error` record.
MessengerError server_error(unsigned status, net::dial::HttpResponse& response);

// Whether a history job's failure ends an import from the service for good.
bool final_failure(history::FailReason reason);

// After an import from the service: one deletion of the held offer, on the caller's thread
// (the history worker, once the job is done, so nothing waits for it); its outcome is
// dropped, since the next import check repeats a deletion that failed.
void imported(Shared& shared);

}  // namespace orlind::messenger::server_import
