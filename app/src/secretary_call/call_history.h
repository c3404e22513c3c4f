#pragma once

// The local history of the calls the secretary took: one short record per call, kept
// in the preference "secretary_call_history" + profile suffix as a JSON array, oldest
// first, for at most 90 days and 500 records; and the statistics of a period.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"

class QJsonValue;

namespace orlind::app {

class SharedPreferences;

enum class CallVerdict { Spam, Normal, Important, Urgent };
enum class CallCategory { Unknown, Sales, Scam, Business, Personal, Urgent };
enum class CallDecision { PutThrough, Message };
enum class CallPeriod { Today, Yesterday, Week, Month };

QString callVerdictName(CallVerdict v);
QString callCategoryName(CallCategory c);
QString callDecisionName(CallDecision d);

struct SecretaryCallRecord {
  QDateTime at;  // local time
  std::optional<QString> from;
  std::optional<QString> name;
  std::optional<QString> why;
  CallVerdict verdict = CallVerdict::Normal;
  CallCategory category = CallCategory::Unknown;
  CallDecision decision = CallDecision::Message;
  int seconds = 0;

  QString toJson() const;
  // None for a value that is not an object, has no whole-number "at" or names no verdict.
  static std::optional<SecretaryCallRecord> fromJson(const QJsonValue& value);
};

inline constexpr qint64 kCallHistoryKeptSeconds = 90LL * 24 * 3600;
inline constexpr int kCallHistoryMax = 500;

QString encodeCallHistory(const std::vector<SecretaryCallRecord>& records);
std::vector<SecretaryCallRecord> decodeCallHistory(const std::optional<QString>& text);
// Records younger than 90 days, oldest first, the newest 500.
std::vector<SecretaryCallRecord> pruneCallHistory(std::vector<SecretaryCallRecord> records,
                                                  const QDateTime& now);

// [start, end) of a period around the local calendar day of `now`.
std::pair<QDateTime, QDateTime> periodRange(CallPeriod period, const QDateTime& now);

struct CallStats {
  std::vector<SecretaryCallRecord> records;  // newest first
  int urgent = 0;
  int important = 0;
  int normal = 0;
  int spam = 0;
  // Urgent records, then important ones, each newest first.
  std::vector<SecretaryCallRecord> importantFirst() const;
};

CallStats callStats(const std::vector<SecretaryCallRecord>& records, CallPeriod period,
                    const QDateTime& now);

QString callHistoryPreferenceKey();

// The secretary's "now": the system clock unless a test or the demo replaces it.
class SecretaryClock : public QObject {
  Q_OBJECT
 public:
  using Now = std::function<QDateTime()>;
  explicit SecretaryClock(Now now = {}, QObject* parent = nullptr);
  QDateTime now() const { return _now(); }
  void setNow(Now now);

 private:
  Now _now;
};

class SecretaryCallHistoryNotifier : public QObject {
  Q_OBJECT
 public:
  SecretaryCallHistoryNotifier(std::shared_ptr<SharedPreferences> prefs, SecretaryClock& clock,
                               QObject* parent = nullptr);
  const std::vector<SecretaryCallRecord>& records() const { return _records; }
  void add(const SecretaryCallRecord& record);
  void clear();

 signals:
  void recordsChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  SecretaryClock& _clock;
  std::vector<SecretaryCallRecord> _records;
};

extern const Provider<SecretaryClock> secretaryClockProvider;
extern const Provider<SecretaryCallHistoryNotifier> secretaryCallHistoryProvider;

}  // namespace orlind::app
