/*
 * Plays the caller's end of a scripted phone call to a device over a websocket, and keeps a record
 * of what the device did. A connection with an accepted token and a known call id takes its script
 * out of the hub and becomes a Caller, which lives as long as one of its pending handlers holds
 * it. A 20 ms tick sends audio while a read loop notes the device's messages; both work on the
 * call's record in the hub. Ending goes through close, which lets queued messages out first, and
 * then finish. The remaining functions answer the switch endpoint, compute reply delays from a
 * record, and convert mu-law and WAV audio.
 */
#include "pstn_caller.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <deque>
#include <nlohmann/json.hpp>

namespace orlind::testsvc {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

constexpr std::string_view kPath = "/v1/pstn/ws";
constexpr std::size_t kFrame = 160;
constexpr std::size_t kMaxDeviceMessage = 64 * 1024;

// The "call" parameter of the query, percent-decoded; empty when absent or malformed.
std::string call_of(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  // Walks the parameters in order and the first "call=" decides: "?x=1&call=a%2Bb" gives "a+b",
  // while a plain '+' becomes a space.
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (!param.starts_with("call=")) continue;
    std::string out;
    for (std::size_t i = 5; i < param.size(); ++i) {
      if (param[i] != '%') {
        out += param[i] == '+' ? ' ' : param[i];
        continue;
      }
      // Both hex digits must be present and valid before std::stoi sees them, since it throws on
      // text it can't convert. A cut-off "%4" makes the whole id empty, which start answers with
      // 404.
      if (i + 2 >= param.size() || !std::isxdigit(static_cast<unsigned char>(param[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(param[i + 2])))
        return {};
      out += static_cast<char>(std::stoi(std::string(param.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    }
    return out;
  }
  return {};
}

template <class Stream>
void refuse(Stream stream, const Request& request, unsigned status) {
  // The write finishes after this function has returned, so the handler shares ownership of the
  // stream and the response to keep both alive until then.
  auto s = std::make_shared<Stream>(std::move(stream));
  auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status),
                                                                 request.version());
  res->set(http::field::content_type, "application/json");
  res->body() = nlohmann::json{{"error", status == 401 ? "unauthorized" : "no such call"}}.dump();
  res->keep_alive(false);
  res->prepare_payload();
  http::async_write(*s, *res, [s, res](beast::error_code, std::size_t) {
    beast::error_code ignored;
    beast::get_lowest_layer(*s).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both,
                                                  ignored);
  });
}

// One call from handshake to hang-up. Must be owned by a shared_ptr, because each handler takes
// shared_from_this, and the hub must outlive it. closing_ means no new messages are taken but
// queued ones still go out; done_ means the record is final and nothing more is sent.
template <class Next>
class Caller final : public std::enable_shared_from_this<Caller<Next>> {
 public:
  Caller(Next next, Hub& hub, std::string call, PstnCallScript script)
      : ws_(std::move(next)),
        hub_(hub),
        call_(std::move(call)),
        script_(std::move(script)),
        fault_at_(script_.audio.size() / 2),
        timer_(ws_.get_executor()) {}

  void run(Request request) {
    // The websocket layer has its own timeouts, and the timer of the TCP stream below would
    // interfere with them, so that one is switched off first.
    beast::get_lowest_layer(ws_).expires_never();
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = 10s;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxDeviceMessage);
    // The upgrade request was already read from the stream, so it is passed in rather than read
    // again. The clock and the record's connected flag start only once the handshake succeeds;
    // times in the record count from here.
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->started_ = std::chrono::steady_clock::now();
      self->record().connected = true;
      nlohmann::json start{{"type", "start"}, {"call_id", self->call_}, {"to", "+15550009999"}};
      start["from"] = self->script_.from ? nlohmann::json(*self->script_.from) : nlohmann::json();
      start["max_secs"] =
          self->script_.max_secs ? nlohmann::json(*self->script_.max_secs) : nlohmann::json();
      start["attestation"] =
          self->script_.attestation ? nlohmann::json(*self->script_.attestation) : nlohmann::json();
      self->queue(start.dump(), false);
      self->read();
      self->tick();
    });
  }

 private:
  // Looks the record up on each use instead of keeping a pointer. start has put a fresh record
  // there before the Caller exists.
  PstnCallRecord& record() { return hub_.pstn().calls[call_]; }

  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->finish("closed");
        return;
      }
      // The bytes are copied out and the buffer emptied before the next read, which would
      // otherwise append its message to this one.
      std::string data = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->on_message(data, self->ws_.got_binary());
      if (!self->done_) self->read();
    });
  }

  void on_message(const std::string& data, bool binary) {
    PstnCallRecord& r = record();
    if (binary) {
      // Arrival times are appended in order, which the binary search in pstn_reply_delays depends
      // on.
      r.device_frames_us.push_back(since_start_us());
      ++r.frames;
      if (data.size() != kFrame) ++r.odd_frames;
      r.heard += data;
      return;
    }
    // Parsing without exceptions turns bad JSON into a non-object, which leaves type empty and
    // counts as another text. The type test also guards the call_id lookup below, because value()
    // throws on anything but an object.
    const auto j = nlohmann::json::parse(data, nullptr, false);
    const std::string type = j.is_object() && j.value("type", nlohmann::json()).is_string()
                                 ? j["type"].get<std::string>()
                                 : "";
    if (type == "clear") {
      ++r.clears;
    } else if (type == "end" && j.value("call_id", nlohmann::json()) == call_) {
      ++r.ends;
      close("device");
    } else {
      ++r.other_texts;
    }
  }

  // One frame every 20 ms: the caller's audio, then silence, then the hang-up.
  void tick() {
    // Sends at most one step of the call and then re-arms the timer. Paths that end the call
    // return before that, so no further tick is scheduled.
    if (done_) return;
    if (const auto cue = hub_.pstn().cues.find(call_); cue != hub_.pstn().cues.end()) {
      const bool hang_up = cue->second.hang_up;
      if (!cue->second.audio.empty()) {
        // What was left of the last frame of audio is silence on the line.
        if (played_ > script_.audio.size()) script_.audio.resize(played_, '\xFF');
        script_.audio += cue->second.audio;
        // The tail of silence is counted afresh after the new audio.
        silence_ = 0ms;
      }
      // hang_up was copied above because erasing invalidates the cue. A cue that hangs up ends the
      // call in this tick, so audio that came with it is not played.
      hub_.pstn().cues.erase(cue);
      if (hang_up) {
        queue(R"({"type":"hangup"})", false);
        close("hangup");
        return;
      }
    }
    // The faults come halfway through the audio that was staged.
    if (script_.fault != PstnFault::none && !faulted_ && played_ >= fault_at_) {
      // Set first so a fault happens once. After the huge message the tick carries on, and the
      // normal frame follows it.
      faulted_ = true;
      if (script_.fault == PstnFault::huge_control) {
        queue("{\"type\":\"note\",\"x\":\"" + std::string(16 * 1024 * 1024, 'x') + "\"}", false);
      } else if (script_.fault == PstnFault::drop_mid_turn) {
        record().ended_by = "fault";
        drop();
        return;
      }
    }
    if (script_.fault == PstnFault::bad_frames && !faulted_) {
      faulted_ = true;
      // None of these sizes is the 160 bytes of a proper frame. Together they advance played_ by
      // 1569, and the min keeps substr from throwing once that is beyond the end of the audio.
      for (std::size_t n : {0, 1, 7, 161, 400, 1000}) {
        queue(script_.audio.substr(std::min(played_, script_.audio.size()), n), true);
        played_ += n;
      }
    } else if (played_ < script_.audio.size()) {
      std::string frame = script_.audio.substr(played_, kFrame);
      frame.resize(kFrame, '\xFF');  // a line carries whole frames: the last one ends in silence
      note_voice(frame);
      queue(std::move(frame), true);
      played_ += kFrame;
    } else if (silence_ < script_.tail) {
      // An empty frame counts as silence. With a tail of 100 ms this branch runs five times and
      // the sixth tick hangs up.
      note_voice({});
      queue(std::string(kFrame, '\xFF'), true);
      silence_ += 20ms;
    } else {
      // Needed when the tail is zero: the last voiced stretch would otherwise never get its end
      // recorded.
      note_voice({});
      // Must be queued before close, since queue discards whatever comes after closing_ is set.
      queue(R"({"type":"hangup"})", false);
      close("hangup");
      return;
    }
    timer_.expires_after(20ms);
    timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->tick();
    });
  }

  std::int64_t since_start_us() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 started_)
        .count();
  }

  // Marks where a stretch of voice ends: a frame with a sample beyond the line's noise
  // follows none.
  void note_voice(std::string_view frame) {
    // Voiced frames at 0, 20 and 40 ms followed by a quiet one at 60 ms record one end at about
    // 40,000 µs. Clearing last_voiced_us_ keeps later quiet frames from recording it again, and a
    // single quiet frame is enough to end a stretch.
    bool voiced = false;
    for (const std::int16_t v : mulaw_to_pcm(frame)) voiced = voiced || v > 1000 || v < -1000;
    if (voiced) {
      last_voiced_us_ = since_start_us();
    } else if (last_voiced_us_) {
      record().voice_ends_us.push_back(*last_voiced_us_);
      last_voiced_us_.reset();
    }
  }

  void queue(std::string message, bool binary) {
    if (closing_ || done_) return;
    out_.emplace_back(std::move(message), binary);
    flush();
  }

  void flush() {
    // A websocket stream allows one write at a time, so writing_ holds back the next until the
    // handler clears it. The close handshake starts only when the queue is empty, and sets
    // writing_ too so that it can't start twice.
    if (writing_ || done_) return;
    if (out_.empty()) {
      if (closing_) {
        writing_ = true;
        ws_.async_close(websocket::close_code::normal,
                        [self = this->shared_from_this()](beast::error_code) {
                          self->writing_ = false;
                          self->finish(self->ended_by_);
                        });
      }
      return;
    }
    writing_ = true;
    ws_.binary(out_.front().second);
    // The buffer only points at the front message, which therefore stays in the deque until the
    // write is done. Appending to a deque leaves references to its elements valid.
    ws_.async_write(boost::asio::buffer(out_.front().first),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) {
                        self->finish("closed");
                        return;
                      }
                      self->out_.pop_front();
                      self->flush();
                    });
  }

  void close(std::string by) {
    if (closing_ || done_) return;
    closing_ = true;
    ended_by_ = std::move(by);
    timer_.cancel();
    flush();
  }

  void drop() {
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    // Linger with a zero timeout makes the close reset the connection, so the device sees it break
    // without a websocket close.
    socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    finish("fault");
  }

  void finish(const std::string& by) {
    // Several paths can arrive here, among them handlers that fail because the socket was closed
    // below; only the first counts. A reason already in the record is kept.
    if (done_) return;
    done_ = true;
    timer_.cancel();
    PstnCallRecord& r = record();
    if (r.ended_by.empty()) r.ended_by = by;
    r.finished = true;
    // Comes after the record is complete, so whoever reacts to the change finds finished and
    // ended_by set.
    hub_.pstn_changed();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  websocket::stream<Next> ws_;
  Hub& hub_;
  std::string call_;
  // Must be declared before fault_at_, which is computed from its audio. Members are initialised
  // in declaration order.
  PstnCallScript script_;
  std::size_t fault_at_;
  boost::asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<std::string, bool>> out_;
  std::size_t played_ = 0;
  std::chrono::milliseconds silence_{0};
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::optional<std::int64_t> last_voiced_us_;
  bool faulted_ = false, writing_ = false, closing_ = false, done_ = false;
  std::string ended_by_;
};

template <class Stream>
void start(Stream stream, Request request, Hub& hub) {
  // The token is checked before the call id, so a client without a good token gets 401 whether or
  // not the call exists.
  const auto auth = request.find(http::field::authorization);
  if (auth == request.end() || !hub.model_token_ok(std::string_view(auth->value()))) {
    refuse(std::move(stream), request, 401);
    return;
  }
  const std::string call =
      call_of(std::string_view(request.target().data(), request.target().size()));
  auto& scripts = hub.pstn().scripts;
  const auto it = scripts.find(call);
  if (call.empty() || it == scripts.end()) {
    refuse(std::move(stream), request, 404);
    return;
  }
  // A script serves one connection: a second one with the same id gets 404 until a script is
  // staged again. The record is reset and cues left from before the connection are dropped, so the
  // call starts from its script alone.
  PstnCallScript script = std::move(it->second);
  scripts.erase(it);
  hub.pstn().calls[call] = PstnCallRecord{};
  hub.pstn().cues.erase(call);
  std::make_shared<Caller<Stream>>(std::move(stream), hub, call, std::move(script))
      ->run(std::move(request));
}

}  // namespace

std::optional<HttpAnswer> pstn_switch_answer(Hub& hub, bool post, std::string_view target,
                                             std::string_view body,
                                             std::string_view authorization) {
  // Another path gives nullopt, which differs from an error answer.
  if (target.substr(0, target.find('?')) != "/v1/pstn/secretary") return std::nullopt;
  auto error = [](unsigned status, const char* text) {
    return HttpAnswer{status, "application/json", nlohmann::json{{"error", text}}.dump()};
  };
  if (!hub.model_token_ok(authorization)) return error(401, "unknown device token");
  PstnSwitchState& duty = hub.pstn().duty;
  ++duty.requests;
  // The setting is kept per authorization value and starts as false when that value is first seen.
  bool& enabled = duty.enabled[std::string(authorization)];
  if (post && duty.fail_status) return error(duty.fail_status, "the switch failed");
  if (post) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("enabled") || !j["enabled"].is_boolean())
      return error(400, "the body must be {\"enabled\": true|false}");
    // While the switch is unavailable a valid POST still gets 200, but with the old value of
    // enabled.
    if (duty.available) enabled = j["enabled"].get<bool>();
  }
  nlohmann::json out{{"enabled", enabled}, {"available", duty.available}, {"number", duty.number}};
  // Three cases: unset leaves the field out, an empty string gives null, and other text is passed
  // on as it is.
  if (duty.forward_all_seen_at)
    out["forward_all_seen_at"] = duty.forward_all_seen_at->empty()
                                     ? nlohmann::json()
                                     : nlohmann::json(*duty.forward_all_seen_at);
  if (!duty.last_diversion_reason.empty())
    out["last_diversion_reason"] = duty.last_diversion_reason;
  if (!duty.last_diversion_at.empty()) out["last_diversion_at"] = duty.last_diversion_at;
  hub.pstn_changed();
  return HttpAnswer{200, "application/json", out.dump()};
}

std::vector<std::optional<std::int64_t>> pstn_reply_delays(const PstnCallRecord& record) {
  // A frame within this long before the voice's end means the device was still talking.
  constexpr std::int64_t kBusyUs = 60'000;
  const auto& ends = record.voice_ends_us;
  const auto& frames = record.device_frames_us;
  std::vector<std::optional<std::int64_t>> out;
  // Gives one entry per voice end, in order; both lists must be ascending. With ends at 1,000,000
  // and 3,000,000 and frames at 1,400,000 and 1,420,000 the result is 400,000 and nullopt. A frame
  // at 960,000 would make the first nullopt too, as it falls within the 60,000 before that end.
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto first = std::lower_bound(frames.begin(), frames.end(), ends[i]);
    const bool busy = first != frames.begin() && *std::prev(first) > ends[i] - kBusyUs;
    const bool before_next =
        first != frames.end() && (i + 1 == ends.size() || *first < ends[i + 1]);
    out.push_back(!busy && before_next ? std::optional(*first - ends[i]) : std::nullopt);
  }
  return out;
}

bool is_pstn_target(std::string_view target) {
  return target.substr(0, target.find('?')) == kPath;
}

void start_pstn_call(PlainStream stream, Request request, Hub& hub) {
  start(std::move(stream), std::move(request), hub);
}
void start_pstn_call(TlsStream stream, Request request, Hub& hub) {
  start(std::move(stream), std::move(request), hub);
}

std::string pcm_to_mulaw(std::span<const std::int16_t> samples) {
  std::string out(samples.size(), '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Held as int because -32768 has no positive counterpart in 16 bits.
    const int s = samples[i];
    const int sign = s < 0 ? 0x80 : 0;
    const int m = s < 0 ? -s : s;
    // The bias of 132 guarantees a set bit at position 7 or above, so the search below finds an
    // exponent from 0 to 7. Larger magnitudes are clipped to 32767. For 1000 the biased value is
    // 1132, exponent 3, mantissa 1, and the byte 0xCE.
    const int biased = m <= 32635 ? m + 132 : 32767;
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(biased & mask); mask >>= 1) --exponent;
    const int mantissa = (biased >> (exponent + 3)) & 0x0F;
    out[i] = static_cast<char>(~(sign | (exponent << 4) | mantissa) & 0xFF);
  }
  return out;
}

std::vector<std::int16_t> mulaw_to_pcm(std::string_view bytes) {
  std::vector<std::int16_t> out(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int u = ~static_cast<unsigned char>(bytes[i]) & 0xFF;
    // Undoes the bias and shift: 0xCE inverts to 0x31, (8 + 132) << 3 is 1120, and less 132 gives
    // 988 for the original 1000. 0xFF gives exactly 0, which is why it serves as silence.
    const int t = (((u & 0x0F) << 3) + 132) << ((u & 0x70) >> 4);
    out[i] = static_cast<std::int16_t>((u & 0x80) ? 132 - t : t - 132);
  }
  return out;
}

namespace {
// Reads n bytes, lowest first: 0x40 0x1F is 8000. There is no bounds check, so callers must make
// sure that at + n lies within b.
std::uint32_t le(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
void put(std::string& out, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

std::optional<std::vector<std::int16_t>> read_phone_wav(std::string_view b) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return std::nullopt;
  bool fmt_ok = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string_view id = b.substr(at, 4);
    const std::size_t size = le(b, at + 4, 4);
    // Accepts only uncompressed mono at 8000 Hz with 16 bits. The chunk has to come before "data",
    // or the file is rejected.
    if (id == "fmt " && at + 24 <= b.size())
      fmt_ok = le(b, at + 8, 2) == 1 && le(b, at + 10, 2) == 1 && le(b, at + 12, 4) == 8000 &&
               le(b, at + 22, 2) == 16;
    if (id == "data") {
      if (!fmt_ok) return std::nullopt;
      // A data size larger than the file is cut to what is there, and an odd last byte is dropped.
      const std::size_t end = std::min(b.size(), at + 8 + size);
      std::vector<std::int16_t> out((end - at - 8) / 2);
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(le(b, at + 8 + 2 * i, 2));
      return out;
    }
    // Chunks are padded to an even length that their size doesn't include: one of size 5 at offset
    // 12 is followed by the next at 26.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

std::string phone_wav(std::span<const std::int16_t> samples) {
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36. For 160 samples
  // data is 320, this field 356 and the file 364 bytes.
  put(out, data + 36, 4);
  out += "WAVEfmt ";
  put(out, 16, 4);
  put(out, 1, 2);
  put(out, 1, 2);
  put(out, 8000, 4);
  put(out, 16000, 4);
  put(out, 2, 2);
  put(out, 16, 2);
  out += "data";
  put(out, data, 4);
  for (auto s : samples) put(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

}  // namespace orlind::testsvc
