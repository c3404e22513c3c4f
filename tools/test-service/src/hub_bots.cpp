// The account's bots and bot provisioners. A bot is an account of its own with one device,
// owned by the account that made it; a provisioner is a named credential whose token may make
// bots for its owner in place of a device token. Only the owner sees, renames or deletes them.
#include <algorithm>
#include <vector>

#include "crypto/random.h"
#include "errors.pb.h"
#include "hub.h"
#include "hub_answers.h"
#include "util/encoding.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::testsvc {
namespace {

constexpr std::string_view kPrefix = "/v1/bots";
constexpr std::size_t kMaxNameChars = 64;
// Used twice: provisioner_list tells it to the client, and the create call refuses to go past it.
constexpr std::int32_t kMaxProvisioners = 10;

HttpAnswer no_bot() {
  return error_answer(404, v1::Error::NotFound, "no such bot");
}

// Trimmed, 1 to 64 characters of valid text.
std::optional<std::string> clean_name(std::string_view given) {
  // Trimming comes first, so "  a  " is kept as "a" and counts as one character, and a name of
  // nothing but white space is refused as empty. Validity is checked before the characters are
  // counted.
  const std::string_view name = util::trim_white_space(given);
  if (!util::is_valid_utf8(name)) return std::nullopt;
  const std::size_t chars = util::count_chars(name);
  if (chars < 1 || chars > kMaxNameChars) return std::nullopt;
  return std::string(name);
}

// A body of zero bytes is no parse error for a message without required fields: every field has
// its default, and the request then fails on its empty name or unknown id.
template <class M>
bool parse(M& m, std::string_view body) {
  return m.ParseFromArray(body.data(), static_cast<int>(body.size()));
}

}  // namespace

// Whether a bot is online is worked out anew on each call: one connected device of its account is
// enough, and a bot whose account is not found counts as offline.
v1::BotInfo Hub::bot_info(const std::string& user_id, const ServiceBot& bot) const {
  v1::BotInfo out;
  out.set_user_id(user_id);
  out.set_name(bot.name);
  out.set_created_at_ms(bot.created_at_ms);
  out.set_provisioner_id(bot.provisioner_id);
  const Account* account = nullptr;
  if (auto it = accounts_.find(user_id); it != accounts_.end()) account = &it->second;
  bool online = false;
  if (account != nullptr)
    for (const auto& [id, device] : account->devices)
      online = online || connected(Address{user_id, id});
  out.set_online(online);
  return out;
}

// Bots are listed in the order they were made. The map is not kept in that order, so the pairs are
// sorted by their order number first. Bots and provisioners draw from one counter, so the numbers
// may have gaps: bot 1, provisioner 2, bot 3.
v1::BotList Hub::bot_list(std::string_view owner) const {
  std::vector<std::pair<std::uint64_t, std::string>> mine;
  for (const auto& [id, bot] : bots_)
    if (bot.owner == owner) mine.emplace_back(bot.order, id);
  std::sort(mine.begin(), mine.end());
  v1::BotList out;
  for (const auto& [order, id] : mine) *out.add_bots() = bot_info(id, bots_.at(id));
  return out;
}

v1::ProvisionerList Hub::provisioner_list(std::string_view owner) const {
  std::vector<std::pair<std::uint64_t, std::string>> mine;
  for (const auto& [id, p] : provisioners_)
    if (p.owner == owner) mine.emplace_back(p.order, id);
  std::sort(mine.begin(), mine.end());
  v1::ProvisionerList out;
  out.set_max_provisioners(kMaxProvisioners);
  for (const auto& [order, id] : mine) {
    const auto& p = provisioners_.at(id);
    auto& info = *out.add_provisioners();
    info.set_provisioner_id(id);
    info.set_name(p.name);
    info.set_created_at_ms(p.created_at_ms);
    // Counted from the bots at each call, so there is no stored total to keep in step when a bot
    // is dropped or its provisioner_id is cleared.
    info.set_bot_count(static_cast<std::int32_t>(std::count_if(
        bots_.begin(), bots_.end(), [&](const auto& b) { return b.second.provisioner_id == id; })));
  }
  return out;
}

void Hub::drop_bot(const std::string& id) {
  // The caller's id may be the key of the entry erased here: keep a copy.
  const std::string user_id = id;
  bots_.erase(user_id);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return;
  // The account stays, as revoked devices do, so whoever still names it finds it.
  std::vector<std::uint32_t> devices;
  // The ids are gathered first, so that the loop below does not walk the device map while
  // remove_device works on the same account.
  for (const auto& [id, device] : it->second.devices) devices.push_back(id);
  for (const auto id : devices) (void)remove_device(Address{user_id, id});
}

// The checks run in a fixed order: path, method, queued refusal, token, bot account, and then the
// call itself. Nullopt means the path is none of the bot calls and the caller may try elsewhere.
std::optional<HttpAnswer> Hub::http_bots(bool post, std::string_view target, std::string_view body,
                                         std::string_view authorization) {
  if (!target.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = target.substr(kPrefix.size());
  static constexpr std::string_view kCalls[] = {"",
                                                "/list",
                                                "/delete",
                                                "/rename",
                                                "/provisioners",
                                                "/provisioners/list",
                                                "/provisioners/delete"};
  // The whole remainder must match, so "/v1/bots/" is not a bot call. The end of this method
  // relies on the list: a call added here needs its own branch above the last one.
  if (std::find(std::begin(kCalls), std::end(kCalls), rest) == std::end(kCalls))
    return std::nullopt;
  if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
  // Each POST to a known call uses up one queued refusal, before its token is even looked at; a
  // wrong method does not.
  if (!bot_refusals_.empty()) {
    BotRefusal r = std::move(bot_refusals_.front());
    bot_refusals_.pop_front();
    v1::Error e;
    e.set_code(static_cast<v1::Error::Code>(r.code));
    e.set_message(r.message);
    e.set_retry_after_s(r.retry_after_s);
    return HttpAnswer{r.status, "application/x-protobuf", e.SerializeAsString()};
  }

  constexpr std::string_view kBearer = "Bearer ";
  const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
  if (!authorization.starts_with(kBearer)) return rejected;
  const std::string_view token = authorization.substr(kBearer.size());
  std::string owner;
  std::string via_provisioner;
  // Device tokens are tried first. A known token whose device is revoked is refused at once and
  // never looked up among the provisioners.
  if (auto t = tokens_.find(token); t != tokens_.end()) {
    const DeviceState* device = find_device(t->second);
    if (device == nullptr || device->revoked) return rejected;
    owner = t->second.user_id;
  } else if (rest.empty()) {
    // A provisioner's token makes bots, and nothing else.
    auto p = std::find_if(provisioners_.begin(), provisioners_.end(),
                          [&](const auto& e) { return !token.empty() && e.second.token == token; });
    if (p == provisioners_.end()) return rejected;
    // The bot will belong to the provisioner's owner, and the provisioner's id is noted in the
    // bot. With a device token via_provisioner stays empty.
    owner = p->second.owner;
    via_provisioner = p->first;
  } else {
    return rejected;
  }
  // Holds for all the calls, so a bot cannot own bots or provisioners.
  if (bots_.contains(owner))
    return error_answer(403, v1::Error::BadRequest, "bot accounts cannot do this");

  if (rest.empty()) {
    v1::CreateBotRequest req;
    if (!parse(req, body)) return malformed();
    auto name = clean_name(req.name());
    if (!name) return error_answer(400, v1::Error::BadRequest, "bot name must be 1-64 characters");
    Account account;
    account.user_id = util::Uuid::v4().to_string();
    // Copied before the account is moved into the map, as the id is still needed for the bot's
    // entry and the answer.
    const std::string user_id = account.user_id;
    Account& made = accounts_.emplace(user_id, std::move(account)).first->second;
    // The device is made on the account inside the map, not on the local one, which has been moved
    // from.
    DeviceState& device = new_device(made, "bot");
    ServiceBot bot{owner, *name, now_ms(), via_provisioner, ++bot_order_};
    bots_[user_id] = bot;
    v1::BotCreated out;
    out.set_user_id(user_id);
    out.set_device_id(device.id);
    // Of the answers built here only this one carries the bot's token; bot_info leaves it out, so
    // a client has to keep it now.
    out.set_device_token(device.token);
    *out.mutable_bot() = bot_info(user_id, bot);
    return ok_answer(out);
  }
  if (rest == "/list") return ok_answer(bot_list(owner));
  if (rest == "/delete" || rest == "/rename") {
    // A delete leaves the name empty, which does no harm: the name is only checked after the
    // delete branch has returned.
    v1::RenameBotRequest req;  // the delete request is its first field alone
    if (!parse(req, body)) return malformed();
    auto bot = bots_.find(req.user_id());
    // Another owner's bot gets the same answer as one that does not exist.
    if (bot == bots_.end() || bot->second.owner != owner) return no_bot();
    if (rest == "/delete") {
      // This erases the entry bot points to, so the answer is built from the owner alone.
      drop_bot(bot->first);
      return ok_answer(bot_list(owner));
    }
    auto name = clean_name(req.name());
    if (!name) return error_answer(400, v1::Error::BadRequest, "bot name must be 1-64 characters");
    bot->second.name = *name;
    return ok_answer(bot_info(bot->first, bot->second));
  }
  if (rest == "/provisioners") {
    v1::CreateProvisionerRequest req;
    if (!parse(req, body)) return malformed();
    auto name = clean_name(req.name());
    if (!name) return error_answer(400, v1::Error::BadRequest, "bot name must be 1-64 characters");
    const auto count = std::count_if(provisioners_.begin(), provisioners_.end(),
                                     [&](const auto& p) { return p.second.owner == owner; });
    // With 10 held, the eleventh is refused; other owners' provisioners do not count.
    if (count >= kMaxProvisioners)
      return error_answer(400, v1::Error::BadRequest, "too many provisioners");
    const std::string id = util::to_hex(crypto::random_bytes(8));
    // The token is kept as handed out, since http_bots compares the bearer token with it directly.
    ServiceProvisioner p{owner, *name, util::to_base64url(crypto::random_bytes(32)), now_ms(),
                         ++bot_order_};
    provisioners_[id] = p;
    v1::ProvisionerCreated out;
    out.set_provisioner_id(id);
    out.set_token(p.token);
    // The new entry is taken from the full list so that it has the same form there and here, bot
    // count included.
    auto list = provisioner_list(owner);
    for (const auto& info : list.provisioners())
      if (info.provisioner_id() == id) *out.mutable_provisioner() = info;
    return ok_answer(out);
  }
  if (rest == "/provisioners/list") return ok_answer(provisioner_list(owner));
  // Only "/provisioners/delete" gets this far: the other entries of kCalls have returned above.
  v1::DeleteProvisionerRequest req;
  if (!parse(req, body)) return malformed();
  auto p = provisioners_.find(req.provisioner_id());
  if (p == provisioners_.end() || p->second.owner != owner)
    return error_answer(404, v1::Error::NotFound, "no such provisioner");
  // Copied out because the erase destroys the key, and the id is needed to find the provisioner's
  // bots.
  const std::string id = p->first;
  provisioners_.erase(p);
  // Gathered first because drop_bot erases from bots_, which would break a loop running over it.
  std::vector<std::string> made;
  for (auto& [user_id, bot] : bots_)
    if (bot.provisioner_id == id) made.push_back(user_id);
  for (const auto& user_id : made) {
    // A kept bot loses its link to the provisioner and is then like one made with a device token;
    // otherwise it goes the same way as in "/delete".
    if (req.keep_bots())
      bots_.at(user_id).provisioner_id.clear();
    else
      drop_bot(user_id);
  }
  return ok_answer(provisioner_list(owner));
}

}  // namespace orlind::testsvc
