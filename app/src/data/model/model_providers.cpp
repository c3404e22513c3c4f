/*
 * Builds a constant table of model providers from literal rows and answers lookups by id, so
 * callers share one row and read its base URL and model patterns from there. ModelConfig::fromJson
 * checks a stored choice against the same table, which is what lets info() find the row later. The
 * key helpers need no lookup: scrubKey replaces a key by what maskKey makes of it, and authHeaders
 * goes by the native flag of the row it is given.
 */
#include "data/model/model_providers.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "data/model/json_text.h"
#include "data/model/model_provider_hosts.h"

namespace orlind::app {
namespace {

QString hostOf(const char* id) {
  // Compared as text, since equal ids may sit at different addresses. An id with no entry here
  // gives a null string, and baseUrl() of that row would be its path alone.
  for (const auto& [key, host] : model_hosts::kHosts)
    if (QLatin1String(key) == QLatin1String(id)) return QString::fromLatin1(host);
  return {};
}

struct Row {
  const char* id;
  const char* label;
  const char* path;
  const char* family;  // nullptr: none
  bool native;
  const char* probe;   // nullptr: none
  QStringList models;
  QStringList strong;
  QStringList fast;
};

QHash<QString, ModelProvider> buildTable() {
  // The named lists are shared by regional rows of one vendor, so a change reaches both. The
  // dashscope-intl row spells out its own lists and does not follow these.
  const QStringList qwenStrong{"^qwen-plus$", "^qwen"};
  const QStringList qwenFast{"^qwen-flash$", "flash|turbo"};
  const QStringList kimiStrong{"^kimi-k2", "kimi", "moonshot"};
  const QStringList kimiFast{"turbo", "8k"};
  const QStringList minimaxStrong{"(?i)^MiniMax-M\\d", "(?i)minimax"};
  const QStringList minimaxFast{"(?i)lightning|fast"};
  const QStringList glmStrong{"^glm-\\d(\\.\\d)?$", "^glm"};
  const QStringList glmFast{"air|flash"};
  // Within a list the narrow pattern stands before the broad one: ^gpt-5(\.\d+)?$ takes gpt-5 and
  // gpt-5.1 but not gpt-5-mini, which the next pattern, ^gpt-5, would also match.
  const Row rows[] = {
      {"openai", "OpenAI", "/v1", nullptr, false, nullptr, {},
       {"^gpt-5(\\.\\d+)?$", "^gpt-5", "^gpt-4\\.1$", "^gpt-4o$"},
       {"^gpt-5(\\.\\d+)?-mini$", "mini", "nano"}},
      {"anthropic", "Anthropic", "/v1", nullptr, true, nullptr, {}, {"sonnet", "opus"}, {"haiku"}},
      {"google", "Google Gemini", "/v1beta/openai", nullptr, false, nullptr, {},
       {"^gemini-[\\d.]+-pro$", "gemini.*pro"}, {"^gemini-[\\d.]+-flash$", "flash-lite", "flash"}},
      {"openrouter", "OpenRouter", "/api/v1", nullptr, false, "/key", {},
       {"^anthropic/claude-sonnet", "^openai/gpt-5"},
       {"^anthropic/claude-haiku", "^openai/gpt-5.*mini", "flash"}},
      {"groq", "Groq", "/openai/v1", nullptr, false, nullptr, {},
       {"gpt-oss-120b", "llama-3\\.3-70b", "qwen", "llama"}, {"gpt-oss-20b", "instant", "8b"}},
      {"xai", "xAI", "/v1", nullptr, false, nullptr, {}, {"^grok-\\d+(\\.\\d+)?$", "^grok"},
       {"fast", "mini"}},
      {"perplexity", "Perplexity", "", nullptr, false, "chat",
       {"sonar-pro", "sonar", "sonar-reasoning-pro"}, {"^sonar-pro$"}, {"^sonar$"}},
      {"deepseek", "DeepSeek", "/v1", nullptr, false, nullptr, {}, {"^deepseek-chat$", "deepseek"},
       {"^deepseek-chat$"}},
      {"dashscope-intl", "Qwen (DashScope, Singapore)", "/compatible-mode/v1", "alibaba", false,
       nullptr, {}, {"^qwen-plus$", "^qwen3?-max$", "^qwen"},
       {"^qwen-flash$", "^qwen-turbo$", "flash|turbo"}},
      {"dashscope-us", "Qwen (DashScope, US)", "/compatible-mode/v1", "alibaba", false, nullptr, {},
       qwenStrong, qwenFast},
      {"dashscope-cn", "Qwen (DashScope, China)", "/compatible-mode/v1", "alibaba", false, nullptr,
       {}, qwenStrong, qwenFast},
      {"moonshot", "Moonshot Kimi", "/v1", nullptr, false, nullptr, {}, kimiStrong, kimiFast},
      {"moonshot-cn", "Moonshot Kimi (China)", "/v1", "moonshot", false, nullptr, {}, kimiStrong,
       kimiFast},
      {"minimax", "MiniMax", "/v1", nullptr, false, nullptr, {}, minimaxStrong, minimaxFast},
      {"minimax-cn", "MiniMax (China)", "/v1", "minimax", false, nullptr, {}, minimaxStrong,
       minimaxFast},
      {"zhipu", "Zhipu GLM (Z.ai)", "/api/paas/v4", nullptr, false, nullptr, {}, glmStrong, glmFast},
      {"zhipu-cn", "Zhipu GLM (BigModel, China)", "/api/paas/v4", "zhipu", false, nullptr, {},
       glmStrong, glmFast},
      {"deepinfra", "DeepInfra", "/v1/openai", nullptr, false, nullptr, {},
       {"(?i)MiMo-V\\d.*Pro", "(?i)MiMo", "(?i)Qwen3.*235B", "(?i)Llama-3\\.3-70B",
        "(?i)DeepSeek-V3"},
       {"(?i)MiMo.*Flash", "(?i)Qwen3.*30B", "(?i)8B"}},
      {"mistral", "Mistral", "/v1", nullptr, false, nullptr, {},
       {"^mistral-large-latest$", "large"}, {"^mistral-small-latest$", "small"}},
      {"ark", "Doubao (Volcengine Ark)", "/api/v3", "bytedance", false, nullptr, {},
       {"(?i)doubao.*pro", "(?i)doubao"}, {"(?i)lite|flash"}},
      {"byteplus", "BytePlus ModelArk", "/api/v3", "bytedance", false, nullptr, {},
       {"(?i)seed|doubao"}, {"(?i)lite|flash"}},
  };
  QHash<QString, ModelProvider> table;
  for (const Row& r : rows) {
    ModelProvider p{
        .id = QString::fromLatin1(r.id),
        .label = QString::fromUtf8(r.label),
        .host = hostOf(r.id),
        .path = QString::fromLatin1(r.path),
        .family = r.family ? std::optional(QString::fromLatin1(r.family)) : std::nullopt,
        .native = r.native,
        .probePath = r.probe ? std::optional(QString::fromLatin1(r.probe)) : std::nullopt,
        .models = r.models,
        .strong = r.strong,
        .fast = r.fast,
    };
    // A repeated id would replace the earlier row without notice, since QHash keeps one value per
    // key on insert.
    table.insert(p.id, std::move(p));
  }
  return table;
}

const QHash<QString, ModelProvider>& table() {
  // Built on the first call, and once even if threads race for it. The hash is const from then on,
  // which keeps the pointers given out by modelProvider valid.
  static const QHash<QString, ModelProvider> t = buildTable();
  return t;
}

}  // namespace

ModelProvider ModelProvider::withHost(QString otherHost) const {
  // Works on a copy, so the shared row keeps its own host. Trailing slashes are cut because a
  // non-empty path brings its own: a host ending in two slashes loses both, and adding "/v1"
  // leaves one.
  ModelProvider p = *this;
  while (otherHost.endsWith(QLatin1Char('/'))) otherHost.chop(1);
  p.host = std::move(otherHost);
  return p;
}

const ModelProvider* modelProvider(const QString& id) {
  const auto it = table().constFind(id);
  return it == table().constEnd() ? nullptr : &*it;
}

bool isModelProvider(const QString& id) { return modelProvider(id) != nullptr; }

QStringList modelProviderIds() { return table().keys(); }

QString maskKey(const QString& key) {
  if (key.size() < 13) return QStringLiteral("***");
  // For 13 characters n is 1 and one shows at each end; for 32 it is 4 and four show at each end;
  // for 64 it is 8 and the caps leave six and four. At most a quarter of the key stays readable.
  const qsizetype n = key.size() / 8;
  return key.left(std::min<qsizetype>(n, 6)) + QChar(0x2026) + key.right(std::min<qsizetype>(n, 4));
}

QString scrubKey(const QString& text, const QString& key) {
  // Without this return, replace would match the empty string at each position and scatter "***"
  // through the whole text.
  if (key.isEmpty()) return text;
  QString out = text;
  return out.replace(key, maskKey(key));
}

HeaderList authHeaders(const ModelProvider& row, const QString& key) {
  if (row.native)
    return {{"x-api-key", key.toUtf8()}, {"anthropic-version", "2023-06-01"}};
  return {{"authorization", "Bearer " + key.toUtf8()}};
}

QByteArray ModelConfig::toJson() const {
  // Written by hand because QJsonObject sorts its keys and would put model ahead of provider. The
  // literals hold no quotes around the two values, so jsonString has to supply them.
  return "{\"provider\":" + jsonString(provider) + ",\"model\":" + jsonString(model) + "}";
}

std::optional<ModelConfig> ModelConfig::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const QJsonValue p = o.value(QLatin1String("provider"));
  const QJsonValue m = o.value(QLatin1String("model"));
  if (!p.isString() || !m.isString()) return std::nullopt;
  // A stored id that is no longer in the table reads as no choice at all, so info() is not null
  // for a parsed config.
  if (!isModelProvider(p.toString()) || m.toString().isEmpty()) return std::nullopt;
  return ModelConfig{p.toString(), m.toString()};
}

std::optional<ModelConfig> ModelConfig::fromJson(const QByteArray& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return fromJson(QJsonValue(doc.object()));
}

}  // namespace orlind::app
