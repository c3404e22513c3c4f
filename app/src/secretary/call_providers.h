#pragma once

// What a secretary call is built from, app-wide: the engine factory (token, phone link,
// recogniser, voice, model, owner data), the dialogue model (the owner's own key first,
// else the service's relay, else rules only), the contact lookup, the summary poster, the
// voice cache, the take-over platform, and the call notifier itself. Each is a holder of a
// function, so tests and the demo replace it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model_clients/dialog_model.h"
#include "secretary/call_controller.h"
#include "shell/state/provider.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {
class L10n;
}

namespace orlind::app::secretary {

class PcmCache;
class SecretaryTakeoverPlatform;

class SecretaryEngineFactoryHolder : public QObject {
 public:
  explicit SecretaryEngineFactoryHolder(SecretaryEngineFactory make) : make(std::move(make)) {}
  SecretaryEngineFactory make;
};

using DialogModelFactory =
    std::function<void(const QString& token, const QStringList& servers,
                       std::function<void(std::unique_ptr<DialogModel>)> done)>;
class SecretaryDialogModelHolder : public QObject {
 public:
  explicit SecretaryDialogModelHolder(DialogModelFactory make) : make(std::move(make)) {}
  DialogModelFactory make;
};

class SecretaryContactLookupHolder : public QObject {
 public:
  explicit SecretaryContactLookupHolder(ContactLookup lookup) : lookup(std::move(lookup)) {}
  ContactLookup lookup;
};

class SecretarySummaryPosterHolder : public QObject {
 public:
  explicit SecretarySummaryPosterHolder(SummaryPoster post) : post(std::move(post)) {}
  SummaryPoster post;
};

// The first contact whose trimmed name is not empty and whose number is the same number
// gives that name; a failed listing counts as no contact.
using ContactList = std::function<void(Reply<std::vector<Contact>> done)>;
void lookUpContact(const ContactList& list, const QString& number,
                   std::function<void(std::optional<QString>)> done);

// The language codes of the device's preferred locales, in canonical form ("iw" is "he").
QStringList deviceLanguages(const QStringList& uiLanguages);
// The secretary's language for an app language: the app's when the secretary speaks it,
// else the one of the SIM's country, else English.
QString resolveSecretaryLanguage(const QString& appLanguage, const QString& simMccMnc = {});

// The server list of the secretary's service calls: the server in use, then the fallbacks.
QStringList secretaryServers(ProviderScope& s);
// The catalogue of the secretary's language.
std::shared_ptr<const L10n> secretaryL10n(ProviderScope& s);

extern const Provider<SecretaryEngineFactoryHolder> secretaryEngineFactoryProvider;
extern const Provider<SecretaryDialogModelHolder> secretaryDialogModelProvider;
extern const Provider<SecretaryContactLookupHolder> secretaryContactLookupProvider;
extern const Provider<SecretarySummaryPosterHolder> secretarySummaryPosterProvider;
extern const Provider<SecretaryTakeoverPlatform> secretaryTakeoverPlatformProvider;
extern const Provider<SecretaryCallNotifier> secretaryCallProvider;

}  // namespace orlind::app::secretary
