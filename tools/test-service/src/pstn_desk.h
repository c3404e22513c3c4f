#pragma once
// What the phone link's caller (pstn_caller.h) plays and what it heard, per call.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlind::testsvc {

enum class PstnFault {
  none,
  bad_frames,     // the first audio goes out in messages of 0, 1, 7, 161, 400 and 1000 bytes
  huge_control,   // halfway through the audio, a 16 MB text message
  drop_mid_turn,  // halfway through the audio, the connection drops without a close
};

struct PstnCallScript {
  std::string audio;  // mu-law at 8000 Hz, one byte a sample
  std::optional<std::string> from;
  std::optional<std::int64_t> max_secs;
  std::optional<std::string> attestation;
  PstnFault fault = PstnFault::none;
  std::chrono::milliseconds tail{3000};  // silence after the audio, before the hang-up
};

struct PstnCallRecord {
  bool connected = false;
  bool finished = false;
  std::string heard;  // every byte of the device's frames, in order
  std::uint64_t frames = 0;
  std::uint64_t odd_frames = 0;  // frames that were not 160 bytes
  std::uint64_t clears = 0;
  std::uint64_t ends = 0;  // end messages naming this call
  std::uint64_t other_texts = 0;
  std::string ended_by;  // "device", "hangup", "fault", "closed"
  // Microseconds since the call connected: when the last voiced frame of each stretch of
  // the caller's voice went out, and when each of the device's frames came in.
  std::vector<std::int64_t> voice_ends_us;
  std::vector<std::int64_t> device_frames_us;
};

// For each stretch of the caller's voice, the time from its last voiced frame to the first
// frame the device sent after it, in microseconds; none when the device was still sending
// when the voice ended (its reply cannot be told from what it was saying) or sent nothing
// before the next stretch ended.
std::vector<std::optional<std::int64_t>> pstn_reply_delays(const PstnCallRecord& record);

// What "/v1/pstn/secretary" answers besides the duty itself.
struct PstnSwitchState {
  bool available = true;
  std::string number = "+15550009999";
  std::optional<std::string> forward_all_seen_at;  // the member is absent when none
  std::string last_diversion_reason;
  std::string last_diversion_at;
  std::map<std::string, bool> enabled;  // by device token
  unsigned fail_status = 0;             // when set, every switch (POST) answers this status
  std::uint64_t requests = 0;
};

// What a test has the caller of a running call do next, taken at the caller's next frame.
struct PstnCallerCue {
  std::string audio;  // mu-law, said after what is still to play
  bool hang_up = false;
};

// A voice message a caller left for an account while its secretary could not answer.
struct PstnVoicemail {
  std::string id;  // 32 lower-case hexadecimal digits
  std::string user;
  std::optional<std::string> from;
  std::string mime;
  std::string received_at;
  std::string audio;
};

// The voicemail of every account, the answers a test has staged instead of the real ones
// ("list", "audio", "delete": statuses for the next requests) and the requests counted.
struct PstnVoicemailDesk {
  std::vector<PstnVoicemail> held;
  std::map<std::string, std::vector<unsigned>> faults;
  std::uint64_t lists = 0, audios = 0, deletes = 0;
};

// Lives in the hub and is touched on the I/O thread only.
struct PstnDesk {
  std::map<std::string, PstnCallScript> scripts;
  std::map<std::string, PstnCallerCue> cues;
  std::map<std::string, PstnCallRecord> calls;
  PstnSwitchState duty;
  PstnVoicemailDesk voicemail;
};

}  // namespace orlind::testsvc
