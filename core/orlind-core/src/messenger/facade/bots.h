// The account's bots and bot provisioners, and the buttons of bot messages, through an open
// messenger. The service holds the bots; the stored list follows each of its answers and is
// changed only after the service has answered. The tokens of new bots and provisioners are
// wiped from every copy made here but the one handed back. BotInfo is the bots feature's own.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/values/bot_info.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

struct NewBot {
  std::string user_id;
  std::uint32_t device_id = 1;
  std::string device_token;
  std::string name;
};

struct ProvisionerInfo {
  std::string provisioner_id;
  std::string name;
  std::int64_t created_at_ms = 0;
  std::uint32_t bot_count = 0;
};

struct NewProvisioner {
  std::string provisioner_id;
  std::string token;
  std::string name;
};

// Names are trimmed and 1 to 64 characters, checked before anything is sent.
std::expected<NewBot, MessengerError> create_bot(Messenger& m, std::string_view name);
// The bots that remain; the bot's chat goes too.
std::expected<std::vector<bots::BotInfo>, MessengerError> delete_bot(Messenger& m,
                                                                     const std::string& user_id);
std::expected<bots::BotInfo, MessengerError> rename_bot(Messenger& m, const std::string& user_id,
                                                        std::string_view name);
// Marks the button of a bot's message pressed and tells the bot; the buttons of one message
// are answered once.
std::expected<void, MessengerError> press_button(Messenger& m, const std::string& message_id,
                                                 const std::string& button_id);

std::expected<std::vector<ProvisionerInfo>, MessengerError> list_provisioners(Messenger& m);
std::expected<NewProvisioner, MessengerError> create_provisioner(Messenger& m,
                                                                 std::string_view name);
// Without `keep_bots` the provisioner's bots go with it, and their chats too.
std::expected<std::vector<ProvisionerInfo>, MessengerError> delete_provisioner(
    Messenger& m, const std::string& provisioner_id, bool keep_bots);

}  // namespace orlind::messenger::facade
