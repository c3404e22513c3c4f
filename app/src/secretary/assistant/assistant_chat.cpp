/*
 * Runs the owner's chat with the secretary: each message is stored, parsed into an intent and
 * answered from the rules, the call history or a language model. send() is the way in; answer()
 * picks the branch, and every line of either side ends in push(), which trims, announces and saves
 * the chat. Model work goes through withModel() and then ask(), where the reply, the time-out and
 * the chat's destruction compete to end one shared request. Free answers and topic questions draw
 * on the same relay counter, which lives only as long as the chat object.
 */
#include "secretary/assistant/assistant_chat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include "secretary_call/assistant_json.h"
#include "model_clients/orlind_model_client.h"
#include "secretary/secretary_model.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/token_store.h"
#include "data/connlog/connection_log.h"
#include "data/model/model_transport.h"
#include "data/account/server_urls.h"
#include "l10n/language_names.h"
#include "l10n_catalogue.h"

namespace orlind::app {

namespace {

// Counts single lines of both sides, not question and answer pairs.
constexpr int kHistoryTurns = 4;
constexpr int kAnswerTokens = 120;
constexpr int kTopicTokens = 12;
constexpr int kStatsListed = 5;
constexpr int kPurposeMax = 90;
// Far above any answer of 120 tokens; a server that streams on and on cannot fill the
// memory or the stored chat.
constexpr qsizetype kReplyMaxChars = 4000;

// topicByModel() compares the reply with the word "none" asked for here, so the two must change
// together.
const QString kTopicSystem = QStringLiteral(
    "Extract the topic of the phone calls the user means, 1 to 3 words, in the user's language. "
    "Answer with the topic only, no quotes. If there is none, answer: none");

// Lets ICU order and punctuate the fields for the locale: the skeleton names only which fields are
// wanted. ICU takes the time as milliseconds since the epoch.
QString skeletonFormat(const QDateTime& at, const QString& localeName, const char* skeleton) {
  const icu::Locale locale(localeName.toUtf8().constData());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createInstanceForSkeleton(
      icu::UnicodeString::fromUTF8(skeleton), locale, status));
  // ICU reports failure through status, not by throwing, so both the pointer and the status are
  // checked before use.
  if (!fmt || U_FAILURE(status)) return at.toString(QStringLiteral("HH:mm"));
  icu::UnicodeString out;
  fmt->format(UDate(at.toMSecsSinceEpoch()), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return QString::fromStdString(utf8);
}

// Counts code points rather than UTF-16 units, so an emoji is never cut in half. The ellipsis is
// part of the limit: with max 90, a text of 91 code points becomes its first 89 plus the ellipsis,
// while one of 90 stays whole.
QString cutCodePoints(const QString& text, int max) {
  const QList<uint> cps = text.toUcs4();
  if (cps.size() <= max) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), max - 1) + u'…';
}

QString periodLabel(CallPeriod period, const L10n& l) {
  switch (period) {
    case CallPeriod::Today:
      return l.secretaryPeriodToday();
    case CallPeriod::Yesterday:
      return l.secretaryPeriodYesterday();
    case CallPeriod::Week:
      return l.secretaryPeriodWeek();
    case CallPeriod::Month:
      return l.secretaryPeriodMonth();
  }
  // Reached only by a value outside the enum; the cases above cover the four periods.
  return {};
}

}  // namespace

// Writes the stored form by hand, one object per line of chat, for example
// {"m":true,"t":"Hi","at":1000}. The keys "a" and "r" are left out when unset, and
// decodeSecretaryChat() reads their absence as no button and no rules list. A changed key or value
// here must be changed there too, or saved chats lose it.
QString encodeSecretaryChat(const std::vector<SecretaryChatMessage>& messages) {
  using assistant_json::quoted;
  QStringList items;
  for (const SecretaryChatMessage& m : messages) {
    QString o = u"{\"m\":"_qs + (m.fromOwner ? u"true"_qs : u"false"_qs) + u",\"t\":"_qs +
                quoted(m.text) + u",\"at\":"_qs + QString::number(m.at.toMSecsSinceEpoch());
    if (m.action) o += u",\"a\":\"connectAi\""_qs;
    if (m.rules) o += u",\"r\":true"_qs;
    items << o + u'}';
  }
  return assistant_json::arrayText(items);
}

std::vector<SecretaryChatMessage> decodeSecretaryChat(const std::optional<QString>& text) {
  return assistant_json::readArray<SecretaryChatMessage>(
      text, [](const QJsonValue& v) -> std::optional<SecretaryChatMessage> {
        const QJsonObject o = v.toObject();
        const auto at = assistant_json::wholeNumber(o.value(u"at"));
        // Text and time are required, and an entry without them is dropped. The remaining fields
        // fall back: a missing or non-boolean "m" makes the line the secretary's, and an unknown
        // "a" gives no button.
        if (!v.isObject() || !o.value(u"t").isString() || !at) return std::nullopt;
        SecretaryChatMessage m;
        m.fromOwner = o.value(u"m").isBool() && o.value(u"m").toBool();
        m.text = o.value(u"t").toString();
        m.at = QDateTime::fromMSecsSinceEpoch(*at);
        if (o.value(u"a").toString() == u"connectAi") m.action = SecretaryChatAction::connectAi;
        m.rules = o.value(u"r").isBool() && o.value(u"r").toBool();
        return m;
      });
}

// Built anew on each call, so reading, saving and clearing all follow what profileSuffix() returns
// at that moment.
QString secretaryChatPreferenceKey() {
  return QStringLiteral("secretary_chat") + profileSuffix();
}

QString ruleWhat(const TopicRule& rule, const L10n& l10n) {
  return rule.s ? *rule.s : l10n.secretaryRuleTopicFallback(rule.t);
}

// Builds the answer line by line: header, up to five important calls, how many were left out, then
// the counts by verdict. A period without calls gives a single line instead, and one with calls
// but none important still shows its counts.
QString formatCallStats(const CallStats& stats, CallPeriod period, const L10n& l) {
  const QString label = periodLabel(period, l);
  if (stats.records.empty()) return l.secretaryStatsNone(label).trimmed();
  QStringList lines{l.secretaryStatsHeader(label, static_cast<qint64>(stats.records.size()))};
  const auto important = stats.importantFirst();
  if (!important.empty()) {
    lines << l.secretaryStatsImportantTitle();
    // Within a single day the clock time is enough; a week or a month needs the date in front of
    // it.
    const bool shortTime = period == CallPeriod::Today || period == CallPeriod::Yesterday;
    for (size_t i = 0; i < important.size() && i < static_cast<size_t>(kStatsListed); ++i) {
      const SecretaryCallRecord& r = important[i];
      const QString time = shortTime ? skeletonFormat(r.at, l.localeName(), "Hm")
                                     : skeletonFormat(r.at, l.localeName(), "MMMd") + u' ' +
                                           skeletonFormat(r.at, l.localeName(), "Hm");
      const QString who = r.name ? *r.name : r.from ? *r.from : l.secretaryLiveHidden();
      // simplified() turns line breaks and runs of spaces into single spaces, so a call's reason
      // cannot spread over several lines of the list. It runs before the cut, so the 90 code
      // points are not spent on blanks.
      const QString why =
          cutCodePoints((r.why ? *r.why : l.secretaryStatsNoPurpose()).simplified(), kPurposeMax);
      lines << (r.verdict == CallVerdict::Urgent ? u"❗"_qs : u"•"_qs) + u' ' + time + u' ' + who +
                   u": "_qs + why;
    }
    // With seven important calls, five are listed and this line reports the other two.
    if (important.size() > static_cast<size_t>(kStatsListed)) {
      lines << l.secretaryStatsMore(static_cast<qint64>(important.size()) - kStatsListed);
    }
  } else {
    lines << l.secretaryStatsNothingImportant();
  }
  lines << l.secretaryStatsCounts(stats.urgent, stats.important, stats.normal, stats.spam);
  return lines.join(u'\n').trimmed();
}

QString secretaryChatSystemPrompt(const L10n& l10n) {
  // Only the part before the first underscore names the language: "pt_BR" is looked up as "pt".
  // When the lookup has no name for it, the prompt tells the model to follow the owner's message
  // instead.
  QString language = languageNativeName(l10n.localeName().section(u'_', 0, 0));
  if (language.isEmpty()) language = QStringLiteral("the language of the user's message");
  return QStringLiteral(
             "You are a phone secretary in the Orlind messenger, chatting with the phone owner. "
             "Answer in ") +
         language +
         QStringLiteral(
             ", in one or two short sentences. You help with short everyday questions only. "
             "You cannot see the owner's calls here; never invent calls, people or facts "
             "about the owner. For long texts, essays, code or a long conversation, say you "
             "are a free secretary for short tasks.");
}

SecretaryAssistantModelSource::SecretaryAssistantModelSource(Get get,
                                                             std::function<bool()> hasOwnModel,
                                                             QObject* parent)
    : QObject(parent), _get(std::move(get)), _hasOwn(std::move(hasOwnModel)) {}

// Without a getter the answer is "no model" rather than an error, and it comes at once, inside
// this call. Callers must therefore cope with done running before get() returns.
void SecretaryAssistantModelSource::get(std::function<void(Result)> done) const {
  if (!_get) {
    done(std::optional<AssistantModel>{});
    return;
  }
  _get(std::move(done));
}

void SecretaryChatBusyNotifier::setBusy(bool busy) {
  // A repeated value emits nothing, so listeners hear real changes only.
  if (_busy == busy) return;
  _busy = busy;
  emit busyChanged();
}

// The stored chat is read through _d.prefs, so _d must stay declared before _messages, and prefs
// must not be null. English serves until the first send() brings a catalogue, which keeps _l10n
// usable from the start.
SecretaryChatNotifier::SecretaryChatNotifier(Deps deps, QObject* parent)
    : QObject(parent),
      _d(std::move(deps)),
      _messages(decodeSecretaryChat(_d.prefs->getString(secretaryChatPreferenceKey()))),
      _l10n(lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")))) {}

// Takes one message through the whole exchange. The owner's line is pushed before anything else,
// so it stands in the chat ahead of its answer and modelAnswer() finds it in the history.
void SecretaryChatNotifier::send(const QString& text, std::shared_ptr<const L10n> l10n,
                                 std::function<void()> done) {
  if (l10n) _l10n = std::move(l10n);
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  push({true, trimmed, _d.clock->now(), std::nullopt, false});
  // Comes before parsing, because a bare "yes" has a meaning only while a removal is waiting. This
  // path is answered on the spot and never turns the busy flag on.
  if (confirmRemoval(trimmed)) {
    if (done) done();
    return;
  }
  _d.busy->setBusy(true);
  const SecretaryIntent intent = parseSecretaryMessage(trimmed);
  // The answer may arrive much later, when this object could be gone, so the callback checks the
  // pointer before it touches any member.
  QPointer<SecretaryChatNotifier> self(this);
  answer(trimmed, intent, [self, done = std::move(done)] {
    if (self) self->_d.busy->setBusy(false);
    if (done) done();
  });
}

void SecretaryChatNotifier::clear() {
  _d.prefs->remove(secretaryChatPreferenceKey());
  _messages.clear();
  emit messagesChanged();
}

// Chooses the answer by intent. Branches that may wait for a model return early and pass done
// along; the others speak at once and fall through to the single done() at the end. A new branch
// must do one or the other, or the busy flag stays on.
void SecretaryChatNotifier::answer(const QString& text, const SecretaryIntent& intent,
                                   std::function<void()> done) {
  connLog(QStringLiteral("secretary_chat"),
          {{QStringLiteral("intent"), secretaryIntentName(intent)}});
  const L10n& l = *_l10n;
  if (std::holds_alternative<ModelIntent>(intent)) return modelAnswer(text, std::move(done));
  if (std::holds_alternative<BeyondScopeIntent>(intent)) {
    // Requests beyond the secretary's scope go to a model only on the owner's own key. The relay
    // is not asked for them; the owner gets a button to connect a key.
    if (_d.models->hasOwnModel()) return modelAnswer(text, std::move(done));
    say(l.secretaryChatBeyond(), SecretaryChatAction::connectAi);
  } else if (std::holds_alternative<HelpIntent>(intent)) {
    say(l.secretaryChatHelp());
  } else if (std::holds_alternative<ListRulesIntent>(intent)) {
    sayRules();
  } else if (const auto* remove = std::get_if<RemoveRuleIntent>(&intent)) {
    // Without a topic there is nothing to look up, so the rules are shown for the owner to pick
    // from.
    if (!remove->topic) {
      sayRules();
    } else if (const auto found = _d.rules->find(*remove->topic)) {
      // Nothing goes before the owner says which rule it is.
      _removing = found;
      say(l.secretaryRuleRemoveConfirm(ruleWhat(*found, l)));
    } else {
      say(l.secretaryRuleNotFound(*remove->topic));
    }
  } else if (const auto* add = std::get_if<AddRuleIntent>(&intent)) {
    return addRule(text, *add, std::move(done));
  } else if (const auto* stats = std::get_if<StatsIntent>(&intent)) {
    const CallStats s = callStats(_d.history->records(), stats->period, _d.clock->now());
    say(formatCallStats(s, stats->period, l));
  }
  done();
}

// Returns true when the message settled a waiting removal, which tells send() that it is already
// answered.
bool SecretaryChatNotifier::confirmRemoval(const QString& text) {
  if (!_removing) return false;
  // The question is withdrawn before the reply is judged. Anything but a yes ends it, and a yes
  // said later no longer removes this rule.
  const TopicRule rule = *std::exchange(_removing, std::nullopt);
  if (!ownerSaysYes(text)) return false;
  // Exactly the rule that was named; one changed since is not taken instead.
  const auto same = _d.rules->find(rule.t);
  if (same && *same == rule && _d.rules->remove(rule.t))
    say(_l10n->secretaryRuleRemoved(ruleWhat(rule, *_l10n)));
  else
    say(_l10n->secretaryRuleNotFound(rule.t));
  return true;
}

// Stores the rule directly when the parser found its topic. Otherwise the model is asked to name
// one from the owner's message, and done waits for that.
void SecretaryChatNotifier::addRule(const QString& text, const AddRuleIntent& add,
                                    std::function<void()> done) {
  if (add.topic) {
    storeRule(*add.topic, add.kind, add.phrase);
    done();
    return;
  }
  QPointer<SecretaryChatNotifier> self(this);
  topicByModel(text, [self, kind = add.kind, done = std::move(done)](std::optional<QString> topic) {
    if (self) {
      // A topic the model found keeps no wording of the owner's.
      if (topic)
        self->storeRule(*topic, kind, std::nullopt);
      else
        self->say(self->_l10n->secretaryRuleNoTopic());
    }
    done();
  });
}

void SecretaryChatNotifier::storeRule(const QString& topic, TopicRuleKind kind,
                                      const std::optional<QString>& wording) {
  const L10n& l = *_l10n;
  // A refused put() is reported as a full list, with the limit in the text, and nothing is
  // confirmed.
  if (!_d.rules->put(topic, kind, wording)) {
    say(l.secretaryRulesFull(kTopicRulesMax));
    return;
  }
  // The reply names the rule through the same cleanTopic() and ruleWhat() used elsewhere. The
  // owner's wording wins, and without it the cleaned topic goes into the fallback phrase.
  const QString what = ruleWhat(TopicRule{cleanTopic(topic), kind, wording}, l);
  switch (kind) {
    case TopicRuleKind::Spam:
      say(l.secretaryRuleSavedSpam(what));
      break;
    case TopicRuleKind::NotSpam:
      say(l.secretaryRuleSavedNotSpam(what));
      break;
    case TopicRuleKind::Important:
      say(l.secretaryRuleSavedImportant(what));
      break;
  }
}

// Answers a free question in steps: get a model, check the allowance, gather recent turns, ask,
// and put the reply or a failure line in the chat. Once a model has been handed over, each way out
// must close it.
void SecretaryChatNotifier::modelAnswer(const QString& text, std::function<void()> done) {
  QPointer<SecretaryChatNotifier> self(this);
  withModel([self, text, done = std::move(done)](std::optional<AssistantModel> found) mutable {
    if (!self) {
      // The chat went away while the model was being fetched, and no request exists yet that could
      // close it.
      if (found) found->model->close();
      return done();
    }
    if (!found) {
      self->say(self->_l10n->secretaryChatFailed());
      return done();
    }
    const std::shared_ptr<DialogModel> model = found->model;
    const bool own = found->own;
    // The own key has no limit here. On the relay a count of 7 still lets a question through, and
    // 8 is refused without asking.
    if (!own && self->_relayAnswers >= kRelayAnswersPerRun) {
      model->close();
      self->say(self->_l10n->secretaryChatBeyond(), SecretaryChatAction::connectAi);
      return done();
    }
    // The last few plain lines; buttons and rules lists mean nothing to the model.
    QList<ChatTurn> turns;
    for (const SecretaryChatMessage& m : self->_messages) {
      if (m.action || m.rules) continue;
      turns << ChatTurn{m.fromOwner ? u"user"_qs : u"assistant"_qs, m.text};
    }
    // Keeps the newest four, then drops leading secretary lines so that the history opens with the
    // owner. From user 1, reply 1, user 2, reply 2, user 3 the cut leaves reply 1 to user 3, and
    // the model gets user 2, reply 2, user 3.
    if (turns.size() > kHistoryTurns) turns = turns.mid(turns.size() - kHistoryTurns);
    // Another line may have been pushed while the model was being fetched, so the question is
    // added again if it is no longer last.
    if (turns.isEmpty() || !(turns.back() == ChatTurn{u"user"_qs, text}))
      turns << ChatTurn{u"user"_qs, text};
    while (!turns.isEmpty() && turns.front().role != u"user") turns.removeFirst();

    self->ask(
        model, turns, secretaryChatSystemPrompt(*self->_l10n), kAnswerTokens,
        self->_d.answerTimeoutMs, [self, model, own, done = std::move(done)](auto result) {
          // Done before the check on self, so the model is closed even if the chat no longer
          // exists.
          model->close();
          if (!self) return done();
          const L10n& l = *self->_l10n;
          if (result) {
            // Only a reply that came through uses up the allowance here, even a blank one; a
            // failed request costs nothing. topicByModel() counts differently.
            if (!own) ++self->_relayAnswers;
            const QString reply = result->trimmed();
            self->say(reply.isEmpty() ? l.secretaryChatFailed() : reply);
            return done();
          }
          // Null when the failure is plain text, which is how ask() reports a time-out.
          const auto* error = std::get_if<ModelException>(&result.error());
          startupLog(u"secretary chat: model failed ("_qs +
                     (error ? error->toString() : std::get<QString>(result.error())) + u')');
          if (!error) {
            self->say(l.secretaryChatFailed());
          } else if (!own && error->relayLimit) {
            self->say(l.secretaryChatLimit(), SecretaryChatAction::connectAi);
          } else {
            // A rejected key or an empty balance is something the owner can mend by connecting a
            // key, so only these failures carry the button.
            const bool connect =
                error->kind == ModelErrorKind::auth || error->kind == ModelErrorKind::noBalance;
            self->say(l.secretaryChatFailed(),
                      connect ? std::optional(SecretaryChatAction::connectAi) : std::nullopt);
          }
          done();
        });
  });
}

// Asks the model for the topic of one message, without any chat history. No model, a spent
// allowance, an error and "none" all give nullopt, which addRule() answers with a single line.
void SecretaryChatNotifier::topicByModel(const QString& text,
                                         std::function<void(std::optional<QString>)> done) {
  QPointer<SecretaryChatNotifier> self(this);
  withModel([self, text, done = std::move(done)](std::optional<AssistantModel> found) {
    if (!found) return done(std::nullopt);
    const std::shared_ptr<DialogModel> model = found->model;
    if (!self) {
      model->close();
      return done(std::nullopt);
    }
    if (!found->own) {
      if (self->_relayAnswers >= kRelayAnswersPerRun) {
        model->close();
        return done(std::nullopt);
      }
      // Counted before asking, whatever comes of it.
      ++self->_relayAnswers;
    }
    self->ask(model, {ChatTurn{u"user"_qs, text}}, kTopicSystem, kTopicTokens,
              self->_d.topicTimeoutMs, [model, done = std::move(done)](auto result) {
                model->close();
                if (!result) {
                  const auto* error = std::get_if<ModelException>(&result.error());
                  startupLog(u"secretary chat: topic not found ("_qs +
                             (error ? error->toString() : std::get<QString>(result.error())) +
                             u')');
                  return done(std::nullopt);
                }
                const QString topic = cleanTopic(*result);
                // Models like to end a one-word answer with a full stop: "None." is none too.
                QString word = topic.toLower();
                while (word.endsWith(u'.')) word.chop(1);
                if (topic.isEmpty() || word == u"none") return done(std::nullopt);
                done(topic);
              });
  });
}

// Logs the reason a model could not be had and passes on nullopt. To the caller, a failure and a
// missing key or token look the same.
void SecretaryChatNotifier::withModel(std::function<void(std::optional<AssistantModel>)> use) {
  _d.models->get([use = std::move(use)](SecretaryAssistantModelSource::Result r) {
    if (!r) {
      startupLog(u"secretary chat: no model ("_qs + r.error() + u')');
      return use(std::nullopt);
    }
    use(std::move(*r));
  });
}

// The state of one running request, shared by the time-out and the model's callbacks. The chat
// itself keeps only a weak pointer, enough for its destructor to stop the request without
// prolonging its life.
struct SecretaryChatNotifier::Asking {
  using Done = std::function<void(std::expected<QString, std::variant<ModelException, QString>>)>;
  std::shared_ptr<DialogModel> model;
  ReplyOptions options;
  QString text;
  bool over = false;
  Done done;

  // The first end wins: the model's, the time-out's or the chat's own.
  bool finish() {
    // Whoever gets true must deal with done; the others must leave it alone. That is how the
    // answer step runs at most once.
    if (over) return false;
    over = true;
    return true;
  }
};

// Starts one request and returns; done runs later, or within this call if the model ends at once.
void SecretaryChatNotifier::ask(std::shared_ptr<DialogModel> model, const QList<ChatTurn>& turns,
                                const QString& system, int maxTokens, int timeoutMs,
                                Asking::Done done) {
  auto asking = std::make_shared<Asking>();
  asking->model = std::move(model);
  asking->options.maxTokens = maxTokens;
  asking->done = std::move(done);
  // Forgets requests that have been freed, so the list does not grow with each question.
  std::erase_if(_asking, [](const std::weak_ptr<Asking>& a) { return a.expired(); });
  _asking.push_back(asking);

  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  // The timer is a child of the chat and dies with it, while the model may still call back
  // afterwards. The end callback therefore reaches it through this guard.
  QPointer<QTimer> guard(timer);
  connect(timer, &QTimer::timeout, this, [asking, timer, timeoutMs] {
    timer->deleteLater();
    // The reply may already have ended while the timer still waited for its deferred deletion.
    if (!asking->finish()) return;
    // The request is already marked over, so if cancelling makes the model report an end, that
    // callback finds finish() false and says nothing more.
    asking->options.cancel.fire();
    // Moved out before the call, because the answer step holds the model and would otherwise keep
    // it tied to the request.
    auto done = std::exchange(asking->done, nullptr);
    done(std::unexpected(u"no answer within "_qs + QString::number(timeoutMs) + u" ms"_qs));
  });
  timer->start(timeoutMs);
  // The model keeps these callbacks until the reply ends; they hold the request, which
  // lets go of the model and the answer step once it is over (no cycle is left).
  asking->model->reply(
      turns, system,
      [asking](const QString& piece) {
        // The last piece is cut to fit: with 3990 characters gathered, a piece of 50 adds only 10.
        // Later pieces are ignored, but the request runs on to its normal end.
        if (asking->text.size() < kReplyMaxChars)
          asking->text += piece.left(kReplyMaxChars - asking->text.size());
      },
      [asking, guard](const std::optional<ModelException>& error) {
        if (guard) guard->deleteLater();
        asking->model.reset();
        if (!asking->finish()) return;
        auto done = std::exchange(asking->done, nullptr);
        if (error)
          done(std::unexpected(*error));
        else
          done(asking->text);
      },
      asking->options);
}

// Stops what is still running. finish() comes first, so a late end callback or time-out finds the
// request over and does not call into the destroyed chat.
SecretaryChatNotifier::~SecretaryChatNotifier() {
  for (const std::weak_ptr<Asking>& weak : _asking) {
    const std::shared_ptr<Asking> asking = weak.lock();
    if (!asking || !asking->finish()) continue;
    // The end callback resets asking->model, so a copy is held here in case cancelling runs it
    // before close().
    const std::shared_ptr<DialogModel> model = asking->model;
    asking->options.cancel.fire();
    if (model) model->close();
    // The answer step is dropped without being called.
    asking->done = nullptr;
    asking->model.reset();
  }
}

// The one place where lines are added. It drops the oldest lines beyond the limit, so a 61st line
// pushes out the first, then tells listeners and saves the whole chat again. Listeners run before
// the save and already see the new list.
void SecretaryChatNotifier::push(SecretaryChatMessage message) {
  std::vector<SecretaryChatMessage> next = _messages;
  next.push_back(std::move(message));
  if (next.size() > static_cast<size_t>(kSecretaryChatKept)) {
    next.erase(next.begin(), next.end() - kSecretaryChatKept);
  }
  _messages = std::move(next);
  emit messagesChanged();
  _d.prefs->setString(secretaryChatPreferenceKey(), encodeSecretaryChat(_messages));
}

void SecretaryChatNotifier::say(const QString& text, std::optional<SecretaryChatAction> action,
                                bool rules) {
  push({false, text, _d.clock->now(), action, rules});
}

void SecretaryChatNotifier::sayRules() {
  if (_d.rules->rules().empty())
    say(_l10n->secretaryRulesNone());
  else
    say(_l10n->secretaryRulesTitleDesktop(), std::nullopt, true);
}

// Reads the device token, then builds the relay client from it. A failed read is passed on as an
// error, while a missing or empty token counts as "no model".
void relayModelOf(ProviderScope& scope,
                  std::function<void(SecretaryAssistantModelSource::Result)> done) {
  scope.read(tokenStoreProvider)
      .read([&scope, done = std::move(done)](SecureResult<std::optional<QString>> token) {
        if (!token) return done(std::unexpected(token.error().message));
        if (!*token || (*token)->isEmpty()) return done(std::optional<AssistantModel>{});
        const QString current = scope.read(serverUrlProvider).url();
        OrlindModelOptions o;
        // The server in use goes first in the list, ahead of the fallbacks.
        o.servers = QStringList{current} + fallbackServerUrls(*preferencesOf(scope), current);
        o.token = **token;
        o.tier = QStringLiteral("fast");
        o.purpose = QStringLiteral("assistant");
        o.transport = std::make_shared<IoModelTransport>();
        o.timings = ModelTimings{std::chrono::seconds(5), std::chrono::seconds(8)};
        done(std::optional(
            AssistantModel{std::make_shared<OrlindModelClient>(std::move(o)), false}));
      });
}

const Provider<SecretaryAssistantModelSource> secretaryAssistantModelProvider{
    "secretaryAssistantModelProvider", [](ProviderScope& scope) {
      // The owner's own key first, else the service's relay on the device token.
      return std::make_unique<SecretaryAssistantModelSource>(
          [&scope](std::function<void(SecretaryAssistantModelSource::Result)> done) {
            scope.read(secretaryModelProvider)
                .client(std::make_shared<IoModelTransport>(),
                        [&scope, done](std::unique_ptr<ModelClient> own) {
                          // A null client means there is no own key to use, and only then is the
                          // relay tried.
                          if (own) {
                            return done(std::optional(AssistantModel{std::move(own), true}));
                          }
                          relayModelOf(scope, done);
                        });
          },
          [&scope] { return scope.read(secretaryModelProvider).state().config.has_value(); });
    }};

const Provider<SecretaryChatBusyNotifier> secretaryChatBusyProvider{
    "secretaryChatBusyProvider",
    [](ProviderScope&) { return std::make_unique<SecretaryChatBusyNotifier>(); }};

// Wires the chat from the scope. All but the preferences are plain pointers that the chat does not
// own, so those objects must outlive it.
const Provider<SecretaryChatNotifier> secretaryChatProvider{
    "secretaryChatProvider", [](ProviderScope& scope) {
      SecretaryChatNotifier::Deps d;
      d.prefs = preferencesOf(scope);
      d.clock = &scope.read(secretaryClockProvider);
      d.rules = &scope.read(secretaryTopicRulesProvider);
      d.history = &scope.read(secretaryCallHistoryProvider);
      d.busy = &scope.read(secretaryChatBusyProvider);
      d.models = &scope.read(secretaryAssistantModelProvider);
      return std::make_unique<SecretaryChatNotifier>(std::move(d));
    }};

}  // namespace orlind::app
