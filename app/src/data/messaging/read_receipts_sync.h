#pragma once

// Passes the read-receipts setting to the core while an account is signed in:
// at sign-in (a new repository) and whenever the setting changes. The demo
// repository takes it and does nothing with it. A failure is only logged.

#include <QObject>
#include <functional>

#include "shell/state/provider.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

class SettingsNotifier;

class ReadReceiptsSync : public QObject {
  Q_OBJECT
 public:
  ReadReceiptsSync(SettingsNotifier& settings, MessagingSession& session,
                   SessionPort<ServiceLinkPort>& link, std::function<bool()> signedIn,
                   QObject* parent = nullptr);
  void push();

 private:
  SettingsNotifier& _settings;
  SessionPort<ServiceLinkPort>& _link;
  std::function<bool()> _signedIn;
};

extern const Provider<ReadReceiptsSync> readReceiptsSyncProvider;

}  // namespace orlind::app
