#pragma once
// The service's voicemail for the secretary, per account, under a signed-in device's bearer
// token: GET "/v1/pstn/voicemail" lists the account's messages, GET ".../<id>/audio" gives
// one message's audio and DELETE ".../<id>" removes it (404 for an id the account does not
// hold). A test leaves messages and stages faulty answers through the desk (pstn_desk.h).
#include <optional>
#include <string>
#include <string_view>

#include "hub.h"

namespace orlind::testsvc {

struct PstnDesk;

std::optional<HttpAnswer> pstn_voicemail_answer(Hub& hub, std::string_view method,
                                                std::string_view target,
                                                std::string_view authorization);

// Leaves a message for `user`; gives its new id.
std::string leave_pstn_voicemail(PstnDesk& desk, std::string user, std::optional<std::string> from,
                                 std::string mime, std::string received_at, std::string audio);

}  // namespace orlind::testsvc
