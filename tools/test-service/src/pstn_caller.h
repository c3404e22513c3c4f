#pragma once
// The caller's side of the phone link, "/v1/pstn/ws?call=<id>" under a signed-in device's
// bearer token, so a whole secretary call runs on loopback. A test stages a call first
// (its caller audio as mu-law, the start message's members, and a fault to misbehave
// with); when the device connects for that call, the service sends "start", plays the
// audio as 160-byte frames every 20 ms, then silence for the tail, then "hangup" and
// closes. While the call runs, a test may have the caller say more (the tail of silence
// starts again after it) or hang up at once (PstnDesk::cues), so a conversation can follow
// the device's answers turn by turn. It records every frame and control message the device
// sends; "end" from the device ends the call at once. An unstaged call, or a missing or unknown token, is
// refused before the upgrade.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pstn_desk.h"
#include "session.h"

namespace orlind::testsvc {

// "/v1/pstn/secretary": GET asks for the secretary duty's state, POST {"enabled":bool}
// switches it (only while the secretary is available); nothing for any other target.
std::optional<HttpAnswer> pstn_switch_answer(Hub& hub, bool post, std::string_view target,
                                             std::string_view body, std::string_view authorization);

bool is_pstn_target(std::string_view target);
void start_pstn_call(PlainStream stream, Request request, Hub& hub);
void start_pstn_call(TlsStream stream, Request request, Hub& hub);

// G.711 mu-law, for staging calls and reading what the device said.
std::string pcm_to_mulaw(std::span<const std::int16_t> samples);
std::vector<std::int16_t> mulaw_to_pcm(std::string_view bytes);
// The samples of a 16-bit mono PCM WAV file at 8000 Hz; none for anything else.
std::optional<std::vector<std::int16_t>> read_phone_wav(std::string_view bytes);
// A 16-bit mono WAV file at 8000 Hz.
std::string phone_wav(std::span<const std::int16_t> samples);

}  // namespace orlind::testsvc
