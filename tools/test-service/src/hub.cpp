#include "hub.h"

#include "crypto/random.h"
#include "net/close_forms.h"
#include "util/encoding.h"
#include "util/uuid.h"

namespace orlind::testsvc {
namespace {

// A greeting needs nothing but the version; everything else waits for it.
constexpr std::uint32_t kProtocolVersion = 1;

}  // namespace

Hub::Hub(boost::asio::io_context& io, Options options)
    : io_(io),
      options_(std::move(options)),
      signer_(std::make_unique<crypto::Ed25519KeyPair>(crypto::Ed25519KeyPair::generate())),
      route_node_key_(std::make_unique<crypto::Ed25519KeyPair>(crypto::Ed25519KeyPair::generate())) {}

std::int64_t Hub::now_ms() const {
  const util::Clock& clock = options_.clock ? *options_.clock : util::system_clock();
  return clock.wall_ms() + clock_shift_ms_;
}

std::uint64_t Hub::attach(std::shared_ptr<Peer> peer) {
  const std::uint64_t id = next_link_++;
  links_[id] = Link{std::move(peer), std::nullopt, false};
  touch();
  return id;
}

void Hub::detach(std::uint64_t link) {
  auto it = links_.find(link);
  if (it == links_.end()) return;
  if (it->second.address) {
    auto live = live_.find(*it->second.address);
    if (live != live_.end() && live->second == link) live_.erase(live);
  }
  links_.erase(it);
  touch();
}

void Hub::shutdown() {
  for (auto& [id, link] : links_) link.peer->abort();
  links_.clear();
  live_.clear();
  for (auto& weak : timers_) {
    if (auto timer = weak.lock()) timer->cancel();
  }
  timers_.clear();
}

Hub::Link* Hub::live_link(const Address& device) {
  auto it = live_.find(device);
  if (it == live_.end()) return nullptr;
  auto link = links_.find(it->second);
  return link == links_.end() ? nullptr : &link->second;
}

Account* Hub::find_account(std::string_view user_id) {
  auto it = accounts_.find(user_id);
  return it == accounts_.end() ? nullptr : &it->second;
}

const Account* Hub::account(std::string_view user_id) const {
  auto it = accounts_.find(user_id);
  return it == accounts_.end() ? nullptr : &it->second;
}

DeviceState* Hub::find_device(const Address& device) {
  Account* account = find_account(device.user_id);
  if (account == nullptr) return nullptr;
  auto it = account->devices.find(device.device_id);
  return it == account->devices.end() ? nullptr : &it->second;
}

const DeviceState* Hub::device(const Address& device) const {
  const Account* a = account(device.user_id);
  if (a == nullptr) return nullptr;
  auto it = a->devices.find(device.device_id);
  return it == a->devices.end() ? nullptr : &it->second;
}

void Hub::close_link(Link& link, std::uint16_t code, std::string reason) {
  if (link.address) {
    auto live = live_.find(*link.address);
    if (live != live_.end() && &links_.at(live->second) == &link) live_.erase(live);
    link.address.reset();
  }
  link.greeted = false;
  link.peer->close(code, std::move(reason));
}

bool Hub::connected(const Address& device) const { return live_.contains(device); }

// --- frames ---

void Hub::answer(Link& link, std::uint64_t link_id, int body, v1::ServerFrame frame) {
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->body != body) continue;
    if (it->device && (!link.address || *it->device != *link.address)) continue;
    const AnswerRule rule = *it;
    if (--it->times == 0) rules_.erase(it);
    if (rule.action == AnswerRule::Action::drop) return;
    auto timer = std::make_shared<boost::asio::steady_timer>(io_, rule.delay);
    std::erase_if(timers_, [](const auto& w) { return w.expired(); });
    timers_.push_back(timer);
    timer->async_wait([this, timer, link_id, bytes = frame.SerializeAsString()](
                          const boost::system::error_code& ec) mutable {
      if (ec) return;
      auto l = links_.find(link_id);
      if (l != links_.end()) l->second.peer->send(std::move(bytes));
    });
    return;
  }
  link.peer->send(frame.SerializeAsString());
}

void Hub::error(Link& link, std::uint64_t link_id, int body, std::uint64_t request_id,
                v1::Error::Code code, std::string message) {
  v1::ServerFrame frame;
  frame.set_request_id(request_id);
  frame.mutable_error()->set_code(code);
  frame.mutable_error()->set_message(std::move(message));
  answer(link, link_id, body, std::move(frame));
}

void Hub::on_message(std::uint64_t link_id, std::string_view data, bool binary) {
  auto it = links_.find(link_id);
  if (it == links_.end()) return;
  Link& link = it->second;
  touch();
  v1::ClientFrame frame;
  if (!binary) {
    error(link, link_id, 0, 0, v1::Error::BadRequest, "frames are binary messages");
    return;
  }
  if (!frame.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
    // The request id of a frame that does not decode is unknown: answer with 0.
    error(link, link_id, 0, 0, v1::Error::BadRequest, "malformed frame");
    return;
  }
  const int body = static_cast<int>(frame.body_case());
  const std::uint64_t rid = frame.request_id();
  if (body == v1::ClientFrame::BODY_NOT_SET) {
    error(link, link_id, 0, rid, v1::Error::BadRequest, "frame without a body");
    return;
  }
  if (frame.has_hello()) {
    on_hello(link, link_id, frame);
    return;
  }
  if (!link.greeted) {
    error(link, link_id, body, rid, v1::Error::Unauthorized, "hello first");
    return;
  }
  if (frame.has_ping()) {
    if (link.address)
      if (DeviceState* d = find_device(*link.address)) ++d->pings;
    v1::ServerFrame out;
    out.set_request_id(rid);
    out.mutable_pong()->set_client_time_ms(frame.ping().client_time_ms());
    out.mutable_pong()->set_server_time_ms(now_ms());
    if (link.address)
      if (DeviceState* d = find_device(*link.address)) {
        d->route_seq_seen = frame.ping().route_seq();
        if (!d->route_blob.empty() && d->route_seq_seen < d->route_seq)
          out.mutable_pong()->set_r(d->route_blob);
      }
    answer(link, link_id, body, std::move(out));
    return;
  }
  if (!link.address) {
    // The network check's session: it may greet and ping, nothing more.
    error(link, link_id, body, rid, v1::Error::Unauthorized, "no device token");
    return;
  }
  if (on_group_frame(link, link_id, frame)) return;
  switch (frame.body_case()) {
    case v1::ClientFrame::kAck:
      if (DeviceState* d = find_device(*link.address)) ack(*d, frame.ack().seq());
      return;
    case v1::ClientFrame::kSend:
      on_send(link, link_id, frame);
      return;
    case v1::ClientFrame::kKeysUpload:
      if (DeviceState* d = find_device(*link.address)) {
        ++d->key_uploads;
        if (frame.keys_upload().one_time_keys_size() > 0) ++d->one_time_key_uploads;
      }
      on_keys_upload(link, link_id, frame);
      return;
    case v1::ClientFrame::kKeysCountQuery: {
      const DeviceState* d = find_device(*link.address);
      if (d == nullptr) return;
      v1::ServerFrame out;
      out.set_request_id(rid);
      *out.mutable_keys_count() = keys_count(*d);
      answer(link, link_id, body, std::move(out));
      return;
    }
    case v1::ClientFrame::kKeysQuery:
      on_keys_query(link, link_id, frame);
      return;
    case v1::ClientFrame::kKeysClaim:
      on_keys_claim(link, link_id, frame);
      return;
    case v1::ClientFrame::kPushTokenUpload: {
      if (DeviceState* d = find_device(*link.address)) {
        ++d->token_uploads;
        d->push_token = frame.push_token_upload().push_token();
        d->voip_token = frame.push_token_upload().voip_token();
      }
      v1::ServerFrame out;
      out.set_request_id(rid);
      out.mutable_push_token_saved();
      answer(link, link_id, body, std::move(out));
      return;
    }
    case v1::ClientFrame::kRouteKeyUpload:
      on_route_key_upload(link, link_id, frame);
      return;
    case v1::ClientFrame::kTurnRequest: {
      if (DeviceState* d = find_device(*link.address)) ++d->turn_requests;
      if (turn_error_code_ != 0) {
        error(link, link_id, body, rid, static_cast<v1::Error::Code>(turn_error_code_),
              "relay credentials refused");
        return;
      }
      v1::ServerFrame out;
      out.set_request_id(rid);
      v1::TurnCredentials* turn = out.mutable_turn_credentials();
      for (const IceServerSetting& s : options_.ice_servers) {
        v1::IceServer* ice = turn->add_ice_servers();
        for (const std::string& url : s.urls) ice->add_urls(url);
        ice->set_username(s.username);
        ice->set_credential(s.credential);
      }
      turn->set_ttl_s(options_.turn_ttl_s);
      answer(link, link_id, body, std::move(out));
      return;
    }
    default:
      // Route keys, groups of either design, key packages and inbox batches
      // are not offered here; BadRequest is the client's "not supported".
      if (rid != 0) error(link, link_id, body, rid, v1::Error::BadRequest, "not supported");
      return;
  }
}

void Hub::on_hello(Link& link, std::uint64_t link_id, const v1::ClientFrame& frame) {
  const std::uint64_t rid = frame.request_id();
  const int body = v1::ClientFrame::kHello;
  const v1::Hello& hello = frame.hello();
  if (link.greeted) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "already greeted");
    return;
  }
  if (hello.version() != kProtocolVersion) {
    error(link, link_id, body, rid, v1::Error::BadRequest, "unsupported protocol version");
    return;
  }
  v1::ServerFrame out;
  out.set_request_id(rid);
  v1::HelloOk* ok = out.mutable_hello_ok();
  ok->set_server_time_ms(now_ms());
  ok->set_ping_interval_s(options_.ping_interval_s);
  if (hello.device_token().empty()) {
    link.greeted = true;
    answer(link, link_id, body, std::move(out));
    return;
  }
  auto token = tokens_.find(hello.device_token());
  DeviceState* device = token == tokens_.end() ? nullptr : find_device(token->second);
  if (device == nullptr) {
    error(link, link_id, body, rid, v1::Error::Unauthorized, "device token rejected");
    return;
  }
  if (device->revoked) {
    link.peer->close(net::close_forms::kRevoked, "device revoked");
    return;
  }
  const Address address = token->second;
  if (Link* older = live_link(address)) {
    close_link(*older, net::close_forms::kReplaced, "replaced by a newer connection");
  }
  link.greeted = true;
  link.address = address;
  live_[address] = link_id;
  ack(*device, hello.acked_seq());
  ok->set_user_id(address.user_id);
  ok->set_device_id(address.device_id);
  ok->set_inbox_head_seq(device->last_seq);
  ++device->hellos;
  device->route_seq_seen = hello.route_seq();
  if (!device->route_blob.empty() && hello.route_seq() < device->route_seq)
    ok->set_r(device->route_blob);
  answer(link, link_id, body, std::move(out));
  // Everything not yet acknowledged goes out again, in inbox order.
  for (const auto& [seq, event] : device->inbox) {
    v1::ServerFrame push;
    *push.mutable_event() = event;
    link.peer->send(push.SerializeAsString());
  }
}

void Hub::ack(DeviceState& device, std::uint64_t seq) {
  // Acknowledgements are cumulative, as the hello's acked_seq is; a number
  // beyond the newest event acknowledges only what exists.
  seq = std::min(seq, device.last_seq);
  if (seq <= device.acked_seq) return;
  device.acked_seq = seq;
  device.inbox.erase(device.inbox.begin(), device.inbox.upper_bound(seq));
}

// --- inboxes ---

std::uint64_t Hub::enqueue(const Address& to, v1::InboxEvent event) {
  DeviceState* device = find_device(to);
  if (device == nullptr || device->revoked) return 0;
  event.set_seq(++device->last_seq);
  if (event.server_time_ms() == 0) event.set_server_time_ms(now_ms());
  device->inbox[event.seq()] = event;
  if (Link* link = live_link(to)) {
    v1::ServerFrame push;
    *push.mutable_event() = std::move(event);
    link->peer->send(push.SerializeAsString());
  }
  return device->last_seq;
}

void Hub::push_live(const Address& to, v1::InboxEvent event) {
  Link* link = live_link(to);
  if (link == nullptr) return;  // events without a seq are not kept
  event.set_seq(0);
  if (event.server_time_ms() == 0) event.set_server_time_ms(now_ms());
  v1::ServerFrame push;
  *push.mutable_event() = std::move(event);
  link->peer->send(push.SerializeAsString());
}

void Hub::device_list_changed(const std::string& user_id) {
  Account* account = find_account(user_id);
  if (account == nullptr) return;
  std::set<std::string> users = account->watchers;
  users.insert(user_id);
  for (const std::string& u : users) {
    Account* to = find_account(u);
    if (to == nullptr) continue;
    for (auto& [id, device] : to->devices) {
      if (device.revoked) continue;
      v1::InboxEvent event;
      event.mutable_device_list_changed()->set_user_id(user_id);
      enqueue(Address{u, id}, std::move(event));
    }
  }
}

// --- hooks ---

std::optional<std::uint64_t> Hub::inject_event(const Address& device, v1::InboxEvent event) {
  touch();
  const DeviceState* d = find_device(device);
  if (d == nullptr || d->revoked) return std::nullopt;
  return enqueue(device, std::move(event));
}

bool Hub::send_raw(const Address& device, std::string bytes) {
  Link* link = live_link(device);
  if (link == nullptr) return false;
  link->peer->send(std::move(bytes));
  return true;
}

void Hub::add_rule(AnswerRule rule) {
  if (rule.times == 0) return;
  rules_.push_back(std::move(rule));
}

void Hub::clear_rules() { rules_.clear(); }

bool Hub::stall(const Address& device, bool stalled) {
  Link* link = live_link(device);
  if (link == nullptr) return false;
  link->peer->set_stalled(stalled);
  return true;
}

bool Hub::close_connection(const Address& device, std::uint16_t code) {
  Link* link = live_link(device);
  if (link == nullptr) return false;
  close_link(*link, code, "closed by the test");
  return true;
}

bool Hub::remove_device(const Address& address) {
  touch();
  DeviceState* device = find_device(address);
  if (device == nullptr || device->revoked) return false;
  device->revoked = true;
  const bool was_listed = device->keys.has_value();
  device->keys.reset();
  device->one_time_keys.clear();
  device->fallback_key.reset();
  device->inbox.clear();
  if (Link* link = live_link(address)) close_link(*link, net::close_forms::kRevoked, "device revoked");
  if (was_listed) device_list_changed(address.user_id);
  return true;
}

void Hub::set_document(std::string path, std::string payload_json) {
  documents_[std::move(path)] = std::move(payload_json);
}

void Hub::set_raw_document(std::string path, std::string body) {
  raw_documents_[std::move(path)] = std::move(body);
}

void Hub::set_turn_answer(std::uint32_t ttl_s, std::uint32_t error_code) {
  options_.turn_ttl_s = ttl_s;
  turn_error_code_ = error_code;
}

bool Hub::set_pin_key(std::string_view phone, std::string key) {
  auto it = phones_.find(phone);
  if (it == phones_.end()) return false;
  Account& a = accounts_.at(it->second);
  a.pin_key = std::move(key);
  a.pin_attempts_left = a.pin_key.empty() ? 0 : options_.pin_attempts;
  a.pin_locked_until_ms = 0;
  return true;
}

std::optional<std::string> Hub::verification_code(std::string_view phone) const {
  auto it = codes_.find(phone);
  if (it == codes_.end() || it->second.code.empty()) return std::nullopt;
  return it->second.code;
}

// --- accounts and devices ---

Account& Hub::account_for_phone(std::string_view phone, bool& existing) {
  auto it = phones_.find(phone);
  existing = it != phones_.end();
  if (existing) return accounts_.at(it->second);
  Account account;
  account.user_id = util::Uuid::v4().to_string();
  account.phone = std::string(phone);
  const std::string user_id = account.user_id;
  phones_.emplace(std::string(phone), user_id);
  return accounts_.emplace(user_id, std::move(account)).first->second;
}

DeviceState& Hub::new_device(Account& account, std::string_view name) {
  DeviceState device;
  device.id = account.next_device_id++;
  device.token = util::to_base64url(crypto::random_bytes(32));
  device.name = std::string(name);
  device.created_at_ms = now_ms();
  tokens_[device.token] = Address{account.user_id, device.id};
  const std::uint32_t id = device.id;
  return account.devices.emplace(id, std::move(device)).first->second;
}

v1::DeviceCredentials Hub::add_device(std::string_view phone, std::string_view name) {
  touch();
  bool existing = false;
  Account& account = account_for_phone(phone, existing);
  DeviceState& device = new_device(account, name);
  v1::DeviceCredentials creds;
  creds.set_user_id(account.user_id);
  creds.set_device_id(device.id);
  creds.set_device_token(device.token);
  return creds;
}

}  // namespace orlind::testsvc
