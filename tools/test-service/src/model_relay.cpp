// The scripted model. Behaviours a user turn "script:<name> <args>" asks for:
//   pieces <n>            n pieces "p0 " .. "p<n-1> ", then the final event
//   slow <n> <ms>         the same, one piece every <ms> (for cancelling mid-answer)
//   head-delay <ms>       nothing at all for <ms>, then the default answer
//   silence <ms>          one piece, then <ms> of silence, then the rest
//   cut                   two pieces, then the connection ends without the final event
//   status <code> [<c>]   that status, body {"code": <c>, "error": {...}} naming the credential
//   stream-error <type>   one piece, then the style's error event of <type>
//   huge <bytes>          one event of about <bytes> bytes, then the final event
//   endless <bytes>       <bytes> without a line end, then the connection stays open
//   bad-utf8              one piece, then an event with bytes that are not UTF-8
//   tiny <n>              n events of one character each, then the final event
//   junk                  comments, event names, non-JSON data and role-only deltas around
//                         two pieces
//   refuse-speed          400 when the body carries speed options, else the default answer
#include "model_relay.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <nlohmann/json.hpp>
#include <sstream>

namespace orlind::testsvc {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

// Compared whole: with a query string added, the target is no longer taken as a model call.
constexpr std::string_view kRelay = "/v1/secretary/model";
constexpr std::string_view kTest = "/v1/model-test/";
// Ends a held connection whose client never closes it.
constexpr std::chrono::seconds kHoldLimit{30};

// Picked by request path in plan(): `chat` sends bare data lines ending in [DONE], `messages`
// sends named events.
enum class Style { chat, messages };

// One stretch of an answer, played in order by ModelAnswer. `repeat` writes the same bytes again,
// so 16 MiB of filler needs one 64 KiB string written 256 times; 0 writes nothing. `wait` applies
// once, before the first write, not between repeats.
struct Step {
  std::string bytes;
  std::size_t repeat = 1;
  std::chrono::milliseconds wait{0};  // before the bytes
  bool hold = false;                  // keep the connection open afterwards
};

// Without a length the body ends where the connection does, which is what lets an event stream run
// on or break off at will.
std::string head(unsigned status, std::string_view type, std::optional<std::size_t> length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Answer\r\nContent-Type: ";
  out += type;
  out += "\r\nCache-Control: no-cache\r\nConnection: close\r\n";
  if (length) out += "Content-Length: " + std::to_string(*length) + "\r\n";
  return out + "\r\n";
}

std::vector<Step> whole(unsigned status, const nlohmann::json& body) {
  const std::string text = body.dump();
  return {Step{head(status, "application/json", text.size()) + text}};
}

// dump() escapes quotes and line ends in the text, so it cannot break the event apart; the blank
// line at the end closes the event.
std::string piece_event(Style style, std::string_view text) {
  if (style == Style::chat)
    return "data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}.dump() +
           "\n\n";
  return "event: content_block_delta\ndata: " +
         nlohmann::json{{"type", "content_block_delta"},
                        {"index", 0},
                        {"delta", {{"type", "text_delta"}, {"text", text}}}}
             .dump() +
         "\n\n";
}

// Carries no text yet: a client sees a role or start events before the first piece.
std::string opening(Style style) {
  if (style == Style::chat)
    return "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n";
  return "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"m1\"}}\n\n"
         "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0}\n\n"
         "event: ping\ndata: {\"type\":\"ping\"}\n\n";
}

// Its absence is how a client tells a broken-off stream from a finished one.
std::string final_event(Style style) {
  if (style == Style::chat) return "data: [DONE]\n\n";
  return "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
         "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{}}\n\n"
         "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
}

std::string error_event(Style style, std::string_view type) {
  if (style == Style::chat)
    return "data: " + nlohmann::json{{"error", {{"message", type}, {"type", type}}}}.dump() + "\n\n";
  return "event: error\ndata: " +
         nlohmann::json{{"type", "error"}, {"error", {{"type", type}, {"message", "stream failed"}}}}.dump() +
         "\n\n";
}

// Splits at any white space and drops runs of it, so blank text gives an empty list.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A turn that is one piece of outside text in its tags, "<name>text</name>" (how the phone
// secretary hands over what a caller said), without them: a model answering it would not
// say the tags, and a secretary would speak them. Any other turn as it is.
std::string_view untagged(std::string_view turn) {
  if (!turn.starts_with('<')) return turn;
  const std::size_t open_end = turn.find('>');
  // No closing bracket at all, or "<>" with an empty name.
  if (open_end == std::string_view::npos || open_end == 1) return turn;
  const std::string_view name = turn.substr(1, open_end - 1);
  // Turns away closing tags and tags with attributes, such as "</a>" or "<a b>", leaving the turn
  // untouched.
  if (name.find_first_of("</> \t\n") != std::string_view::npos) return turn;
  const std::string close = "</" + std::string(name) + ">";
  // The size check also keeps the subtraction below from going under zero.
  if (turn.size() < open_end + 1 + close.size() || !turn.ends_with(close)) return turn;
  // For "<caller>hi</caller>", open_end is 7, the closing tag has 9 characters and the turn 19, so
  // 19 - 7 - 1 - 9 = 2 characters from position 8 remain: "hi". The result is a view into `turn`.
  return turn.substr(open_end + 1, turn.size() - open_end - 1 - close.size());
}

// The ordinary answer: the turn repeated, one word per event, 5 ms apart.
std::vector<Step> echo(Style style, std::string_view turn, std::chrono::milliseconds first_wait = 0ms) {
  // The head shares a step with the opening, so first_wait delays even the status line.
  std::vector<Step> steps{{head(200, "text/event-stream", std::nullopt) + opening(style), 1, first_wait}};
  std::vector<std::string> words = words_of(untagged(turn));
  words.insert(words.begin(), {"Local", "test", "model:"});
  // Words after the first carry a leading space, so the pieces join into a sentence: "hi there"
  // goes out as "Local", " test", " model:", " hi", " there".
  for (std::size_t i = 0; i < words.size(); ++i)
    steps.push_back({piece_event(style, (i ? " " : "") + words[i]), 1, 5ms});
  steps.push_back({final_event(style)});
  return steps;
}

// Falls back when the argument is missing, does not start as a number or is out of range. Trailing
// letters are ignored, so "12ms" reads as 12.
std::size_t number(const std::vector<std::string>& args, std::size_t at, std::size_t fallback) {
  if (at >= args.size()) return fallback;
  try {
    return std::stoul(args[at]);
  } catch (...) {
    return fallback;
  }
}

// Turns a script line into steps without sending anything. args[0] must exist, which plan()
// checks; the steps copy what they need from `credential` and `body`.
std::vector<Step> scripted(Style style, const std::vector<std::string>& args,
                           std::string_view credential, std::string_view body) {
  const std::string& name = args[0];
  const auto start = [&] { return Step{head(200, "text/event-stream", std::nullopt) + opening(style)}; };
  // The gap comes before each piece and not before the final event. With n = 0 only the opening
  // and the final event remain.
  const auto pieces = [&](std::size_t n, std::chrono::milliseconds gap) {
    std::vector<Step> steps{start()};
    for (std::size_t i = 0; i < n; ++i)
      steps.push_back({piece_event(style, "p" + std::to_string(i) + " "), 1, gap});
    steps.push_back({final_event(style)});
    return steps;
  };
  if (name == "pieces") return pieces(number(args, 1, 5), 2ms);
  if (name == "slow") return pieces(number(args, 1, 50), std::chrono::milliseconds(number(args, 2, 100)));
  if (name == "head-delay")
    return echo(style, "after a wait", std::chrono::milliseconds(number(args, 1, 6000)));
  // Unlike head-delay, the status line and a first piece are already out when the wait begins.
  if (name == "silence")
    return {start(), {piece_event(style, "before ")},
            {piece_event(style, "after"), 1, std::chrono::milliseconds(number(args, 1, 9000))},
            {final_event(style)}};
  // Running out of steps closes the connection, so leaving out the final event is all it takes.
  if (name == "cut") return {start(), {piece_event(style, "one ")}, {piece_event(style, "two"), 1, 2ms}};
  if (name == "status") {
    const auto status = static_cast<unsigned>(number(args, 1, 500));
    nlohmann::json answer = {{"error", {{"message", "refused for " + std::string(credential)}}}};
    // Stays a JSON string even for digits: "status 429 7" gives "code": "7".
    if (args.size() > 2) answer["code"] = args[2];
    return whole(status, answer);
  }
  if (name == "stream-error")
    return {start(), {piece_event(style, "partial ")},
            {error_event(style, args.size() > 1 ? args[1] : "server_error"), 1, 2ms}};
  // Prefix, filler and suffix are separate steps but no blank line parts them, so they form a
  // single event. The size is rounded down to whole 64 KiB chunks: 100000 bytes become 65536, and
  // less than one chunk gives no filler.
  if (name == "huge") {
    const std::size_t bytes = number(args, 1, 16u << 20);
    const std::string prefix = style == Style::chat
                                   ? "data: {\"choices\":[{\"delta\":{\"content\":\""
                                   : "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"";
    constexpr std::size_t kChunk = 64 * 1024;
    return {start(), {prefix}, {std::string(kChunk, 'x'), bytes / kChunk},
            {"\"}}]}\n\n" + final_event(style)}};
  }
  if (name == "endless") {
    constexpr std::size_t kChunk = 64 * 1024;
    // The default of 4 MiB makes 64 writes. `hold` takes effect once the last of them is done.
    Step line{std::string(kChunk, 'y'), number(args, 1, 4u << 20) / kChunk};
    line.hold = true;
    return {start(), {"data: "}, line};
  }
  // Written as a literal because dump() throws on bytes that are not valid UTF-8.
  if (name == "bad-utf8")
    return {start(), {piece_event(style, "fine ")}, {"data: {\"x\":\"\xff\xfe\xc0\xaf\"}\n\n"},
            {final_event(style)}};
  // Events are batched by the thousand to keep the number of writes low: n = 2500 sends the batch
  // twice, then 500 events together with the final one.
  if (name == "tiny") {
    const std::size_t n = number(args, 1, 100000);
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += piece_event(style, "t");
    std::vector<Step> steps{start(), {batch, n / 1000}};
    std::string rest;
    for (std::size_t i = 0; i < n % 1000; ++i) rest += piece_event(style, "t");
    steps.push_back({rest + final_event(style)});
    return steps;
  }
  // The noise is the same for both styles; only "kept " and "too" follow the chosen one. One blank
  // line ends in CR LF among plain LF lines.
  if (name == "junk")
    return {start(),
            {": a comment\n\nevent: noise\ndata: not json at all\n\ndata: [1,2]\n\nid: 7\n\n" +
             piece_event(style, "kept ") + "data: {\"choices\":[]}\n\n" +
             "data: {\"choices\":[{\"delta\":{\"tool_calls\":[]}}]}\n\n" +
             "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"input_json_delta\"}}\n\r\n" +
             piece_event(style, "too") + final_event(style)}};
  if (name == "refuse-speed") {
    // Searches the raw text, so a quoted name counts at any depth of the body.
    const bool speed = body.find("\"output_config\"") != std::string_view::npos ||
                       body.find("\"thinking\"") != std::string_view::npos ||
                       body.find("\"reasoning_effort\"") != std::string_view::npos;
    if (speed) return whole(400, {{"error", {{"message", "unknown member"}}}});
    return echo(style, "without speed options");
  }
  return whole(400, {{"code", "unknown_script"}});
}

// The last user turn of a request body.
std::optional<std::string> last_user_turn(const nlohmann::json& body) {
  // A body that failed to parse is not an object either, so bad JSON ends here too.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return std::nullopt;
  // Later turns overwrite earlier ones. A user turn whose content is not a string, such as a list
  // of parts, is passed over, and an earlier one may be used.
  std::optional<std::string> last;
  for (const auto& m : body["messages"])
    if (m.is_object() && m.value("role", "") == "user" && m.contains("content") && m["content"].is_string())
      last = m["content"].get<std::string>();
  return last;
}

// Field names match in any letter case, and a missing field reads as empty. The view points into
// the request, so copy it before the request goes.
std::string_view header(const Request& r, std::string_view name) {
  const auto h = r.find(beast::string_view(name.data(), name.size()));
  return h == r.end() ? std::string_view() : std::string_view(h->value().data(), h->value().size());
}

// Words inside the key choose the failure, tested in this order: a key with both "refused" and
// "busy" gets 401. Other keys get the list.
std::vector<Step> model_list(Style style, std::string_view key) {
  if (key.find("refused") != std::string_view::npos) return whole(401, {{"error", "bad key"}});
  if (key.find("broke") != std::string_view::npos) return whole(402, {{"error", "no balance"}});
  if (key.find("busy") != std::string_view::npos) return whole(429, {{"error", "slow down"}});
  if (key.find("down") != std::string_view::npos) return whole(503, {{"error", "overloaded"}});
  if (style == Style::chat)
    return whole(200, {{"object", "list"},
                       {"data", {{{"id", "test-embed-1"}}, {{"id", "test-large"}}, {{"id", "test-mini"}}}}});
  return whole(200, {{"data", {{{"id", "test-sonnet-1"}}, {{"id", "test-haiku-1"}}}}});
}

// Decides the whole answer before anything is sent. The order matters: stats and lookups come
// first and are not counted, then the method, the counters, the credential and finally the turn.
std::vector<Step> plan(const Request& request, Hub& hub) {
  const std::string_view target(request.target().data(), request.target().size());
  ModelRelayStats& stats = hub.model_relay();
  // Answered for any method and before the counters, so asking for the figures does not change
  // them.
  if (target == "/v1/model-test/stats") {
    return whole(200, {{"requests", stats.requests},
                       {"closed_early", stats.closed_early},
                       {"bodies", nlohmann::json(stats.bodies)}});
  }
  const bool post = request.method() == http::verb::post;
  const std::string_view auth = header(request, "authorization");
  const std::string_view api_key = header(request, "x-api-key");
  // A header without "Bearer " is replaced by the word "refused", which model_list answers with
  // 401.
  if (!post && target == "/v1/model-test/openai/models")
    return model_list(Style::chat, auth.starts_with("Bearer ") ? auth.substr(7) : "refused");
  if (!post && target == "/v1/model-test/anthropic/models") return model_list(Style::messages, api_key);
  if (!post && target == "/v1/model-test/openai/key") {
    if (!auth.starts_with("Bearer ") || auth.find("refused") != std::string_view::npos)
      return whole(401, {{"error", "bad key"}});
    return whole(200, {{"data", {{"label", "test"}}}});
  }
  if (!post) return whole(405, {{"code", "use_post"}});

  // Counted ahead of the credential checks, so refused requests show up in the stats as well.
  ++stats.requests;
  // Only the latest 16 bodies stay; the 17th pushes out the first.
  stats.bodies.push_back(request.body());
  while (stats.bodies.size() > 16) stats.bodies.pop_front();

  Style style = Style::chat;
  std::string credential;
  if (target == kRelay) {
    if (!hub.model_token_ok(auth)) return whole(401, {{"code", "unauthorized"}});
    // "Bearer " is 7 characters long; the cut presumes that a header accepted by the hub begins
    // with it.
    credential = std::string(auth.substr(7));
  } else if (target == "/v1/model-test/openai/chat/completions") {
    // A size of exactly 7 is the scheme with no token behind it.
    if (!auth.starts_with("Bearer ") || auth.size() == 7) return whole(401, {{"error", "no key"}});
    credential = std::string(auth.substr(7));
  } else if (target == "/v1/model-test/anthropic/messages") {
    style = Style::messages;
    if (api_key.empty() || header(request, "anthropic-version") != "2023-06-01")
      return whole(401, {{"type", "error"}, {"error", {{"type", "authentication_error"}}}});
    credential = std::string(api_key);
  } else {
    return whole(404, {{"code", "not_found"}});
  }
  // Reached on all three paths, after each one's own check, so the word in a credential forces a
  // 401 everywhere.
  if (credential.find("refused") != std::string::npos)
    return whole(401, {{"error", {{"message", "Incorrect API key provided: " + credential}}}});
  // The `false` turns exceptions off: broken JSON yields a discarded value, and the missing turn
  // then gives 400.
  const nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
  const auto turn = last_user_turn(body);
  if (!turn) return whole(400, {{"code", "bad_request"}});
  constexpr std::string_view kScript = "script:";
  if (turn->starts_with(kScript)) {
    // "script:slow 3 50" becomes "slow", "3", "50". With nothing after the colon the list is empty
    // and the turn is echoed as ordinary text.
    const auto args = words_of(std::string_view(*turn).substr(kScript.size()));
    if (!args.empty()) return scripted(style, args, credential, request.body());
  }
  return echo(style, *turn);
}

// Plays the steps on a stream it owns. A read that watches for the client's close runs beside the
// chain of writes and waits, so two operations may be pending, each holding a reference to the
// object.
template <class Stream>
class ModelAnswer final : public std::enable_shared_from_this<ModelAnswer<Stream>> {
 public:
  ModelAnswer(Stream stream, Hub& hub, std::vector<Step> steps)
      : stream_(std::move(stream)), hub_(hub), timer_(stream_.get_executor()), steps_(steps.begin(), steps.end()) {}

  void run() {
    // The stream still carries the deadline of the request read, which would cut off long waits
    // and held connections.
    beast::get_lowest_layer(stream_).expires_never();
    // Pieces go out as they are written, not held back for a fuller packet.
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    // Started before the steps, so a close during the very first wait is noticed.
    watch();
    next();
  }

 private:
  // The request is read whole, so anything the client does now is its close.
  void watch() {
    stream_.async_read_some(boost::asio::buffer(scratch_),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (!ec) {
                                // Stray bytes are thrown away and the watch goes on.
                                self->watch();
                                return;
                              }
                              if (!self->done_) ++self->hub_.model_relay().closed_early;
                              self->stop();
                            });
  }

  void next() {
    if (stopped_) return;
    if (steps_.empty()) {
      finish();
      return;
    }
    Step& step = steps_.front();
    if (step.wait > 0ms) {
      // The wait is zeroed as it is taken; otherwise the timer's return to next() would start it
      // again and the bytes would never go out.
      timer_.expires_after(std::exchange(step.wait, 0ms));
      timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
        if (!ec) self->next();
      });
      return;
    }
    // Used-up steps are removed here, on the round after their last write, and steps that began at
    // zero go the same way without writing.
    if (step.repeat == 0) {
      const bool hold = step.hold;
      steps_.pop_front();
      if (hold) {
        hold_open();
        return;
      }
      next();
      return;
    }
    // The step stays at the front while the write is pending, because the buffer points into its
    // bytes.
    --step.repeat;
    boost::asio::async_write(stream_, boost::asio::buffer(step.bytes),
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec) {
                                 if (!self->done_) ++self->hub_.model_relay().closed_early;
                                 self->stop();
                                 return;
                               }
                               self->next();
                             });
  }

  // The watch keeps running, so a client that closes first ends the hold early.
  void hold_open() {
    timer_.expires_after(kHoldLimit);
    timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->finish();
    });
  }

  void finish() {
    // Set before the stream closes, so that the read ended by this close does not count as an
    // early one.
    done_ = true;
    stop();
  }

  // Reached from the watch, a failed write or finish(); the flag lets only the first call act, and
  // next() checks it before starting anything new.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    timer_.cancel();
    close_now(stream_);
  }

  Stream stream_;
  Hub& hub_;
  boost::asio::steady_timer timer_;
  // A deque, because steps are taken off the front one by one.
  std::deque<Step> steps_;
  std::array<char, 512> scratch_{};
  bool done_ = false;
  bool stopped_ = false;
};

template <class Stream>
void start(Stream stream, Request request, Hub& hub) {
  // The steps own their text, so the request may go when this function returns.
  auto steps = plan(request, hub);
  std::make_shared<ModelAnswer<Stream>>(std::move(stream), hub, std::move(steps))->run();
}

}  // namespace

// The whole test prefix is claimed, so an unknown path below it gets its 404 or 405 from plan()
// and not from other handlers.
bool is_model_target(std::string_view target) {
  return target == kRelay || target.starts_with(kTest);
}

void start_model_answer(PlainStream stream, Request request, Hub& hub) {
  start(std::move(stream), std::move(request), hub);
}

void start_model_answer(TlsStream stream, Request request, Hub& hub) {
  start(std::move(stream), std::move(request), hub);
}

}  // namespace orlind::testsvc
