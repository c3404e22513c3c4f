// The model layer's pure parts: the provider table, key masking, stored
// configuration, request bodies, failure texts and the event-stream readers
// fed with well-formed, split and hostile input.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "model_clients/model_client.h"
#include "data/model/cancel_signal.h"
#include "data/model/event_stream.h"
#include "data/model/model_providers.h"

namespace orlind::app {
namespace {

// Passes an error text through unchanged, so the delta tests can compare an error with the event's
// own words; the effect of a real clip function is checked on its own in ChatCompletionsEvents.
QString identity(const QString& s) { return s; }

TEST(ModelProvidersTest, TheTableHoldsTheTwentyOneRowsWithTheirApis) {
  EXPECT_EQ(modelProviderIds().size(), 21);
  for (const QString& id : modelProviderIds()) {
    const ModelProvider* p = modelProvider(id);
    // ASSERT, not EXPECT, because the lines below read through p: an id without a row has to end
    // the test here, not crash it.
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->host.startsWith(QLatin1String("https://"))) << id.toStdString();
    // baseUrl() puts the row's path straight after the host, so a slash at the end of a host would
    // be doubled in the address.
    EXPECT_FALSE(p->host.endsWith(QLatin1Char('/'))) << id.toStdString();
    // Checks both directions: the anthropic row must be native, and no other row may be.
    EXPECT_EQ(p->native, id == QLatin1String("anthropic")) << id.toStdString();
    EXPECT_FALSE(p->strong.isEmpty());
    EXPECT_FALSE(p->fast.isEmpty());
  }
  // A row without a path of its own: the base address is the bare host. The google row below shows
  // the other form, host plus path.
  EXPECT_EQ(modelProvider("perplexity")->baseUrl(), modelProvider("perplexity")->host);
  EXPECT_EQ(modelProvider("perplexity")->models,
            QStringList({"sonar-pro", "sonar", "sonar-reasoning-pro"}));
  EXPECT_EQ(modelProvider("perplexity")->probePath, QStringLiteral("chat"));
  EXPECT_EQ(modelProvider("openrouter")->probePath, QStringLiteral("/key"));
  EXPECT_EQ(modelProvider("google")->baseUrl(),
            QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai"));
  EXPECT_EQ(modelProvider("zhipu-cn")->family, QStringLiteral("zhipu"));
  // Rows without a family hold no value at all, which is different from an empty name.
  EXPECT_EQ(modelProvider("openai")->family, std::nullopt);
  EXPECT_EQ(modelProvider("nope"), nullptr);
  EXPECT_EQ(modelProvider("mistral")->withHost("http://127.0.0.1:9//").baseUrl(),
            QStringLiteral("http://127.0.0.1:9/v1"));
}

TEST(ModelProvidersTest, KeysAreMaskedByTheirLength) {
  struct Case {
    int length, head, tail;
  };
  // The rows sit on both sides of each step. They fit length / 8 rounded down, with at most 6
  // characters shown in front and 4 behind: 15 gives 1 and 1, 16 gives 2 and 2, 40 gives 5 and 4,
  // and 120 stays at 6 and 4.
  for (const Case c : {Case{13, 1, 1}, Case{15, 1, 1}, Case{16, 2, 2}, Case{40, 5, 4},
                       Case{48, 6, 4}, Case{120, 6, 4}}) {
    QString key;
    // The letters run through the alphabet, so head and tail differ and a mix-up of the two shows.
    // For length 13 the key is "a" to "m" and its mask "a…m".
    for (int i = 0; i < c.length; ++i) key += QChar('a' + i % 26);
    EXPECT_EQ(maskKey(key), key.left(c.head) + QChar(0x2026) + key.right(c.tail)) << c.length;
  }
  // Twelve characters is the longest key tested that shows nothing of itself; the fixed text does
  // not give away its length either. At 13, above, the first and last letters appear.
  EXPECT_EQ(maskKey("abcdefghijkl"), QStringLiteral("***"));
  EXPECT_EQ(maskKey(""), QStringLiteral("***"));

  const QString key = QStringLiteral("sk-secret-0123456789abcdef");
  // The key stands in the text twice, so replacing just the first occurrence would fail here.
  EXPECT_EQ(scrubKey("bad " + key + " and " + key, key),
            "bad " + maskKey(key) + " and " + maskKey(key));
  EXPECT_EQ(scrubKey("text", ""), QStringLiteral("text"));
}

// The lists are compared with their order. The native API takes the bare key in a header of its
// own plus a version header; the other row sends one bearer header.
TEST(ModelProvidersTest, AuthHeadersFollowTheApi) {
  EXPECT_EQ(authHeaders(*modelProvider("anthropic"), "k1"),
            (HeaderList{{"x-api-key", "k1"}, {"anthropic-version", "2023-06-01"}}));
  EXPECT_EQ(authHeaders(*modelProvider("groq"), "k2"), (HeaderList{{"authorization", "Bearer k2"}}));
}

TEST(ModelProvidersTest, ConfigurationReadsBackOnlyWhatCanBeUsed) {
  const ModelConfig config{"deepseek", "deepseek-chat"};
  // The bytes are compared, so provider must come before model. Writing through a QJsonObject
  // would turn them round, since it sorts its keys.
  EXPECT_EQ(config.toJson(), QByteArray(R"({"provider":"deepseek","model":"deepseek-chat"})"));
  EXPECT_EQ(ModelConfig::fromJson(config.toJson()), config);
  // Reading is looser than writing: the members may come in either order, escapes are resolved and
  // the unknown member "x" is passed over.
  EXPECT_EQ(ModelConfig::fromJson(QByteArray(R"({"model":"m \"q\"","provider":"xai","x":1})")),
            (ModelConfig{"xai", "m \"q\""}));
  // A stored text is taken whole or not at all. An unknown provider, an empty, missing or non-text
  // model, or a top level that is not an object gives nullopt, never a half-filled configuration.
  for (const char* bad : {R"({"provider":"gone","model":"m"})", R"({"provider":"xai","model":""})",
                          R"({"provider":"xai","model":7})", R"({"provider":"xai"})",
                          R"(["xai","m"])", "not json", ""})
    EXPECT_EQ(ModelConfig::fromJson(QByteArray(bad)), std::nullopt) << bad;
}

TEST(ModelErrorTest, TheTextFormNamesKindStatusAndDetail) {
  EXPECT_EQ((ModelException{ModelErrorKind::auth, 401, "bad key"}).toString(),
            QStringLiteral("ModelException(auth 401: bad key)"));
  // Absent parts take their separators with them: without status and detail neither the space nor
  // the colon is left, and in the next check only the space before the status goes.
  EXPECT_EQ((ModelException{ModelErrorKind::timeout, {}, {}}).toString(),
            QStringLiteral("ModelException(timeout)"));
  EXPECT_EQ((ModelException{ModelErrorKind::rateLimited, {}, "x"}).toString(),
            QStringLiteral("ModelException(rateLimited: x)"));
}

// Bodies are compared byte for byte, so the order of members is part of what is checked. The
// native API carries the system text as a member beside messages, the other API as the first
// message, with the role "system".
TEST(ModelClientBodyTest, MembersComeInTheApisOrderWithTheSpeedOptionsOfTheModel) {
  const QList<ChatTurn> turns{{"user", "hi"}, {"assistant", "yes"}};
  ModelClient native(*modelProvider("anthropic"), "claude-sonnet-x", "k");
  EXPECT_EQ(native.body("sys", turns, 120, true),
            QByteArray(R"({"model":"claude-sonnet-x","max_tokens":120,"system":"sys",)"
                       R"("messages":[{"role":"user","content":"hi"},{"role":"assistant","content":"yes"}],)"
                       R"("stream":true,"output_config":{"effort":"low"}})"));
  // Same call with the last argument false: the speed member that closed the body above must be
  // gone. indexOf gives -1 when the text is not found.
  EXPECT_EQ(native.body("sys", turns, 120, false).indexOf("output_config"), -1);
  ModelClient other(*modelProvider("openai"), "gpt-5-mini", "k");
  // The flag is true here as well, yet nothing follows "stream", because this provider and model
  // have no speed options.
  EXPECT_EQ(other.body("s", {{"user", "q"}}, 220, true),
            QByteArray(R"({"model":"gpt-5-mini","messages":[{"role":"system","content":"s"},)"
                       R"({"role":"user","content":"q"}],"max_tokens":220,"stream":true})"));

  struct Case {
    const char* provider;
    const char* model;
    // The bare member without braces, in the form in which it is joined to the body; empty when
    // the model gets none.
    const char* options;
  };
  // The choice depends on provider and model together. Among the anthropic rows the two haiku
  // names differ from each other and from opus, and the capitals in the first name must not change
  // its result. The deepinfra row gets its option with a model name that says nothing.
  for (const Case c : {Case{"anthropic", "claude-HAIKU-4-5", ""},
                       Case{"anthropic", "claude-haiku-5-5", R"("thinking":{"type":"disabled"})"},
                       Case{"anthropic", "claude-opus-9", R"("output_config":{"effort":"low"})"},
                       Case{"deepinfra", "any", R"("reasoning_effort":"none")"},
                       Case{"openai", "gpt-5", ""}}) {
    ModelClient client(*modelProvider(c.provider), c.model, "k");
    EXPECT_EQ(client.speedOptions(), QByteArray(c.options)) << c.model;
  }
}

TEST(ModelClientBodyTest, ErrorTextsAreMaskedAndCut) {
  const QString key = QStringLiteral("sk-live-abcdefghijklmnopqrstuvwxyz");
  ModelClient client(*modelProvider("openai"), "m", key);
  EXPECT_EQ(client.clip("refused " + key), "refused " + maskKey(key));
  // 160 is the length of the whole result, anything that marks the cut included.
  EXPECT_EQ(client.clip(QString(500, 'e')).size(), 160);
}

// Copies share one state. The listeners are added through both objects, one is taken back through
// the copy, the copy fires, and the original must report it.
TEST(CancelSignalTest, FiresOnceForEveryCopyAndLateListenersRunAtOnce) {
  CancelSignal signal;
  const CancelSignal copy = signal;
  int first = 0, forgotten = 0, late = 0;
  signal.listen([&] { ++first; });
  const int id = copy.listen([&] { ++forgotten; });
  copy.forget(id);
  copy.fire();
  // The second firing comes through the other object and must do nothing; without a shared
  // "already fired" state first would end at 2.
  signal.fire();
  EXPECT_TRUE(signal.fired());
  // Added after the firing, so no later event would ever call it; listen has to run it itself,
  // which is why late is 1.
  signal.listen([&] { ++late; });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(forgotten, 0);
  EXPECT_EQ(late, 1);
}

// --- event streams ---

struct Read {
  // The payloads in the order they arrived. On an error or a stop, those handed over before it
  // stay here, the stopping one included.
  QStringList data;
  std::optional<ModelException> error;
  bool stopped = false;
};

// Feeds the chunks one by one and ends at the first error or stop, so at most one of error and
// stopped is set. finish is called only when every chunk went through.
Read readAll(const QList<QByteArray>& chunks, bool finish = true, const QString& stopAt = "[DONE]") {
  SseReader reader;
  Read out;
  const SseReader::DataFn onData = [&](QByteArrayView bytes) {
    // The bytes come as a view that owns nothing, so they are copied into a QString before the
    // callback returns.
    const QString d = QString::fromUtf8(bytes);
    out.data << d;
    // False asks the reader to stop. The payload has been stored by then, so "[DONE]" itself
    // appears in the results.
    return d != stopAt;
  };
  for (const QByteArray& c : chunks) {
    auto more = reader.feed(c, onData);
    // The result has two levels: no value means the stream was refused, while a value of false
    // means the callback asked to stop. Testing only one of them would mix up a failure with a
    // normal end.
    if (!more) {
      out.error = more.error();
      return out;
    }
    if (!*more) {
      out.stopped = true;
      return out;
    }
  }
  // Hands over a last line that has no line end and reports a character cut off at the end of the
  // stream. Only its error is looked at, so a stop asked for during finish does not set stopped.
  if (finish)
    if (auto last = reader.finish(onData); !last) out.error = last.error();
  return out;
}

// The stream mixes both kinds of line end with comment, event and id lines, which must yield
// nothing.
TEST(SseReaderTest, DataLinesSurviveAnySplitOfTheBytes) {
  const QByteArray stream = ": comment\r\nevent: delta\r\ndata:  {\"a\":\"ü€😀\"} \r\n\r\nid: 3\n"
                            "data:x\n\ndata: [DONE]\n\ndata: after\n";
  // Size 1 cuts inside each multi-byte character and between \r and \n, so the reader has to carry
  // bytes over from one chunk to the next. Size 1000 is longer than the stream and gives it in one
  // piece as the reference.
  for (qsizetype size : {1, 2, 3, 7, 1000}) {
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < stream.size(); at += size) chunks << stream.mid(at, size);
    const Read r = readAll(chunks);
    EXPECT_FALSE(r.error) << size;
    EXPECT_TRUE(r.stopped) << size;
    // "after" must be missing although its bytes may have come in the same chunk as "[DONE]": a
    // stop holds within a chunk too.
    EXPECT_EQ(r.data, QStringList({QString::fromUtf8("{\"a\":\"ü€😀\"}"), "x", "[DONE]"})) << size;
  }
  // The last line of a stream cut without a line end still counts.
  EXPECT_EQ(readAll({"data: a\ndata: b"}).data, QStringList({"a", "b"}));
  // White space is trimmed as a text's would be, spaces beyond ASCII included; other
  // letters beyond ASCII at the ends stay.
  EXPECT_EQ(readAll({"data: \t\xc2\xa0x\xe2\x80\x83 \n", "data:\xc3\xbc\x0b\n", "data: \xc2\xa0\n"}).data,
            QStringList({"x", QString::fromUtf8("\xc3\xbc"), ""}));
}

TEST(SseReaderTest, HostileLinesAreRefusedWithinTheCap) {
  const QByteArray big(SseReader::kMaxLineBytes + 10, 'x');
  struct Case {
    const char* name;
    QList<QByteArray> chunks;
    const char* error;
  };
  // Some rows only fail if the reader remembers earlier chunks. "\xc3" opens a two-byte character
  // and "(" cannot continue it, so a check that waves through the second chunk because it is plain
  // ASCII would miss the damage; the next row has the same pieces the other way round. The last
  // row has no line end, so its fault shows when finish is called. The endless line is sent as cap
  // / 4096 + 2 pieces, which passes the cap whatever the division drops.
  const Case cases[] = {
      {"an event past the cap in one piece", {"data: " + big + "\n"}, stream_text::kLineTooLong},
      {"a line that never ends, in small pieces",
       QList<QByteArray>(SseReader::kMaxLineBytes / 4096 + 2, QByteArray(4096, 'y')),
       stream_text::kLineTooLong},
      {"bytes that are not UTF-8", {"data: ok\n", "data: \xff\xfe\n"}, stream_text::kNotUtf8},
      {"a line cut after a lead byte, ended by plain ASCII",
       {"data: \xc3", "(\n"},
       stream_text::kNotUtf8},
      {"plain ASCII, then a stray byte on the same line",
       {"data: ok", "\x80\n"},
       stream_text::kNotUtf8},
      {"an overlong slash", {"data: \xc0\xaf\n"}, stream_text::kNotUtf8},
      {"a surrogate half", {"data: \xed\xa0\x80\n"}, stream_text::kNotUtf8},
      {"a sequence cut at the end", {"data: \xe2\x82"}, stream_text::kNotUtf8},
  };
  for (const Case& c : cases) {
    const Read r = readAll(c.chunks);
    // ASSERT because the next lines read through the optional; without an error there is nothing
    // to compare.
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(r.error->kind, ModelErrorKind::server) << c.name;
    EXPECT_EQ(r.error->text, QString::fromLatin1(c.error)) << c.name;
  }
  // Just under the cap is one (long) event.
  const QByteArray under = "data: " + QByteArray(SseReader::kMaxLineBytes - 10, 'z') + "\n";
  // With its six-byte prefix the line is four bytes short of the cap. value(0) gives an empty text
  // if no event came, so a refusal fails the comparison instead of reading past the list.
  EXPECT_EQ(readAll({under}).data.value(0).size(), SseReader::kMaxLineBytes - 10);
}

TEST(SseReaderTest, StrictUtf8) {
  // One character of each length from one to four bytes, and U+10FFFF, the highest code point
  // there is.
  for (const char* good : {"", "plain", "\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
    EXPECT_TRUE(isStrictUtf8(good)) << good;
  // In order: a continuation byte alone, a lead byte alone, a slash in three bytes, the euro sign
  // in four instead of three, U+110000 just past the end, the surrogate U+DFFF, a five-byte form,
  // and a lead byte followed by ASCII. A check that only counts continuation bytes would accept
  // several of them.
  for (const char* bad : {"\x80", "\xc3", "\xe0\x80\xaf", "\xf0\x82\x82\xac", "\xf4\x90\x80\x80",
                          "\xed\xbf\xbf", "\xf8\x88\x80\x80\x80", "\xc3\x28"})
    EXPECT_FALSE(isStrictUtf8(bad)) << bad;
}

TEST(DeltaReaderTest, ChatCompletionsEvents) {
  using K = DeltaStep::Kind;
  struct Case {
    const char* data;
    K kind;
    // The piece or the error text, depending on kind; not looked at for skip and done.
    const char* text;
  };
  // Empty content is skipped here, while the messages reader gives an empty piece for it. A null
  // error counts as none. An error that is an object is reported as its compact JSON, one that is
  // a string as the string itself.
  for (const Case c : {
           Case{R"({"choices":[{"delta":{"content":"Hel"}}]})", K::piece, "Hel"},
           Case{R"({"choices":[{"delta":{"role":"assistant","content":""}}]})", K::skip, ""},
           Case{R"({"choices":[{"delta":{"tool_calls":[]}}]})", K::skip, ""},
           Case{R"({"choices":[]})", K::skip, ""},
           Case{R"({"choices":["x"]})", K::skip, ""},
           Case{R"({"choices":[{"delta":{"content":7}}]})", K::skip, ""},
           Case{"not json", K::skip, ""},
           Case{"[1]", K::skip, ""},
           Case{"[DONE]", K::done, ""},
           Case{R"({"error":null,"choices":[{"delta":{"content":"a"}}]})", K::piece, "a"},
           Case{R"({"error":{"message":"overloaded"}})", K::error, R"({"message":"overloaded"})"},
           Case{R"({"error":"quota"})", K::error, "quota"},
       }) {
    const DeltaStep step = openAiDelta(c.data, identity);
    EXPECT_EQ(step.kind, c.kind) << c.data;
    if (c.kind == K::piece) {
      EXPECT_EQ(step.piece, QString::fromUtf8(c.text)) << c.data;
    }
    if (c.kind == K::error) {
      ASSERT_TRUE(step.error) << c.data;
      EXPECT_EQ(step.error->kind, ModelErrorKind::server);
      EXPECT_EQ(step.error->text, QString::fromUtf8(c.text));
    }
  }
  // The clip function swaps the whole text for "C", so seeing "C" proves that an error text goes
  // through it before it reaches the step.
  const DeltaStep clipped = openAiDelta(R"({"error":"key sk-1"})", [](const QString&) { return QStringLiteral("C"); });
  ASSERT_TRUE(clipped.error);
  EXPECT_EQ(clipped.error->text, QStringLiteral("C"));
}

TEST(DeltaReaderTest, MessagesEvents) {
  using K = DeltaStep::Kind;
  struct Case {
    const char* data;
    K kind;
    const char* text;
    // Most error rows expect server, so just the rate limit row has to name its kind.
    ModelErrorKind error = ModelErrorKind::server;
  };
  // The end is message_stop here, so "[DONE]" is merely text that is not an event. The error text
  // is the inner type; an error that is a flat string has none and gives an empty text, but still
  // counts as an error.
  for (const Case c : {
           Case{R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})", K::piece, "Hi"},
           Case{R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})", K::piece, ""},
           Case{R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})", K::skip, ""},
           Case{R"({"type":"content_block_delta","delta":"x"})", K::skip, ""},
           Case{R"({"type":"ping"})", K::skip, ""},
           Case{R"({"type":"message_start","message":{}})", K::skip, ""},
           Case{R"({"type":"message_stop"})", K::done, ""},
           Case{"[DONE]", K::skip, ""},
           Case{R"({"type":"error","error":{"type":"rate_limit_error"}})", K::error, "rate_limit_error",
                ModelErrorKind::rateLimited},
           Case{R"({"type":"error","error":{"type":"overloaded_error"}})", K::error, "overloaded_error"},
           Case{R"({"type":"error","error":"flat"})", K::error, ""},
       }) {
    const DeltaStep step = anthropicDelta(c.data, identity);
    EXPECT_EQ(step.kind, c.kind) << c.data;
    if (c.kind == K::piece) {
      EXPECT_EQ(step.piece, QString::fromUtf8(c.text)) << c.data;
    }
    if (c.kind == K::error) {
      ASSERT_TRUE(step.error) << c.data;
      EXPECT_EQ(step.error->kind, c.error) << c.data;
      EXPECT_EQ(step.error->text, QString::fromUtf8(c.text)) << c.data;
    }
  }
}

// The delta readers pick their members out of the text without parsing it whole; they
// must give the step the parsed reading gives, for every text.
void expectSameStep(const DeltaStep& fast, const DeltaStep& parsed, const QByteArray& data) {
  // All three members are compared whatever the kind, so a skip that still carries a piece or an
  // error picked up on the way is caught.
  EXPECT_EQ(fast.kind, parsed.kind) << data.toStdString();
  EXPECT_EQ(fast.piece, parsed.piece) << data.toStdString();
  EXPECT_EQ(fast.error, parsed.error) << data.toStdString();
}

struct DeltaCase {
  const char* data;
  DeltaStep::Kind kind;  // what both readers give
  const char* piece = "";  // checked when not empty
};

using DeltaFn = DeltaStep (*)(QByteArrayView, const ClipFn&);
// The walking readers on their own, with no shape of an earlier event.
DeltaStep openAiWalked(QByteArrayView d, const ClipFn& c) { return openAiDelta(d, c); }
// DeltaFn has two parameters, while the reader can also take a shape; this gives it the
// two-parameter form, so that expectDeltas can call walking and parsing readers alike.
DeltaStep anthropicWalked(QByteArrayView d, const ClipFn& c) { return anthropicDelta(d, c); }

// Takes the table as an array by reference, which keeps its length for the loop, so tables of
// different sizes need no count.
template <class Cases>
void expectDeltas(const Cases& cases, DeltaFn fast, DeltaFn parsed) {
  for (const DeltaCase& c : cases) {
    const QByteArray data(c.data);
    const DeltaStep step = fast(data, identity);
    expectSameStep(step, parsed(data, identity), data);
    // Agreement alone would pass if both readers were wrong in the same way, so the kind is also
    // held against the table.
    EXPECT_EQ(step.kind, c.kind) << c.data;
    if (*c.piece) {
      EXPECT_EQ(step.piece, QString::fromUtf8(c.piece)) << c.data;
    }
  }
}

TEST(DeltaReaderTest, ThePickedMembersAreThoseOfTheParsedEvent) {
  using K = DeltaStep::Kind;
  using Case = DeltaCase;
  // Two sets of rows forbid returning at the first content found. With a repeated name the later
  // member counts: a delta with "a" followed by an empty delta is a skip. And damage after the
  // piece, such as a stray "x" behind the last brace, makes the whole event a skip, so the walk
  // must reach the end of the text before it gives a piece.
  const Case chat[] = {
      {R"({"choices":[{"delta":{"content":"a\"b\\c\/d\n\t\r\b\f"}}]})", K::piece, "a\"b\\c/d\n\t\r\b\f"},
      {"{\"choices\":[{\"delta\":{\"content\":\"\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf\"}}]}", K::piece,
       "\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf"},
      {R"({"choices":[{"delta":{"content":"\u00fc\u20AC \ud83d\ude00"}}]})", K::piece,
       "\xc3\xbc\xe2\x82\xac \xf0\x9f\x98\x80"},
      {R"({"choices":[{"delta":{"content":"\u0000"}}]})", K::piece, ""},
      {R"({"choices":[{"delta":{"content":"\ud83d"}}]})", K::piece},
      {R"({"choices":[{"delta":{"content":"\ude00x"}}]})", K::piece},
      {R"({"choices":[{"delta":{"content":"\ud83d\u0041"}}]})", K::piece},
      // Members in any order, with neighbours of every kind.
      {R"({"id":"c1","object":"chunk","created":1700000000,"choices":[{"finish_reason":null,)"
       R"("delta":{"content":"k","role":"assistant"},"index":0,"logprobs":{"a":[1,-2.5,true,false]}}],"usage":null})",
       K::piece, "k"},
      {" {\n\"choices\" : [ { \"delta\" : { \"content\" : \"w\" } } ] }\r\n", K::piece, "w"},
      // Members of the same name elsewhere are not the piece.
      {R"({"content":"no","choices":[{"content":"no","delta":{"x":{"content":"no"}}}]})", K::skip},
      {R"({"choices":[{"delta":{}},{"delta":{"content":"second"}}]})", K::skip},
      {R"({"choices":[{"delta":{"role":"\"content\":\"no\""}}]})", K::skip},
      {R"({"choices":{"0":{"delta":{"content":"no"}}}})", K::skip},
      {R"({"choices":[{"delta":{"content":["no"]}}]})", K::skip},
      {R"({"choices":[{"delta":{"content":null}}]})", K::skip},
      // What the walk leaves to the parser.
      {R"({"choices":[{"delta":{"cont\u0065nt":"escaped name"}}]})", K::piece, "escaped name"},
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", K::piece},
      {R"({"choices":[],"choices":[{"delta":{"content":"b"}}]})", K::piece},
      {R"({"choices":[{"delta":{"content":"a"},"delta":{}}]})", K::skip},
      {R"({"n":1e5,"choices":[{"delta":{"content":"e"}}]})", K::piece, "e"},
      {R"({"n":123456789012345678901234567890,"choices":[{"delta":{"content":"big"}}]})", K::piece, "big"},
      {R"({"error":false,"choices":[{"delta":{"content":"a"}}]})", K::error},
      {R"({"error":{"message":"over","code":7},"choices":[{"delta":{"content":"a"}}]})", K::error},
      {R"({"error":null,"choices":[{"delta":{"content":"a"}}]})", K::piece, "a"},
      // Text the parser reads although it is not strict JSON: a raw tab, an unknown
      // escape, a bare decimal point, a byte order mark.
      {"{\"choices\":[{\"delta\":{\"content\":\"tab\there\"}}]}", K::piece, "tab\there"},
      {R"({"choices":[{"delta":{"content":"\x"}}]})", K::piece},
      {R"({"n":1.,"choices":[{"delta":{"content":"a"}}]})", K::piece, "a"},
      {"\xef\xbb\xbf{\"choices\":[{\"delta\":{\"content\":\"bom\"}}]}", K::piece, "bom"},
      // Not JSON, or not an object: skipped by both.
      {R"({"choices":[{"delta":{"content":"a"}}]})" "x", K::skip},
      {R"({"choices":[{"delta":{"content":"a"}}])", K::skip},
      {R"({"choices":[{"delta":{"content":"a"}},]})", K::skip},
      {R"({"n":01,"choices":[{"delta":{"content":"a"}}]})", K::skip},
      {R"({"n":tru,"choices":[{"delta":{"content":"a"}}]})", K::skip},
      {"{\"x\":\"\xc3\x28\",\"choices\":[{\"delta\":{\"content\":\"a\"}}]}", K::skip},
      {"[DONE]", K::done},
      {"[1]", K::skip},
      {"", K::skip},
  };
  expectDeltas(chat, openAiWalked, openAiDeltaParsed);
  // The table could only check the kind of this event. The piece is one character of value zero,
  // not an empty text.
  EXPECT_EQ(openAiDelta(R"({"choices":[{"delta":{"content":"\u0000"}}]})", identity).piece, QString(QChar(0)));
  QByteArray deep = R"({"choices":[{"delta":{"content":"deep"}}],"x":)";
  // A hundred arrays inside each other, placed after the piece: the reader has to get past them to
  // know the event is whole, and must still give "deep".
  deep += QByteArray(100, '[') + QByteArray(100, ']') + "}";
  expectSameStep(openAiDelta(deep, identity), openAiDeltaParsed(deep, identity), deep);
  EXPECT_EQ(openAiDelta(deep, identity).piece, QStringLiteral("deep"));

  const Case messages[] = {
      {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi \"you\"\n"}})", K::piece,
       "Hi \"you\"\n"},
      {R"({"delta":{"text":"\ud83d\ude00","type":"text_delta"},"index":0,"type":"content_block_delta"})", K::piece,
       "\xf0\x9f\x98\x80"},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})", K::piece},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","x":{"text":"no"}}})", K::skip},
      {R"({"type":"content_block_delta","text":"no","delta":{"type":"text_delta"}})", K::skip},
      {R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"t","text":"no"}})", K::skip},
      {R"({"type":"content_block_delta","delta":{"type":{"type":"text_delta"},"text":"no"}})", K::skip},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":7}})", K::skip},
      {R"({"type":"content_block_delta","delta":["text_delta"]})", K::skip},
      {R"({"type":["content_block_delta"],"delta":{"type":"text_delta","text":"no"}})", K::skip},
      {R"({"message":{"type":"message_stop"},"type":"message_delta"})", K::skip},
      {R"({"type":"message_stop"})", K::done},
      {R"({"type":"message_st\u006fp"})", K::done},
      {R"({"type":"content_block_delta","delta":{"type":"text_delt\u0061","text":"esc"}})", K::piece, "esc"},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"\udc00"}})", K::piece},
      {R"({"type":"message_stop","type":"ping"})", K::skip},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a","text":"b"}})", K::piece},
      {R"({"type":"error","error":{"type":"rate_limit_error","message":"slow down"}})", K::error},
      {R"({"type":"error","error":"flat"})", K::error},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a"}})" ",", K::skip},
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a})", K::skip},
      {"[DONE]", K::skip},
  };
  expectDeltas(messages, anthropicWalked, anthropicDeltaParsed);
}

// A stream's events read through its last piece event's shape: texts that fit the shape
// are read from it; any other event is walked (or parsed) and gives the same step.
TEST(DeltaReaderTest, EventsOfTheLastPieceShapeReadTheSame) {
  using K = DeltaStep::Kind;
  // The text goes between the quotes as it is, without escaping, so a caller can close the string
  // early and add members of its own.
  const auto chat = [](const char* text) {
    return QByteArray(R"({"choices":[{"index":0,"delta":{"content":")") + text + R"("}}]})";
  };
  const auto messages = [](const char* text) {
    return QByteArray(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")") +
           text + R"("}})";
  };
  struct Step {
    QByteArray data;
    K kind;
    const char* piece = "";
  };
  // The stream's reader gives the same steps; a piece the caller keeps stays as it was
  // when the reader reuses its buffer for the next one.
  const auto run = [](const QList<Step>& steps, DeltaFn parsed,
                      DeltaStep (*read)(QByteArrayView, const ClipFn&, DeltaShape*),
                      DeltaStyle style) {
    // One shape serves the whole list, so each step is read against what the earlier ones left and
    // the order of the steps matters. The reader beside it keeps its own state and goes through
    // the same events.
    DeltaShape shape;
    DeltaReader reader(style, identity);
    QStringList kept;
    for (const Step& s : steps) {
      const DeltaStep step = read(s.data, identity, &shape);
      expectSameStep(step, parsed(s.data, identity), s.data);
      EXPECT_EQ(step.kind, s.kind) << s.data.toStdString();
      EXPECT_EQ(step.piece, QString::fromUtf8(s.piece)) << s.data.toStdString();
      // read comes first: piece() and error() below are asked about the event it has just taken.
      EXPECT_EQ(reader.read(s.data), step.kind) << s.data.toStdString();
      if (step.kind == K::piece) {
        EXPECT_EQ(reader.piece(), step.piece) << s.data.toStdString();
        kept << reader.piece();
      }
      if (step.kind == K::error) {
        EXPECT_EQ(reader.error(), step.error) << s.data.toStdString();
      }
    }
    QStringList expected;
    for (const Step& s : steps)
      if (s.kind == K::piece) expected << QString::fromUtf8(s.piece);
    // Compared only after the last event, when a kept piece that shared memory with the reader's
    // buffer would already show a later text.
    EXPECT_EQ(kept, expected);
  };
  // The first event sets the shape and the second fits it. Others look as if they fit: a","x":"b
  // has the same beginning and end, but its quote closes the text early and the piece is "a". A
  // broken character and extra text after the event must still be skips, and "back" shows that a
  // plain event reads well after odd ones.
  run({{chat("a"), K::piece, "a"},
       {chat("bcd efg"), K::piece, "bcd efg"},
       {chat(""), K::skip},
       {chat(R"(x\"y)"), K::piece, "x\"y"},
       {chat("\xc3\xbc"), K::piece, "\xc3\xbc"},
       {chat("\xc3("), K::skip},
       {chat(R"(a","x":"b)"), K::piece, "a"},
       {chat("a\tb"), K::piece, "a\tb"},
       {QByteArray(R"({"choices":[{"index":0,"delta":{"content":"z"}},{"x":1}]})"), K::piece, "z"},
       {chat("back"), K::piece, "back"},
       {chat("t") + " x", K::skip},
       {R"({"error":{"m":"x"},"choices":[{"index":0,"delta":{"content":"e"}}]})", K::error},
       {"[DONE]", K::done}},
      openAiDeltaParsed, openAiDelta, DeltaStyle::chatCompletions);
  // Here the injected member repeats "text", so the later value "b" is the piece, where the chat
  // list's foreign "x" left "a" standing. The event with index 1 differs from the shape outside
  // the text.
  run({{messages("a"), K::piece, "a"},
       {messages(""), K::piece, ""},
       {messages(R"(q\u0041)"), K::piece, "qA"},
       {messages(R"(a","text":"b)"), K::piece, "b"},
       {messages("\xe2\x82"), K::skip},
       {R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"i"}})",
        K::piece, "i"},
       {R"({"type":"message_stop"})", K::done}},
      anthropicDeltaParsed, anthropicDelta, DeltaStyle::messages);
}

// Every cut and every one-byte change of real events reads the same both ways.
TEST(DeltaReaderTest, DamagedEventsReadTheSameBothWays) {
  // Between them the events hold escapes with a surrogate pair, a null error and raw UTF-8. The
  // last is put together from several literals because a raw string would keep \xc3 as four
  // characters.
  const QByteArray chat[] = {
      R"({"choices":[{"index":0,"delta":{"content":"a\"\u00fc\ud83d\ude00"}}],"n":-1.5})",
      R"({"error":null,"choices":[{"delta":{"role":"assistant","content":"x"}}]})",
      R"({"choices":[{"index":0,"delta":{"content":")" "pl\xc3\xa4in" R"("}}]})",
  };
  const QByteArray messages[] = {
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"t\\\u0041"}})",
      R"({"type":"message_stop"})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"plain"}})",
  };
  // Bytes that can change the structure or validity of JSON: quotes, backslash, separators,
  // brackets, a space, a letter, a digit, a control character and a lead byte without its
  // continuation.
  const QByteArray swaps = "\"\\,:{}[] x0\x01\xc3";
  // Read alone, and through the shape of the intact event read just before.
  using ShapedFn = DeltaStep (*)(QByteArrayView, const ClipFn&, DeltaShape*);
  const auto damaged = [&](const QByteArray& event, ShapedFn fast, DeltaFn parsed) {
    const auto check = [&](const QByteArray& d) {
      const DeltaStep expected = parsed(d, identity);
      expectSameStep(fast(d, identity, nullptr), expected, d);
      // A new shape for each check, filled from the intact event; the result of that reading is
      // not needed. Sharing one shape would let an earlier damaged event decide what the next is
      // read against.
      DeltaShape shape;
      fast(event, identity, &shape);
      expectSameStep(fast(d, identity, &shape), expected, d);
    };
    // Runs to the full size, so the empty text and the intact event are both among the cuts. The
    // 23 bytes of the message_stop event give 24 cuts and, with 13 swaps at each place, 299
    // changed texts.
    for (qsizetype n = 0; n <= event.size(); ++n) check(event.left(n));
    for (qsizetype at = 0; at < event.size(); ++at)
      for (char c : swaps) {
        // A fresh copy for each swap, so a text never differs from the event in more than one
        // byte.
        QByteArray changed = event;
        changed[at] = c;
        check(changed);
      }
  };
  for (const QByteArray& e : chat) damaged(e, openAiDelta, openAiDeltaParsed);
  for (const QByteArray& e : messages) damaged(e, anthropicDelta, anthropicDeltaParsed);
}

}  // namespace
}  // namespace orlind::app
