/*
 * Answers the voicemail requests of a signed-in account and lets a test put messages into the desk
 * it reads. A request has its path checked first, then its token; one with a known method is then
 * counted, may get a status the test staged, and only after that touches the messages. All
 * accounts share one list, so lookups filter by the token's user. The desk has no lock, so this
 * code belongs on the I/O thread.
 */
#include "pstn_voicemail.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "pstn_desk.h"

namespace orlind::testsvc {
namespace {

constexpr std::string_view kPath = "/v1/pstn/voicemail";

HttpAnswer error(unsigned status, const char* text) {
  return HttpAnswer{status, "application/json", nlohmann::json{{"error", text}}.dump()};
}

// A staged answer for the next request of this kind, if the test left one.
std::optional<unsigned> staged(PstnVoicemailDesk& desk, const std::string& kind) {
  // Takes from the front, so 503 and 404 staged together fail the next two requests of this kind
  // in that order and the third gets the real answer. An emptied queue stays in the map and reads
  // as none.
  auto it = desk.faults.find(kind);
  if (it == desk.faults.end() || it->second.empty()) return std::nullopt;
  const unsigned status = it->second.front();
  it->second.erase(it->second.begin());
  return status;
}

}  // namespace

std::string leave_pstn_voicemail(PstnDesk& desk, std::string user, std::optional<std::string> from,
                                 std::string mime, std::string received_at, std::string audio) {
  static std::mt19937_64 random{std::random_device{}()};
  // Two 64-bit draws of 16 zero-padded hexadecimal digits each make 32 characters, and the 33rd
  // byte holds the terminating null.
  char id[33];
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  desk.voicemail.held.push_back({id, std::move(user), std::move(from), std::move(mime),
                                 std::move(received_at), std::move(audio)});
  return id;
}

std::optional<HttpAnswer> pstn_voicemail_answer(Hub& hub, std::string_view method,
                                                std::string_view target,
                                                std::string_view authorization) {
  const std::string_view path = target.substr(0, target.find('?'));
  if (!path.starts_with(kPath)) return std::nullopt;
  std::string_view rest = path.substr(kPath.size());
  // The prefix must end at a slash or at the end of the path: "/v1/pstn/voicemailbox" leaves "box"
  // and gets no answer here.
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  const auto user = hub.token_user(authorization);
  if (!user) return error(401, "unknown device token");
  PstnVoicemailDesk& desk = hub.pstn().voicemail;
  hub.pstn_changed();
  // An id held by another account does not match, so it gets the same 404 as one that does not
  // exist.
  auto mine = [&](std::string_view id) {
    return std::find_if(desk.held.begin(), desk.held.end(),
                        [&](const PstnVoicemail& v) { return v.id == id && v.user == *user; });
  };
  if (rest.empty() && method == "GET") {
    ++desk.lists;
    if (const auto s = staged(desk, "list")) return error(*s, "staged");
    nlohmann::json list = nlohmann::json::array();
    for (const PstnVoicemail& v : desk.held) {
      if (v.user != *user) continue;
      list.push_back({{"id", v.id},
                      {"from", v.from ? nlohmann::json(*v.from) : nlohmann::json()},
                      {"received_at", v.received_at},
                      {"mime", v.mime},
                      {"size", v.audio.size()},
                      {"lang", "en"}});
    }
    return HttpAnswer{200, "application/json", nlohmann::json{{"voicemail", list}}.dump()};
  }
  rest.remove_prefix(1);
  const auto slash = rest.find('/');
  // For ".../ab/audio" the id is "ab" and the tail "/audio"; for ".../ab" there is no slash, so
  // the id is the whole rest and the tail is empty.
  const std::string_view id = rest.substr(0, slash);
  const std::string_view tail = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (tail == "/audio" && method == "GET") {
    ++desk.audios;
    if (const auto s = staged(desk, "audio")) return error(*s, "staged");
    const auto it = mine(id);
    if (it == desk.held.end()) return error(404, "no such voicemail");
    return HttpAnswer{200, it->mime, it->audio};
  }
  if (tail.empty() && method == "DELETE") {
    ++desk.deletes;
    if (const auto s = staged(desk, "delete")) return error(*s, "staged");
    const auto it = mine(id);
    if (it == desk.held.end()) return error(404, "no such voicemail");
    desk.held.erase(it);
    return HttpAnswer{204, "application/json", ""};
  }
  return error(405, "not allowed");
}

}  // namespace orlind::testsvc
