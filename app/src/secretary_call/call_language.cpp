/*
 * Chooses the languages a call starts in, ranks the ones a turn is re-recognised in, and decides
 * when the call changes language. bestProbe and LangTracker::propose merely suggest a language;
 * the tracker moves when its user reports switched, may then name the language to return to from
 * afterSwitch, and takes that step through reverted. TurnAudio holds the recent samples that a
 * turn can be recognised from again.
 */
#include "secretary_call/call_language.h"

#include "secretary_call/persona_lang.h"

namespace orlind::app {

namespace {

// Keeps the first position of a repeated code, so the order of calls is the order of preference.
void addOnce(QStringList& list, const QString& code) {
  if (!code.isEmpty() && !list.contains(code)) list.append(code);
}

}  // namespace

std::optional<QString> contactLangFor(const std::optional<QString>& contactName,
                                      const QString& base, const QStringList& deviceLangs) {
  if (!contactName || scriptOfText(*contactName) != u"cyrillic"_qs ||
      scriptOfLang(base) == u"cyrillic")
    return std::nullopt;
  const QString lower = contactName->toLower();
  // These letters belong to Ukrainian and not to Russian, so one of them outweighs the device
  // languages. Without one, devices [uk] give uk, while [uk, ru] or an empty list give ru.
  for (QChar c : u"іїєґ"_qs)
    if (lower.contains(c)) return u"uk"_qs;
  if (deviceLangs.contains(u"uk"_qs) && !deviceLangs.contains(u"ru"_qs)) return u"uk"_qs;
  return u"ru"_qs;
}

QStringList startLangsFor(const std::optional<QString>& contactName,
                          const std::optional<QString>& number, const QString& base,
                          const QStringList& deviceLangs) {
  QStringList langs;
  if (const auto contact = contactLangFor(contactName, base, deviceLangs)) addOnce(langs, *contact);
  addOnce(langs, greetingLangFor(number, base));
  addOnce(langs, base);
  addOnce(langs, u"en"_qs);
  return langs;
}

QStringList candidateOrderFor(const QString& current, const std::optional<QString>& heard,
                              const QStringList& deviceLangs, const QString& base,
                              const QStringList& installed) {
  QStringList order;
  if (heard) addOnce(order, *heard);
  for (const QString& lang : deviceLangs) addOnce(order, lang);
  addOnce(order, base);
  if (base == u"ru") addOnce(order, u"uk"_qs);
  if (base == u"uk") addOnce(order, u"ru"_qs);
  addOnce(order, u"en"_qs);
  for (const QString& lang : installed) addOnce(order, lang);
  QStringList kept;
  // An empty installed list means it is unknown, so it filters nothing.
  for (const QString& lang : order)
    if (lang != current && isSecretaryLanguage(lang) &&
        (installed.isEmpty() || installed.contains(lang)))
      kept.append(lang);
  return kept;
}

void TurnAudio::keep(const QList<qint16>& chunk) {
  _chunks.push_back(chunk);
  _samples += chunk.size();
  // Whole chunks go: 100000 samples and then 80000 make 180000, so the first chunk is dropped and
  // 80000 stay.
  while (_samples > kMaxSamples && !_chunks.empty()) {
    _samples -= _chunks.front().size();
    _chunks.erase(_chunks.begin());
  }
}

QList<qint16> TurnAudio::take() {
  QList<qint16> clip;
  clip.reserve(_samples);
  for (const QList<qint16>& chunk : _chunks) clip.append(chunk);
  _chunks.clear();
  _samples = 0;
  return clip;
}

std::optional<ProbeChoice> bestProbe(const std::vector<ProbeResult>& results,
                                     const std::optional<QString>& heard, double currentFit) {
  std::optional<ProbeChoice> best;
  double bestScore = 0.0;
  for (const ProbeResult& r : results) {
    const QString text = r.text.value_or(QString()).trimmed();
    if (text.isEmpty()) continue;
    const double score = langFit(text, r.lang) + (heard == r.lang ? 0.1 : 0.0);
    if (score > bestScore) {
      bestScore = score;
      best = ProbeChoice{r.lang, text};
    }
  }
  // With currentFit at 0.4, a best score of 0.5 is refused and 0.6 passes; the 0.1 bonus counts
  // towards both limits.
  if (!best || bestScore < 0.25 || bestScore < currentFit + 0.15) return std::nullopt;
  return best;
}

std::optional<QString> LangTracker::propose(const QString& turn) {
  if (auto asked = requestedLang(turn, _current)) return asked;
  const QString detected = detectLang(turn, _current);
  if (detected == _current) {
    _pending.reset();
    _pendingCount = 0;
    return std::nullopt;
  }
  // Two turns in de count 1, then 2, and de is proposed; de, fr, de starts again at 1 each time.
  _pendingCount = _pending == detected ? _pendingCount + 1 : 1;
  _pending = detected;
  if (_pendingCount >= 2) return detected;
  return std::nullopt;
}

void LangTracker::switched(const QString& lang) {
  _previous = _current;
  _current = lang;
  _pending.reset();
  _pendingCount = 0;
  _justSwitched = true;
}

// Forgets _previous, so a return can't itself be undone by afterSwitch.
void LangTracker::reverted(const QString& lang) {
  _current = lang;
  _previous.reset();
  _pending.reset();
  _pendingCount = 0;
  _justSwitched = false;
}

std::optional<QString> LangTracker::afterSwitch(const std::optional<QString>& turn) {
  if (!_justSwitched) return std::nullopt;
  // Cleared before the checks below, so just the first turn after a switch is judged.
  _justSwitched = false;
  if (!_previous) return std::nullopt;
  if (turn && !turn->trimmed().isEmpty() && looksLike(*turn, _current)) return std::nullopt;
  return _previous;
}

}  // namespace orlind::app
