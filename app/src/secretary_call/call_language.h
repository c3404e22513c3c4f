#pragma once

// The language of a secretary call: where it starts from what is known before the first
// word, which languages are worth re-recognising a turn in, and the turn-by-turn
// tracker that follows the caller's language without flapping on one odd turn.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace orlind::app {

// Russian or Ukrainian for a contact with a Cyrillic name calling a secretary whose
// language is written otherwise; none in every other case.
std::optional<QString> contactLangFor(const std::optional<QString>& contactName,
                                      const QString& base, const QStringList& deviceLangs);
// The contact's language, the number's greeting language, the base language and
// English, without duplicates.
QStringList startLangsFor(const std::optional<QString>& contactName,
                          const std::optional<QString>& number, const QString& base,
                          const QStringList& deviceLangs);
// The languages to try a turn in: the one the host heard, the device's, the base one and
// its neighbour, English, then the installed ones; only secretary languages other than
// `current`, and only installed ones when the list is known.
QStringList candidateOrderFor(const QString& current, const std::optional<QString>& heard,
                              const QStringList& deviceLangs, const QString& base,
                              const QStringList& installed);

// The audio of the caller's current turn, 16 kHz samples, at most the last ten seconds
// (the oldest chunks go first).
class TurnAudio {
 public:
  static constexpr qsizetype kMaxSamples = 160000;

  void keep(const QList<qint16>& chunk);
  // The kept chunks as one clip; the buffer starts empty again.
  QList<qint16> take();
  qsizetype samples() const { return _samples; }

 private:
  std::vector<QList<qint16>> _chunks;
  qsizetype _samples = 0;
};

// One re-recognition of a turn in a candidate language.
struct ProbeResult {
  QString lang;
  std::optional<QString> text;
};
struct ProbeChoice {
  QString lang;
  QString text;
};
// The candidate whose re-recognised text fits its language best (the language the host
// heard gets 0.1 more; a tie keeps the earlier one), when it fits at least 0.25 and 0.15
// better than the turn fitted the current language.
std::optional<ProbeChoice> bestProbe(const std::vector<ProbeResult>& results,
                                     const std::optional<QString>& heard, double currentFit);

class LangTracker {
 public:
  explicit LangTracker(QString current) : _current(std::move(current)) {}

  const QString& current() const { return _current; }
  const std::optional<QString>& previous() const { return _previous; }

  // A language to switch to: an explicit request at once, a detected language after two
  // turns in a row.
  std::optional<QString> propose(const QString& turn);
  void switched(const QString& lang);
  void reverted(const QString& lang);
  // Right after a switch: the language to go back to when the turn does not look like
  // the new one (an empty turn never does).
  std::optional<QString> afterSwitch(const std::optional<QString>& turn);

 private:
  QString _current;
  std::optional<QString> _pending;
  int _pendingCount = 0;
  std::optional<QString> _previous;
  bool _justSwitched = false;
};

}  // namespace orlind::app
