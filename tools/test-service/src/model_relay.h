#pragma once
// A deterministic language model for the app's model layer, in both wire styles, so the
// client is tested against a real server and a local run has a model without a key:
//   POST /v1/secretary/model                     the service's relay: a device's bearer
//                                                token, chat-completions events
//   POST /v1/model-test/openai/chat/completions  a chat-completions provider (any bearer key)
//   POST /v1/model-test/anthropic/messages       a messages-API provider ("x-api-key")
//   GET  /v1/model-test/{openai,anthropic}/models  a model list; a key naming "refused",
//                                                "broke" or "busy" gets 401, 402 or 429
//   GET  /v1/model-test/openai/key               a key check
//   GET  /v1/model-test/stats                    {"requests","closed_early","bodies"}
// The answer repeats the last user turn, one word per event (a turn that is one tagged
// piece of outside text without its tags). A user turn that begins
// "script:" picks a behaviour for tests instead (see model_relay.cpp). Each answer ends
// its connection.
#include <string_view>

#include "session.h"

namespace orlind::testsvc {

bool is_model_target(std::string_view target);
void start_model_answer(PlainStream stream, Request request, Hub& hub);
void start_model_answer(TlsStream stream, Request request, Hub& hub);

}  // namespace orlind::testsvc
