#include "model_clients/model_keys.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace orlind::app {
namespace {

using RX = QRegularExpression;

const RX& rx(const char* pattern, bool caseless = false) {
  // One compiled expression per pattern text, kept for the run.
  static thread_local QHash<QString, RX> cache;
  const QString key = QString::fromLatin1(pattern) + (caseless ? QStringLiteral("\x01i") : QString());
  auto it = cache.find(key);
  if (it == cache.end()) {
    RX::PatternOptions options = RX::UseUnicodePropertiesOption;
    if (caseless) options |= RX::CaseInsensitiveOption;
    it = cache.insert(key, RX(QString::fromLatin1(pattern), options));
  }
  return *it;
}

// A table pattern: "(?i)" in front makes it caseless; not anchored unless it says so.
RX tablePattern(const QString& pattern) {
  if (pattern.startsWith(QLatin1String("(?i)")))
    return RX(pattern.mid(4), RX::CaseInsensitiveOption);
  return RX(pattern);
}

bool whole(const char* pattern, const QString& text) { return rx(pattern).match(text).hasMatch(); }

KeyGuess unknown(const char* reason) { return {KeyKind::unknown, {}, QString::fromLatin1(reason)}; }
KeyGuess refused(const char* reason) { return {KeyKind::refused, {}, QString::fromLatin1(reason)}; }
KeyGuess exact(const char* id) { return {KeyKind::exact, {QString::fromLatin1(id)}, std::nullopt}; }
KeyGuess ambiguous(QStringList ids) { return {KeyKind::ambiguous, std::move(ids), std::nullopt}; }

QStringList plainSkOrder(const QString& rest) {
  if (whole("^[0-9a-f]{32}$", rest))
    return {"deepseek", "dashscope-intl", "dashscope-us", "dashscope-cn"};
  if (whole("^[A-Za-z0-9]{48}$", rest))
    return {"moonshot", "openai", "minimax", "moonshot-cn", "minimax-cn"};
  return {"openai",   "deepseek",     "dashscope-intl", "moonshot",  "minimax",
          "dashscope-us", "dashscope-cn", "moonshot-cn",    "minimax-cn"};
}

KeyGuess shapeOf(const QString& key) {
  if (key.isEmpty()) return unknown("empty");
  for (const QChar c : key)
    if (c.isSpace()) return unknown("spaces");
  for (const QChar c : key)
    if (c.unicode() < '!' || c.unicode() > '~') return unknown("damaged");
  const auto starts = [&](const char* prefix) { return key.startsWith(QLatin1String(prefix)); };
  if (starts("sk-ant-oat")) return refused("claude_subscription_token");
  if (starts("sk-ant-admin")) return refused("admin_key");
  if (starts("sk-ant-api")) return exact("anthropic");
  if (starts("sk-or-")) return exact("openrouter");
  if (starts("sk-admin-")) return refused("admin_key");
  if (starts("sk-proj-") || starts("sk-svcacct-")) return exact("openai");
  if (whole("^sk-[A-Za-z0-9]{20}T3BlbkFJ", key)) return exact("openai");
  if (starts("gsk_")) return exact("groq");
  if (whole("^AIza[A-Za-z0-9_-]{30,}$", key)) return exact("google");
  if (starts("xai-")) return exact("xai");
  if (starts("pplx-")) return exact("perplexity");
  if (whole("^sk-[A-Za-z0-9_-]{16,}$", key)) return ambiguous(plainSkOrder(key.mid(3)));
  // "eyJ" and a fourth character that encodes a letter: {"<letter>... in base64url.
  if (whole("^eyJ[B-Zah-z0-6][A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+$", key))
    return ambiguous({"minimax", "minimax-cn"});
  if (whole("^[A-Za-z0-9]{16,64}\\.[A-Za-z0-9]{8,64}$", key)) return ambiguous({"zhipu", "zhipu-cn"});
  if (whole("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$", key))
    return ambiguous({"byteplus", "ark"});
  if (whole("^[A-Za-z0-9]{24,64}$", key)) return ambiguous({"deepinfra", "mistral"});
  return unknown("shape");
}

void later(std::function<void()> f) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

struct Answer {
  bool failed = true;
  int status = 0;
  QString text;
};

// One request of a check: the status and the body's text, or a failure.
void fetch(const std::shared_ptr<ModelTransport>& transport, ModelRequest request,
           KeyCheckTimings timings, std::function<void(Answer)> done) {
  transport->send(std::move(request), timings.send, [done, timings](SendResult result) {
    if (!result) {
      done({});
      return;
    }
    ResponsePtr response = *result;
    response->text(timings.body, [response, done](QString text) {
      done({false, response->status(), std::move(text)});
    });
  });
}

ModelRequest getRequest(const QString& url, const HeaderList& headers) {
  ModelRequest request;
  request.method = "GET";
  request.url = QUrl(url);
  request.headers = headers;
  return request;
}

ProbeStatus statusOf(int status) {
  if (status >= 200 && status <= 299) return ProbeStatus::ok;
  if (status == 400 || status == 401 || status == 403) return ProbeStatus::rejected;
  if (status == 402) return ProbeStatus::noBalance;
  if (status == 429) return ProbeStatus::rateLimited;
  if (status >= 500 && status <= 599) return ProbeStatus::outage;
  return ProbeStatus::error;
}

}  // namespace

QString cleanKey(const QString& text) {
  static const RX peels[] = {
      RX(QStringLiteral("^\\s+|\\s+$"), RX::UseUnicodePropertiesOption),
      RX(QStringLiteral("^(?:authorization|proxy-authorization|x-api-key|api-key|x-goog-api-key)\\s*:\\s*"),
         RX::CaseInsensitiveOption | RX::UseUnicodePropertiesOption),
      RX(QStringLiteral("^(?:\\$env:|(?:export|set|setx)\\s+)?[\"']?[A-Za-z_][A-Za-z0-9_]*?"
                        "(?:key|token|secret)[A-Za-z0-9_]*[\"']?\\s*[=:]\\s*"),
         RX::CaseInsensitiveOption | RX::UseUnicodePropertiesOption),
      RX(QStringLiteral("^bearer\\s+"), RX::CaseInsensitiveOption | RX::UseUnicodePropertiesOption),
      RX(QStringLiteral("^[\"'`]+|[\"'`]+$")),
      RX(QStringLiteral("[;,]+$")),
  };
  QString key = text;
  for (int pass = 0; pass < 20; ++pass) {
    const QString before = key;
    for (const RX& peel : peels) key.remove(peel);
    if (key == before) break;
  }
  return key;
}

KeyGuess identifyKey(const QString& text, const std::optional<QString>& region) {
  KeyGuess guess = shapeOf(cleanKey(text));
  if (guess.kind != KeyKind::ambiguous) return guess;
  static const QStringList chinaOnly{"dashscope-cn", "moonshot-cn", "minimax-cn", "zhipu-cn", "ark"};
  QStringList china, others;
  for (const QString& id : guess.providers) (chinaOnly.contains(id) ? china : others) << id;
  guess.providers = region && region->toUpper() == QLatin1String("CN") ? china + others : others;
  guess.kind = guess.providers.size() == 1 ? KeyKind::exact : KeyKind::ambiguous;
  return guess;
}

QStringList modelIdsOf(const QString& body) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  const QJsonObject o = doc.object();
  QJsonArray list;
  if (o.value(QLatin1String("data")).isArray()) {
    list = o.value(QLatin1String("data")).toArray();
  } else if (o.value(QLatin1String("models")).isArray()) {
    list = o.value(QLatin1String("models")).toArray();
  }
  QStringList out;
  for (const QJsonValue& v : list) {
    if (!v.isObject()) continue;
    const QJsonObject m = v.toObject();
    QJsonValue id = m.value(QLatin1String("id"));
    if (id.isNull() || id.isUndefined()) id = m.value(QLatin1String("name"));
    QString name = id.isString() ? id.toString()
                   : id.isDouble() ? QString::number(id.toDouble())
                   : id.isBool()   ? QString::fromLatin1(id.toBool() ? "true" : "false")
                                   : QString();
    if (name.startsWith(QLatin1String("models/"))) name = name.mid(7);
    if (!name.isEmpty()) out << name;
  }
  return out;
}

std::optional<ModelPick> suggestModels(const QString& providerId, const QStringList& models) {
  static const RX notChat(QStringLiteral("embed|whisper|tts|audio|transcri|moderation|dall-e|image|"
                                         "vision-preview|realtime|rerank|search-preview|guard"),
                          RX::CaseInsensitiveOption);
  QStringList chat;
  for (const QString& m : models)
    if (!notChat.match(m).hasMatch()) chat << m;
  if (chat.isEmpty()) return std::nullopt;
  const auto pick = [&](const QStringList& patterns) -> std::optional<QString> {
    for (const QString& p : patterns) {
      const RX re = tablePattern(p);
      for (const QString& m : chat)
        if (re.match(m).hasMatch()) return m;
    }
    return std::nullopt;
  };
  const ModelProvider* row = modelProvider(providerId);
  if (!row) return ModelPick{chat.first(), chat.first()};
  const QString strong = pick(row->strong).value_or(chat.first());
  return ModelPick{pick(row->fast).value_or(strong), strong};
}

std::optional<QString> fallbackModelOf(const QString& providerId) {
  static const QHash<QString, QString> models{
      {"anthropic", "claude-haiku-5-5"}, {"openai", "gpt-5-mini"}, {"groq", "openai/gpt-oss-20b"},
      {"google", "gemini-2.5-flash"},    {"deepseek", "deepseek-chat"}, {"perplexity", "sonar"}};
  const auto it = models.constFind(providerId);
  return it == models.constEnd() ? std::nullopt : std::optional(*it);
}

ProviderRows tableRows() {
  return [](const QString& id) -> std::optional<ModelProvider> {
    const ModelProvider* p = modelProvider(id);
    return p ? std::optional(*p) : std::nullopt;
  };
}

void checkProvider(const QString& providerId, const QString& key,
                   std::shared_ptr<ModelTransport> transport, std::function<void(ProviderCheck)> done,
                   const ProviderRows& rows, KeyCheckTimings timings) {
  const std::optional<ModelProvider> row = rows(providerId);
  if (!row) {
    later([done] { done({ProbeStatus::error, {}}); });
    return;
  }
  const HeaderList auth = authHeaders(*row, key);
  ModelRequest request = getRequest(row->baseUrl() + QStringLiteral("/models"), auth);
  const bool chatProbe = row->probePath == QStringLiteral("chat");
  if (chatProbe) {
    request.method = "POST";
    request.url = QUrl(row->baseUrl() + QStringLiteral("/chat/completions"));
    request.headers.append({QByteArray("content-type"), QByteArray("application/json")});
    request.body = QStringLiteral("{}");
  } else if (row->probePath) {
    request.url = QUrl(row->baseUrl() + *row->probePath);
  }
  fetch(transport, std::move(request), timings, [=](Answer answer) {
    if (answer.failed) {
      done({ProbeStatus::unreachable, {}});
      return;
    }
    // The key was taken; the empty request was not.
    if (chatProbe && (answer.status == 400 || answer.status == 422)) answer = {false, 200, {}};
    const ProbeStatus status = statusOf(answer.status);
    if (status != ProbeStatus::ok) {
      done({status, {}});
      return;
    }
    if (!row->models.isEmpty()) {
      done({ProbeStatus::ok, row->models});
      return;
    }
    if (!row->probePath) {
      done({ProbeStatus::ok, modelIdsOf(answer.text)});
      return;
    }
    fetch(transport, getRequest(row->baseUrl() + QStringLiteral("/models"), auth), timings, [done](Answer list) {
            done({ProbeStatus::ok, list.failed ? QStringList() : modelIdsOf(list.text)});
          });
  });
}

void probeKey(const QString& pasted, std::shared_ptr<ModelTransport> transport,
              const std::optional<QString>& region, const std::optional<QString>& chosen,
              std::function<void(KeyProbe)> done, const ProviderRows& rows, KeyCheckTimings timings) {
  const QString key = cleanKey(pasted);
  const KeyGuess guess = identifyKey(key, region);
  KeyProbe probe;
  const auto fail = [&](KeyProbeFailure failure) {
    probe.failure = failure;
    later([done, probe] { done(probe); });
  };
  if (guess.kind == KeyKind::refused || guess.kind == KeyKind::unknown) {
    probe.reason = guess.reason;
    fail(guess.kind == KeyKind::refused ? KeyProbeFailure::refused : KeyProbeFailure::unknown);
    return;
  }
  probe.masked = maskKey(key);
  probe.candidates = guess.providers;
  QString provider = guess.providers.first();
  if (guess.kind == KeyKind::ambiguous) {
    if (!chosen) {
      fail(KeyProbeFailure::chooseProvider);
      return;
    }
    if (!guess.providers.contains(*chosen)) {
      fail(KeyProbeFailure::noMatch);
      return;
    }
    provider = *chosen;
  }
  checkProvider(provider, key, transport, [probe, provider, done](ProviderCheck check) mutable {
    if (check.status == ProbeStatus::unreachable || check.status == ProbeStatus::rejected ||
        check.status == ProbeStatus::error || check.status == ProbeStatus::outage) {
      probe.failure = check.status == ProbeStatus::unreachable ? KeyProbeFailure::unreachable
                      : check.status == ProbeStatus::outage    ? KeyProbeFailure::outage
                                                               : KeyProbeFailure::noMatch;
      done(probe);
      return;
    }
    probe.provider = provider;
    probe.status = check.status;
    probe.models = check.models;
    const std::optional<ModelPick> pick = suggestModels(provider, check.models);
    const std::optional<QString> fallback = fallbackModelOf(provider);
    probe.strongModel = pick ? std::optional(pick->strong) : fallback;
    probe.fastModel = pick ? std::optional(pick->fast) : fallback;
    done(probe);
  }, rows, timings);
}

}  // namespace orlind::app
