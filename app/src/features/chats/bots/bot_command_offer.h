#pragma once

// The chat page's command bar above the composer: in a bot chat, the chips of
// the bot's commands that fit what the person types (bot_commands.h), and the
// tap that sends one. The page hands it every incoming text it loads or
// receives; the texts of any chat are learned, only bot chats offer them.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"
#include "features/chats/chat_page_site.h"

namespace orlind::app {

class BotCommandStore;
class PendingFlagNotifier;
class SettingsNotifier;
class SharedPreferences;

class BotCommandOffer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  // The bar shows (it may hold no chip: "/projects" is typed but never a chip).
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  // The chips, in order: {command, labelKey} (labelKey empty: the chip shows the command).
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  // Chips wrap and are larger: simple mode, else developer mode.
  Q_PROPERTY(bool large READ large NOTIFY changed)

 public:
  // What the offer reads; empty on a page made without the app.
  struct Ports {
    SettingsNotifier* settings = nullptr;
    // The person's preferences once opened, where the learnt commands are kept.
    std::function<std::shared_ptr<SharedPreferences>()> preferences;
    // The developer mode's switch, none before the preferences are open.
    std::function<PendingFlagNotifier*()> developerMode;
  };
  BotCommandOffer(ChatPageSite& page, Ports ports, QObject* parent);
  ~BotCommandOffer() override;

  bool shown() const { return _offered.has_value(); }
  QVariantList chips() const;
  bool large() const { return _large; }
  // The commands offered now, or none.
  const std::optional<QStringList>& offered() const { return _offered; }

  // Puts the command into the composer as its whole text and sends it as any text.
  Q_INVOKABLE void send(const QString& command);
  // Learns from the incoming, not deleted texts that contain "/"; the offer follows.
  void learn(const std::vector<ChatMessage>& messages);
  // The page has its services: follows the composer, the modes and the chat's kind.
  void attached();
  // Works the offer out again; tells `changed` only when it differs.
  void refresh();

 signals:
  void changed();

 private:
  BotCommandStore* store();
  bool developer() const;

  ChatPageSite& _page;
  const Ports _p;
  std::unique_ptr<BotCommandStore> _store;
  QPointer<PendingFlagNotifier> _developer;
  std::optional<QStringList> _offered;
  bool _large = false;
  bool _attached = false;
};

}  // namespace orlind::app
