/*
 * Backup calls are built, sent and judged here. A call fills a Request, send turns it into an HTTP
 * request and wipes the token, header values and body, and the call then picks out the statuses it
 * accepts and leaves the others to fail. Accepted bodies are read under a size limit before they
 * are decoded. The three hand-off calls go through handoff_post, which marks their bodies as
 * secret. At the edge, api turns a Failure into the error that callers outside are given.
 */
#include "messenger/features/backup/client.h"

#include "crypto/bytes.h"
#include "errors.pb.h"
#include "proto/codec.h"
#include "util/expected.h"

namespace orlind::messenger::backup_client {
namespace {

using net::dial::HttpResponse;

constexpr std::string_view kProtobuf = "application/x-protobuf";
constexpr std::string_view kDecodeFailed = "failed to decode Protobuf message: ";

// Protobuf keeps bytes fields in std::string, so the bytes are copied as they are, zeros included.
// The copy is plain memory, which the caller has to wipe when it holds a secret.
std::string text_of(crypto::ByteView bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// An answer that does not decode becomes Net, so a garbled 200 is treated like a broken transfer
// and not like a refusal.
template <class M>
std::expected<M, Failure> decoded(std::string_view body, std::size_t limit) {
  auto m = proto::decode<M>(body, proto::DecodeLimits{.max_bytes = limit});
  if (!m) return std::unexpected(Failure::net(std::string(kDecodeFailed) + m.error().message));
  return std::move(*m);
}

// Only the message's own copy of the secret is wiped here; the returned bytes still hold it until
// send wipes the request body. The wait message is used with its wait_ms left unset.
std::string relay_message(std::string_view id, crypto::ByteView secret) {
  v1::BackupHandoffWait m;
  m.set_handoff_id(std::string(id));
  m.set_secret(text_of(secret));
  std::string out = m.SerializeAsString();
  wipe_all(*m.mutable_secret());
  return out;
}

net::dial::HttpConfig agent_config(net::DialState* dial_state) {
  net::dial::HttpConfig config;
  config.connect_timeout = kConnectTimeout;
  config.overall_timeout = kCallTimeout;
  config.error_statuses_are_answers = true;  // every status is judged here
  config.state = dial_state;
  return config;
}

}  // namespace

// Growing to the current capacity does not reallocate, so the wipe reaches the very buffer that
// held the secret. If a 40-character value was later replaced in place by one of 10, the old tail
// is overwritten too.
void wipe_all(std::string& s) {
  s.resize(s.capacity());
  crypto::wipe(s);
  s.clear();
}

Client::Client(std::string_view server_url, net::DialState* dial_state)
    : agent_(net::dial::http_agent(agent_config(dial_state), {})) {
  while (server_url.ends_with('/')) server_url.remove_suffix(1);
  // Every trailing slash is gone by now: "host//" has become "host", and appending kPath, which
  // starts with a slash, gives "host/v1/backup".
  base_ = std::string(server_url);
}

std::expected<HttpResponse, Failure> Client::send(Request request) const {
  net::dial::HttpRequest r;
  r.method = std::move(request.method);
  r.url = base_ + std::string(kPath) + request.suffix;
  if (!request.token.empty()) {
    r.headers.emplace_back("Authorization", "Bearer " + request.token);
    // A token marks the request as secret by itself, whatever secret_body says.
    r.carries_secret = true;
  }
  if (!request.content_type.empty()) r.headers.emplace_back("Content-Type", request.content_type);
  for (auto& h : request.headers) r.headers.push_back(std::move(h));
  r.body = std::move(request.body);
  // The mark set for a token is kept, and a relay call without a token still gets it through its
  // body.
  r.carries_secret = r.carries_secret || request.secret_body;
  auto answer = agent_.send(r);
  // Wiping comes before the answer is checked, so a failed send is covered as well. The
  // "Authorization" value is a second copy of the token, which is why the header values are wiped
  // too.
  wipe_all(request.token);
  for (auto& [name, value] : r.headers) wipe_all(value);
  wipe_all(r.body);
  ORLIND_TRY_MAP(net, answer);
  return std::move(*answer);
}

std::expected<std::string, Failure> Client::body(HttpResponse& answer, std::size_t limit) {
  auto bytes = answer.read_all(limit);
  ORLIND_TRY_MAP(net, bytes);
  return std::move(*bytes);
}

Failure Client::net(const net::dial::HttpError& error) {
  return Failure::net(error.message);
}

Failure Client::fail(std::uint16_t status, HttpResponse& answer) {
  // The record starts empty, so a body that is missing, too long or undecodable leaves the
  // defaults and does not hide the original failure.
  v1::Error error;
  if (auto bytes = body(answer, kErrorLimit); bytes && !bytes->empty()) {
    if (auto e = proto::decode<v1::Error>(*bytes, {.max_bytes = kErrorLimit})) error = *e;
  }
  // The code in the body outranks the status, so a rate limit is recognised under whichever status
  // it comes. A wait of 0 is raised to 1 second, which keeps callers from retrying at once.
  if (error.code() == v1::Error::RateLimited) {
    return Failure::later(error.retry_after_s() == 0 ? 1 : error.retry_after_s());
  }
  if (status == 401) return Failure::unauthorized();
  if (status == 404) return Failure::not_found();
  if (status == 423) return Failure::later(1);
  // For example, 503 asks for a retry in 5 seconds, while 409 falls through to a refusal whose
  // text is empty when no error body was decoded.
  if (status >= 500) return Failure::later(5);
  return Failure::refused(error.message());
}

std::expected<v1::BackupInfo, Failure> Client::info(std::string_view token) const {
  auto answer = send({.method = "GET", .suffix = "/info", .token = std::string(token)});
  ORLIND_TRY(answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  if (status != 200) return std::unexpected(fail(status, *answer));
  auto bytes = body(*answer, kInfoLimit);
  ORLIND_TRY(bytes);
  return decoded<v1::BackupInfo>(*bytes, kInfoLimit);
}

std::expected<std::optional<v1::BackupKey>, Failure> Client::get_key(std::string_view token) const {
  auto answer = send({.method = "GET", .suffix = "/key", .token = std::string(token)});
  ORLIND_TRY(answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  if (status == 404 || status == 410) return std::nullopt;
  if (status != 200) return std::unexpected(fail(status, *answer));
  auto bytes = body(*answer, kKeyLimit);
  ORLIND_TRY(bytes);
  auto key = decoded<v1::BackupKey>(*bytes, kKeyLimit);
  // The raw body contains the key as well, so it is wiped before the decoding result is checked;
  // both outcomes are covered.
  wipe_all(*bytes);
  ORLIND_TRY(key);
  return std::optional<v1::BackupKey>(std::move(*key));
}

std::expected<RelayAnswer, Failure> Client::handoff_post(
    std::string_view step, std::string body_bytes, std::optional<std::string_view> token) const {
  auto answer = send({.method = "POST",
                      .suffix = "/handoff/" + std::string(step),
                      .token = token ? std::string(*token) : std::string(),
                      .body = std::move(body_bytes),
                      .content_type = std::string(kProtobuf),
                      .secret_body = true});
  ORLIND_TRY(answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  // The status travels with the empty body so that handoff_wait can tell "nothing yet" from a 200.
  if (status == 204) return RelayAnswer{204, {}};
  // Tested before fail can read the body, so a 404 is NotFound whatever error code it carries;
  // handoff_cancel depends on that kind.
  if (status == 404) return std::unexpected(Failure::not_found());
  if (status != 200) return std::unexpected(fail(status, *answer));
  auto bytes = body(*answer, kRelayLimit);
  ORLIND_TRY(bytes);
  RelayAnswer out{200, crypto::SecretBytes::from_text(*bytes)};
  wipe_all(*bytes);
  return out;
}

std::expected<crypto::SecretBytes, Failure> Client::handoff_put(std::string_view id,
                                                                crypto::ByteView secret,
                                                                crypto::ByteView data) const {
  v1::BackupHandoffPut m;
  m.set_handoff_id(std::string(id));
  m.set_secret(text_of(secret));
  m.set_data(text_of(data));
  std::string body_bytes = m.SerializeAsString();
  // The message's copies go as soon as the body is serialised; the serialised one is left to send.
  wipe_all(*m.mutable_secret());
  wipe_all(*m.mutable_data());
  auto answer = handoff_post("put", std::move(body_bytes), std::nullopt);
  ORLIND_TRY(answer);
  // A 204 and an empty 200 end alike here, without reaching the decoder.
  if (answer->body.empty()) return crypto::SecretBytes();
  auto done = decoded<v1::BackupHandoffPutDone>(answer->body.as_text(), kRelayLimit);
  ORLIND_TRY(done);
  crypto::SecretBytes out = crypto::SecretBytes::from_text(done->secret());
  wipe_all(*done->mutable_secret());
  return out;
}

std::expected<std::optional<crypto::SecretBytes>, Failure> Client::handoff_wait(
    std::string_view id, crypto::ByteView secret, std::uint32_t wait_ms) const {
  v1::BackupHandoffWait m;
  m.set_handoff_id(std::string(id));
  m.set_secret(text_of(secret));
  m.set_wait_ms(wait_ms);
  std::string body_bytes = m.SerializeAsString();
  wipe_all(*m.mutable_secret());
  auto answer = handoff_post("wait", std::move(body_bytes), std::nullopt);
  ORLIND_TRY(answer);
  if (answer->status == 204) return std::nullopt;
  auto data = decoded<v1::BackupHandoffData>(answer->body.as_text(), kRelayLimit);
  ORLIND_TRY(data);
  // The data is taken into SecretBytes first, and only then is the message's plain string wiped.
  crypto::SecretBytes out = crypto::SecretBytes::from_text(data->data());
  wipe_all(*data->mutable_data());
  return std::optional<crypto::SecretBytes>(std::move(out));
}

std::expected<void, Failure> Client::handoff_cancel(std::string_view id,
                                                    crypto::ByteView secret) const {
  auto answer = handoff_post("cancel", relay_message(id, secret), std::nullopt);
  // Cancelling twice therefore succeeds, since the second call's 404 is swallowed; other failures
  // are passed on.
  if (!answer && answer.error().kind != Failure::Kind::NotFound) {
    return std::unexpected(answer.error());
  }
  return {};
}

MessengerError api(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::Net:
      return MessengerError::network(failure.text);
    case Failure::Kind::Later:
      // Rate limits, 423 and server errors all arrive here as Later, so a 503 reaches the caller
      // as status 429 with a wait of 5 seconds.
      return MessengerError::status_error(429, v1::Error::RateLimited, failure.retry_after_s,
                                          std::string(kRateLimitedText));
    case Failure::Kind::NotFound:
      return MessengerError::not_found();
    case Failure::Kind::Unauthorized:
      return MessengerError::status_error(401, v1::Error::Unauthorized, 0, "unauthorized");
    case Failure::Kind::Refused:
      break;
  }
  // The service's own words stay out of what the person is shown.
  return MessengerError::invalid(std::string(kRefusedText));
}

}  // namespace orlind::messenger::backup_client
