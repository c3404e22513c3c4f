#pragma once
// Upload of a network report: one POST of the caller's JSON to the first
// service base URL that answers. The device token travels only over TLS or
// to a loopback host; other entries are skipped without a request.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "account/api_error.h"
#include "net/dial/http_agent.h"

namespace orlind::account {

inline constexpr std::chrono::seconds kNetReportDeadline{20};

// The text a skipped entry leaves as the last failure.
inline constexpr std::string_view kNetReportInsecure =
    "insecure: a token is sent only over TLS or to a loopback host";

// Any status from 200 to 299 is success and ends the search, any other status
// is a `Server` error that ends it too (401 as `Unauthorized`); when no entry
// answers, a `Network` error with the last failure's text ("no address" when
// nothing was tried).
std::expected<void, accounts::ApiError> send_net_report(const net::dial::HttpAgent& agent,
                                                        const std::vector<std::string>& urls,
                                                        std::string_view device_token,
                                                        std::string_view report);

// The same over an agent with the upload's own settings.
std::expected<void, accounts::ApiError> send_net_report(const std::vector<std::string>& urls,
                                                        std::string_view device_token,
                                                        std::string_view report);

}  // namespace orlind::account
