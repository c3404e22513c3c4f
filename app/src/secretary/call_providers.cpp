/*
 * Builds what a secretary call runs on and wires it to the rest of the app. A call starts at the
 * factory given to the call notifier, which goes through the engine factory holder to makeEngine:
 * token, phone link, own profile, dialogue model, then the engine itself. Each step runs in the
 * callback of the one before and hands done on by move, so a step that ends the chain early must
 * call done itself. The lambdas hold the provider scope by reference, so the scope has to outlive
 * any step still waiting.
 */
#include "secretary/call_providers.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include "secretary/assistant/assistant_chat.h"
#include "secretary_call/call_history.h"
#include "secretary_call/topic_rules.h"
#include "model_clients/model_client.h"
#include "model_clients/model_transport_factory.h"
#include "model_clients/orlind_model_client.h"
#include "secretary_call/call_recognizer.h"
#include "secretary_call/call_takeover.h"
#include "secretary_call/call_voice.h"
#include "secretary_call/persona_lang.h"
#include "secretary_call/persona_owner.h"
#include "secretary_call/persona_settings.h"
#include "secretary/secretary_duty.h"
#include "secretary/secretary_readiness.h"
#include "secretary/voice_providers.h"
#include "secretary/secretary_model.h"
#include "calls/call_controller.h"
#include "calls/call_services.h"
#include "calls/group/group_call_controller.h"
#include "calls/group/group_call_services.h"
#include "shell/desktop_notifications.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/connlog/connection_log.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messenger_opening.h"
#include "data/profiles/profile_providers.h"
#include "data/account/server_urls.h"
#include "data/voice/voice_providers.h"
#include "l10n/device_languages.h"
#include "l10n_catalogue.h"
#include "pushes/push_registration.h"

namespace orlind::app::secretary {

// Asks for the whole contact list and scans it in the order given. The return at the first match
// keeps done from being called a second time by the line at the end.
void lookUpContact(const ContactList& list, const QString& number,
                   std::function<void(std::optional<QString>)> done) {
  // With no list function, or no number to compare, the answer is none and nothing is listed.
  if (!list || number.isEmpty()) return done(std::nullopt);
  // The number is copied into the callback, since the caller's string may be gone when the
  // contacts arrive.
  list([number, done = std::move(done)](MessagingResult<std::vector<Contact>> contacts) {
    if (contacts) {
      for (const Contact& c : *contacts) {
        // A contact with no name, or one of spaces only, is passed over, and a later contact with
        // the same number can still give its name.
        const QString name = c.name.value_or(QString()).trimmed();
        if (!name.isEmpty() && samePhone(c.phone, number)) return done(name);
      }
    }
    // This desktop has no address book to ask next.
    done(std::nullopt);
  });
}

// Keeps the order of preference and drops repeats: en-US, de-DE, en-GB gives en, de.
QStringList deviceLanguages(const QStringList& uiLanguages) {
  QStringList out;
  for (const QString& tag : uiLanguages) {
    const QLocale locale(tag);
    // QLocale falls back to the C locale for a tag it does not know. The code is then cut from the
    // tag itself, in lower case, so that a language unknown to Qt is not lost.
    QString code = locale.language() == QLocale::C
                       ? tag.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower()
                       : QLocale::languageToCode(locale.language());
    // The POSIX locale names no language.
    if (code == QLatin1String("c") || code == QLatin1String("posix")) continue;
    if (!code.isEmpty() && !out.contains(code)) out << code;
  }
  return out;
}

// Only the language part counts, with either separator: pt_BR and pt-BR both become pt before the
// choice is made.
QString resolveSecretaryLanguage(const QString& appLanguage, const QString& simMccMnc) {
  return chooseSecretaryLang(appLanguage.section(u'_', 0, 0).section(u'-', 0, 0), simMccMnc);
}

namespace {

// The server in use comes first. Without preferences there are no fallbacks to read, and the list
// holds just that one server.
QStringList serversOf(ProviderScope& s) {
  const QString current = s.read(serverUrlProvider).url();
  QStringList servers{current};
  if (auto prefs = preferencesIfSet(s)) servers += fallbackServerUrls(*prefs, current);
  return servers;
}

// The setting and the device's languages are read anew at each call, so a changed language counts
// from the next one on.
QString appLanguageOf(ProviderScope& s) {
  QList<L10nLocale> device;
  for (const QString& tag : devicePreferredLanguages()) device << L10nLocale::fromTag(tag);
  return resolveInterfaceLanguage(s.read(settingsProvider).value().languageCode, device);
}

// The engine's inputs tell a missing text from a present one, so an empty persona text is passed
// on as none.
std::optional<QString> noneWhenEmpty(const QString& text) {
  return text.isEmpty() ? std::nullopt : std::optional(text);
}

// The steps after the link is open: owner data and model, then the engine.
void buildEngine(ProviderScope& s, const QString& callId, const QString& token,
                 const QStringList& servers, std::unique_ptr<IoPstnSocket> link,
                 std::function<void(EngineResult)> done) {
  // A std::function must be copyable and the link's unique_ptr is not, so the callbacks share a
  // holder for it. If a step drops its callback, the last copy of the holder destroys the link.
  auto held = std::make_shared<std::unique_ptr<IoPstnSocket>>(std::move(link));
  s.read(profilePortProvider)
      ->myProfile([&s, callId, token, servers, held,
                  done = std::move(done)](MessagingResult<std::optional<Profile>> profile) mutable {
        // A failed read, no profile and a profile without a name all end in an empty name; the
        // call goes on without it.
        const QString ownerName =
            profile && *profile ? (*profile)->name.value_or(QString()) : QString();
        // The model may come back null. The engine is built all the same, with an empty model
        // input.
        s.read(secretaryDialogModelProvider)
            .make(
                token, servers,
                [&s, callId, ownerName, held,
                 done = std::move(done)](std::unique_ptr<DialogModel> model) mutable {
                  VoiceServices& voices = s.read(voiceServicesProvider);
                  // Read only now, after the link, the profile and the model, so a persona changed
                  // during those waits still reaches this call.
                  const SecretaryPersona persona = s.read(secretaryPersonaProvider).persona();
                  // The call's own speaker: the app's read-aloud one lives on the interface
                  // thread and removes the file it spoke before when it speaks again.
                  auto voice = std::make_shared<DeviceCallVoice>(
                      secretarySpeaker(secretaryAudioFolder()),
                      s.read(secretaryVoiceCacheProvider).cache());
                  const std::optional<QString> reference = noneWhenEmpty(persona.reference);
                  // The fixed lines are handed over for each of the secretary's languages, not
                  // just the one chosen below. They are built from the owner's name, the gender
                  // and the reference, so the engine must get the same three values, or the lines
                  // it speaks would differ from those persisted here.
                  for (const QString& lang : secretaryLanguages()) {
                    voice->persist(secretaryFixedLines(lang, ownerName, persona.gender, reference));
                  }
                  SecretaryEngineInputs in;
                  in.callId = callId;
                  in.deviceLangs = deviceLanguages(devicePreferredLanguages());
                  in.gender = persona.gender;
                  in.lookup = s.read(secretaryContactLookupProvider).lookup;
                  in.secretaryLang = s.read(secretaryCallLanguageProvider).language();
                  in.model = std::move(model);
                  in.ownerName = ownerName;
                  in.note = noneWhenEmpty(persona.note);
                  in.reference = reference;
                  in.recognizer =
                      std::make_unique<WorkerRecognizer>(std::make_unique<FileTurnRecognizer>(
                          voices.sharedTranscriber(), secretaryAudioFolder()));
                  // This empties the shared holder, so the callback can build an engine only once;
                  // a second run would find no link.
                  in.link = std::move(*held);
                  in.topicRules = s.read(secretaryTopicRulesProvider).rules();
                  in.voice = std::make_unique<WorkerCallVoice>(voice);
                  done(std::make_unique<EngineCall>(
                      std::make_unique<SecretaryEngine>(std::move(in))));
                });
      });
}

// Ends in one of three ways: an engine, a null engine when there is no token, or the error's text
// when the link does not open. The link comes before the profile and the model, so a call that
// cannot be joined costs neither of those reads.
void makeEngine(ProviderScope& s, const QString& callId, std::function<void(EngineResult)> done) {
  s.read(tokenStoreProvider)
      .read(
          [&s, callId, done = std::move(done)](SecureResult<std::optional<QString>> token) mutable {
            // A token that cannot be read, is missing or is empty gives a null engine and not an
            // error: the call is simply not taken.
            if (!token || !*token || (*token)->isEmpty()) {
              return done(std::unique_ptr<SecretaryCall>());
            }
            // Taken once and passed along, so the link and the model work from the same list even
            // if the server setting changes in between.
            const QStringList servers = serversOf(s);
            // The callback keeps its own copy of the token, because the result that holds it ends
            // with the enclosing callback.
            IoPstnSocket::connect(servers, **token, callId,
                                  [&s, callId, token = **token, servers,
                                   done = std::move(done)](IoPstnSocket::Opened opened) mutable {
                                    if (!opened) return done(std::unexpected(opened.error().text));
                                    buildEngine(s, callId, token, servers, std::move(*opened),
                                                std::move(done));
                                  });
          });
}

// Tries the owner's own client first, then the relay, and gives null when neither can be used.
void makeModel(ProviderScope& s, const QString& token, const QStringList& servers,
               std::function<void(std::unique_ptr<DialogModel>)> done) {
  ModelTransportFactory& transports = s.read(secretaryTransportFactoryProvider);
  // The transport made here is given away with the request, which is why the relay's client below
  // gets a new one.
  s.read(secretaryModelProvider)
      .client(transports.make(), [&s, &transports, token, servers,
                                  done = std::move(done)](std::unique_ptr<ModelClient> own) {
        if (own) return done(std::move(own));
        OrlindModelAvailability& relay = s.read(orlindModelAvailableProvider);
        // The relay is called with the account's token, so an empty token rules it out just as an
        // unusable relay does.
        if (!relay.usable() || token.isEmpty()) return done(nullptr);
        OrlindModelOptions o;
        o.servers = servers;
        o.token = token;
        o.tier = QStringLiteral("fast");
        // Tells the same object that usable() was asked of above, so the failure is noted outside
        // this one client.
        o.onUnavailable = [&relay] { relay.markUnavailable(); };
        o.transport = transports.make();
        o.timings = ModelTimings{std::chrono::seconds(5), std::chrono::seconds(8)};
        done(std::make_unique<OrlindModelClient>(std::move(o)));
      });
}

}  // namespace

QStringList secretaryServers(ProviderScope& s) { return serversOf(s); }

// No SIM code is passed, so an app language the secretary does not speak leads to English.
std::shared_ptr<const L10n> secretaryL10n(ProviderScope& s) {
  return lookupL10nOrEnglish(L10nLocale(resolveSecretaryLanguage(appLanguageOf(s))));
}

const Provider<SecretaryEngineFactoryHolder> secretaryEngineFactoryProvider{
    "secretaryEngineFactoryProvider", [](ProviderScope& s) {
      return std::make_unique<SecretaryEngineFactoryHolder>(
          [&s](const QString& callId, std::function<void(EngineResult)> done) {
            makeEngine(s, callId, std::move(done));
          });
    }};

const Provider<SecretaryDialogModelHolder> secretaryDialogModelProvider{
    "secretaryDialogModelProvider", [](ProviderScope& s) {
      return std::make_unique<SecretaryDialogModelHolder>(
          [&s](const QString& token, const QStringList& servers,
               std::function<void(std::unique_ptr<DialogModel>)> done) {
            makeModel(s, token, servers, std::move(done));
          });
    }};

const Provider<SecretaryContactLookupHolder> secretaryContactLookupProvider{
    "secretaryContactLookupProvider", [](ProviderScope& s) {
      return std::make_unique<SecretaryContactLookupHolder>(
          [&s](const QString& number, std::function<void(std::optional<QString>)> done) {
            // The port itself is captured, and its arrow is applied only when the contacts are
            // listed.
            SessionPort<PeoplePort>* people = &s.read(peoplePortProvider);
            lookUpContact(
                [people](Reply<std::vector<Contact>> d) { (*people)->listContacts(std::move(d)); }, number,
                std::move(done));
          });
    }};

const Provider<SecretarySummaryPosterHolder> secretarySummaryPosterProvider{
    "secretarySummaryPosterProvider", [](ProviderScope& s) {
      return std::make_unique<SecretarySummaryPosterHolder>(
          [&s](const QString& text, std::function<void(std::optional<QString>)> done) {
            AccountNotifier& account = s.read(accountProvider);
            // While signed out nothing is sent, and the caller gets none, the same answer as after
            // a successful post.
            if (!account.signedIn()) return done(std::nullopt);
            // The owner's chat with themselves is named by their own user id.
            s.read(messagesPortProvider)
                ->sendText(account.userId(), text, std::nullopt,
                          [done = std::move(done)](MessagingResult<ChatMessage> sent) {
                            // The optional carries the failure, so a sent message gives none and
                            // an error gives its text.
                            done(sent ? std::nullopt : std::optional(sent.error().message));
                          });
          });
    }};

const Provider<SecretaryTakeoverPlatform> secretaryTakeoverPlatformProvider{
    "secretaryTakeoverPlatformProvider", [](ProviderScope& s) {
      return std::make_unique<DesktopTakeoverPlatform>(&s.read(desktopNotifierProvider));
    }};

// Fills the notifier's parts. What is read directly here is bound once, when the notifier is
// built; what is read inside a lambda, such as the duty, the poster or the warmer, is looked up at
// each use.
const Provider<SecretaryCallNotifier> secretaryCallProvider{
    "secretaryCallProvider", [](ProviderScope& s) {
      SecretaryCallParts p;
      p.push = &s.read(pushServiceProvider);
      p.account = &s.read(accountProvider);
      // Goes through the holder and not straight to makeEngine, so a replaced holder is the one
      // that builds the engine.
      p.factory = [&s](const QString& callId, std::function<void(EngineResult)> done) {
        s.read(secretaryEngineFactoryProvider).make(callId, std::move(done));
      };
      p.platform = &s.read(secretaryTakeoverPlatformProvider);
      SecretaryFlag& callActive = s.read(orlindCallActiveProvider);
      p.appCallActive = [&callActive] { return callActive.fn(); };
      p.dutyOn = [&s] { return s.read(secretaryCallsProvider).on(); };
      // A function and not a finished catalogue, so the summary is written in the language that
      // holds when it is asked for.
      p.l10n = [&s] {
        return lookupL10nOrEnglish(L10nLocale(resolveSecretaryLanguage(appLanguageOf(s))));
      };
      p.history = &s.read(secretaryCallHistoryProvider);
      p.chat = &s.read(secretaryChatProvider);
      p.rules = &s.read(secretaryTopicRulesProvider);
      // The same cache that buildEngine gives to the call's voice.
      p.voiceCache = s.read(secretaryVoiceCacheProvider).cache();
      // Must stay the folder that buildEngine gives to the speaker and the recogniser, or the
      // sweep would miss their files.
      p.audioFolder = secretaryAudioFolder();
      p.poster = [&s](const QString& text, std::function<void(std::optional<QString>)> done) {
        s.read(secretarySummaryPosterProvider).post(text, std::move(done));
      };
      SecretaryClock& clock = s.read(secretaryClockProvider);
      p.now = [&clock] { return clock.now(); };
      p.clock = s.read(messagingClockProvider).shared();
      ConnectionLogger& connLog = s.read(connectionLogProvider);
      p.connLog = [&connLog](const QString& kind, const ConnLogFields& fields) {
        connLog.add(kind, fields);
      };
      SessionPort<ProfilePort>& profiles = s.read(profilePortProvider);
      p.ownName = [&profiles](auto done) {
        profiles->myProfile(
            [done = std::move(done)](MessagingResult<std::optional<Profile>> profile) {
              // A failed read stays an error, so it is not taken for a name that was removed. No
              // profile and a profile without a name both give none.
              if (!profile) return done(std::unexpected(profile.error().message));
              done(*profile ? (*profile)->name : std::nullopt);
            });
      };
      p.persona = &s.read(secretaryPersonaProvider);
      p.warmVoice = [&s] { s.read(secretaryVoiceWarmerProvider).run(); };
      auto notifier = std::make_unique<SecretaryCallNotifier>(std::move(p));
      // Where the own profile changes: the edit page's save, a profile restored from a peer,
      // another account's session.
      SecretaryCallNotifier* n = notifier.get();
      // Carries no name, only the request to read it again, so a signal that comes without a real
      // change does no harm to the value. The raw pointer holds because n is also the context
      // object of each connection below: they end when the notifier is destroyed, and returning
      // the unique_ptr does not move the object.
      auto reread = [n] { n->ownProfileChanged(); };
      QObject::connect(&s.read(ownProfileSavesProvider), &OwnProfileSaves::saved, n, reread);
      QObject::connect(&s.read(profileRestoreProvider), &ProfileRestoreWatcher::restored, n,
                       reread);
      QObject::connect(&s.read(messagingSessionProvider), &MessagingSession::changed, n, reread);
      return notifier;
    }};

}  // namespace orlind::app::secretary
