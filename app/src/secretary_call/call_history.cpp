/*
 * Stores call records as JSON text in a preference and derives the statistics of a period from
 * them. The notifier reads and prunes the stored list once when it is built, then works on its
 * copy in memory; each added record is pruned in, the whole list is written back and a signal
 * follows. Enum values are stored by name, and reading looks them up through the same naming
 * functions. The clock passed to the notifier decides what counts as too old.
 */
#include "secretary_call/call_history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>

#include "secretary_call/assistant_json.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"

namespace orlind::app {

namespace {

// Finds the value by comparing against `nameOf` itself, so the names for writing and reading
// cannot drift apart. None means that no listed value has the name.
template <class E, size_t N>
std::optional<E> memberOf(const QString& name, const E (&all)[N], QString (*nameOf)(E)) {
  for (E e : all) {
    if (nameOf(e) == name) return e;
  }
  return std::nullopt;
}

// These lists must hold each value of their enum. A verdict missing here would still be written,
// but its records would be dropped on reading; a missing category would come back as Unknown.
constexpr CallVerdict kVerdicts[] = {CallVerdict::Spam, CallVerdict::Normal, CallVerdict::Important,
                                     CallVerdict::Urgent};
constexpr CallCategory kCategories[] = {CallCategory::Unknown,  CallCategory::Sales,
                                        CallCategory::Scam,     CallCategory::Business,
                                        CallCategory::Personal, CallCategory::Urgent};
constexpr CallDecision kDecisions[] = {CallDecision::PutThrough, CallDecision::Message};

// Text of nothing but whitespace counts as absent. Other text is returned untrimmed.
std::optional<QString> presentText(const QJsonValue& v) {
  if (!v.isString() || v.toString().trimmed().isEmpty()) return std::nullopt;
  return v.toString();
}

// Midnight is taken in the time zone that `now` itself carries. The last line serves UTC and fixed
// offsets.
QDateTime startOfDay(const QDateTime& now) {
  if (now.timeSpec() == Qt::LocalTime) return now.date().startOfDay();
  if (now.timeSpec() == Qt::TimeZone) return now.date().startOfDay(now.timeZone());
  return now.date().startOfDay(now.timeSpec(), now.offsetFromUtc());
}

}  // namespace

// The names are part of the stored format: after a rename, records saved under the old verdict
// name can no longer be read.
QString callVerdictName(CallVerdict v) {
  switch (v) {
    case CallVerdict::Spam:
      return QStringLiteral("spam");
    case CallVerdict::Normal:
      return QStringLiteral("normal");
    case CallVerdict::Important:
      return QStringLiteral("important");
    case CallVerdict::Urgent:
      return QStringLiteral("urgent");
  }
  return {};
}

QString callCategoryName(CallCategory c) {
  switch (c) {
    case CallCategory::Unknown:
      return QStringLiteral("unknown");
    case CallCategory::Sales:
      return QStringLiteral("sales");
    case CallCategory::Scam:
      return QStringLiteral("scam");
    case CallCategory::Business:
      return QStringLiteral("business");
    case CallCategory::Personal:
      return QStringLiteral("personal");
    case CallCategory::Urgent:
      return QStringLiteral("urgent");
  }
  return {};
}

QString callDecisionName(CallDecision d) {
  return d == CallDecision::PutThrough ? QStringLiteral("putThrough") : QStringLiteral("message");
}

// The time is written as milliseconds since the epoch, so it does not depend on the zone. Absent
// optional fields leave out their key, and fromJson reads a missing key back as none.
QString SecretaryCallRecord::toJson() const {
  using assistant_json::quoted;
  QString o = u"{\"at\":"_qs + QString::number(at.toMSecsSinceEpoch());
  if (from) o += u",\"from\":"_qs + quoted(*from);
  if (name) o += u",\"name\":"_qs + quoted(*name);
  if (why) o += u",\"why\":"_qs + quoted(*why);
  o += u",\"v\":"_qs + quoted(callVerdictName(verdict)) + u",\"c\":"_qs +
       quoted(callCategoryName(category)) + u",\"d\":"_qs + quoted(callDecisionName(decision)) +
       u",\"s\":"_qs + QString::number(seconds) + u'}';
  return o;
}

std::optional<SecretaryCallRecord> SecretaryCallRecord::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const auto at = assistant_json::wholeNumber(o.value(u"at"));
  if (!at) return std::nullopt;
  const auto verdict = memberOf(o.value(u"v").toString(), kVerdicts, callVerdictName);
  if (!o.value(u"v").isString() || !verdict) return std::nullopt;
  SecretaryCallRecord r;
  r.at = QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC).toLocalTime();
  r.from = presentText(o.value(u"from"));
  r.name = presentText(o.value(u"name"));
  r.why = presentText(o.value(u"why"));
  r.verdict = *verdict;
  // An unknown category or decision falls back to a default, while an unknown verdict above
  // rejects the whole record.
  r.category = memberOf(o.value(u"c").toString(), kCategories, callCategoryName)
                   .value_or(CallCategory::Unknown);
  r.decision = memberOf(o.value(u"d").toString(), kDecisions, callDecisionName)
                   .value_or(CallDecision::Message);
  const auto s = assistant_json::wholeNumber(o.value(u"s"));
  // A duration that is missing, negative or beyond int becomes 0, so both -5 and 3000000000 read
  // as 0 and the record is kept.
  r.seconds = s && *s >= 0 && *s <= INT_MAX ? static_cast<int>(*s) : 0;
  return r;
}

QString encodeCallHistory(const std::vector<SecretaryCallRecord>& records) {
  QStringList items;
  for (const SecretaryCallRecord& r : records) items << r.toJson();
  return assistant_json::arrayText(items);
}

std::vector<SecretaryCallRecord> decodeCallHistory(const std::optional<QString>& text) {
  return assistant_json::readArray<SecretaryCallRecord>(text, &SecretaryCallRecord::fromJson);
}

std::vector<SecretaryCallRecord> pruneCallHistory(std::vector<SecretaryCallRecord> records,
                                                  const QDateTime& now) {
  const QDateTime oldest = now.addSecs(-kCallHistoryKeptSeconds);
  // The bound is strict: a record exactly 90 days old is removed.
  std::erase_if(records, [&](const SecretaryCallRecord& r) { return !(r.at > oldest); });
  // Sorting has to come before the cut below, which takes the surplus from the front and so relies
  // on the oldest being there. With 503 records the first three go. The stable sort keeps records
  // of the same instant in the order they were added.
  std::stable_sort(
      records.begin(), records.end(),
      [](const SecretaryCallRecord& a, const SecretaryCallRecord& b) { return a.at < b.at; });
  if (records.size() > static_cast<size_t>(kCallHistoryMax)) {
    records.erase(records.begin(), records.end() - kCallHistoryMax);
  }
  return records;
}

// Week and Month include today: they start 6 and 29 days before today's midnight. For 30 June
// 15:00 UTC, Today is 30 June to 1 July, Yesterday starts on 29 June, Week on 24 June and Month on
// 1 June, each at 00:00.
std::pair<QDateTime, QDateTime> periodRange(CallPeriod period, const QDateTime& now) {
  const QDateTime midnight = startOfDay(now);
  const QDateTime tomorrow = midnight.addSecs(86400);
  switch (period) {
    case CallPeriod::Today:
      return {midnight, tomorrow};
    case CallPeriod::Yesterday:
      return {midnight.addSecs(-86400), midnight};
    case CallPeriod::Week:
      return {midnight.addSecs(-518400), tomorrow};
    case CallPeriod::Month:
      return {midnight.addSecs(-2505600), tomorrow};
  }
  // Reached only by a value outside the enum, which is treated like Today.
  return {midnight, tomorrow};
}

// One pass per verdict keeps the order of `records` within each group, so newest first holds only
// because callStats has sorted them that way.
std::vector<SecretaryCallRecord> CallStats::importantFirst() const {
  std::vector<SecretaryCallRecord> out;
  for (CallVerdict v : {CallVerdict::Urgent, CallVerdict::Important}) {
    for (const SecretaryCallRecord& r : records) {
      if (r.verdict == v) out.push_back(r);
    }
  }
  return out;
}

CallStats callStats(const std::vector<SecretaryCallRecord>& records, CallPeriod period,
                    const QDateTime& now) {
  const auto [start, end] = periodRange(period, now);
  CallStats s;
  for (const SecretaryCallRecord& r : records) {
    // The end is exclusive, so a call at exactly midnight belongs to the day that begins and is
    // not counted in both Yesterday and Today.
    if (r.at >= start && r.at < end) s.records.push_back(r);
  }
  std::stable_sort(
      s.records.begin(), s.records.end(),
      [](const SecretaryCallRecord& a, const SecretaryCallRecord& b) { return a.at > b.at; });
  // Counts the filtered records only, so the four counters add up to the size of `s.records`.
  for (const SecretaryCallRecord& r : s.records) {
    switch (r.verdict) {
      case CallVerdict::Urgent:
        ++s.urgent;
        break;
      case CallVerdict::Important:
        ++s.important;
        break;
      case CallVerdict::Normal:
        ++s.normal;
        break;
      case CallVerdict::Spam:
        ++s.spam;
        break;
    }
  }
  return s;
}

QString callHistoryPreferenceKey() {
  return QStringLiteral("secretary_call_history") + profileSuffix();
}

SecretaryClock::SecretaryClock(Now now, QObject* parent) : QObject(parent) {
  setNow(std::move(now));
}

// An empty function is replaced by the system clock, so `now()` has something to call and
// `setNow({})` returns from a replaced clock to real time.
void SecretaryClock::setNow(Now now) {
  _now = now ? std::move(now) : Now([] { return QDateTime::currentDateTime(); });
}

// `_records` is declared last because its initialiser uses both `_prefs` and `_clock`. Pruning
// here affects memory only; the preference keeps expired records until the next add. The clock is
// held by reference and must outlive the notifier.
SecretaryCallHistoryNotifier::SecretaryCallHistoryNotifier(std::shared_ptr<SharedPreferences> prefs,
                                                           SecretaryClock& clock, QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _clock(clock),
      _records(pruneCallHistory(decodeCallHistory(_prefs->getString(callHistoryPreferenceKey())),
                                _clock.now())) {}

// The new list is built and stored before it replaces `_records`, and the signal comes last, so a
// handler that calls `records()` sees the new state. A record already older than 90 days is pruned
// at once, yet the signal is still sent.
void SecretaryCallHistoryNotifier::add(const SecretaryCallRecord& record) {
  std::vector<SecretaryCallRecord> next = _records;
  next.push_back(record);
  next = pruneCallHistory(std::move(next), _clock.now());
  _prefs->setString(callHistoryPreferenceKey(), encodeCallHistory(next));
  _records = std::move(next);
  emit recordsChanged();
}

void SecretaryCallHistoryNotifier::clear() {
  _prefs->remove(callHistoryPreferenceKey());
  _records.clear();
  emit recordsChanged();
}

const Provider<SecretaryClock> secretaryClockProvider{
    "secretaryClockProvider", [](ProviderScope&) { return std::make_unique<SecretaryClock>(); }};

// Takes the clock from its provider, so replacing the time there with setNow also changes what
// later adds prune.
const Provider<SecretaryCallHistoryNotifier> secretaryCallHistoryProvider{
    "secretaryCallHistoryProvider", [](ProviderScope& scope) {
      return std::make_unique<SecretaryCallHistoryNotifier>(preferencesOf(scope),
                                                            scope.read(secretaryClockProvider));
    }};

}  // namespace orlind::app
