// The call engine's language steps: the start voice, the recogniser's start and its
// English fallback, the probe that re-recognises an early turn in candidate languages,
// and following the caller's language turn by turn. Every voice check and recogniser
// call is bounded; a late or failed answer counts as no.

#include <QElapsedTimer>
#include <QRegularExpression>

#include "secretary_call/call_engine.h"
#include "secretary_call/call_turns.h"
#include "secretary_call/call_voice.h"
#include "secretary_call/persona_lang.h"

namespace orlind::app::secretary {

namespace {

// `done(value)` once: the first answer, or `fallback` after `limit`.
template <class T>
std::function<void(T)> bounded(QObject* context, std::chrono::milliseconds limit, T fallback,
                               std::function<void(T)> done, std::function<void()> onLate = {}) {
  // The timer and the returned function share this slot, and whichever comes first empties it.
  // That is how `done` runs at most once, however many answers follow.
  auto slot = std::make_shared<std::function<void(T)>>(std::move(done));
  QTimer::singleShot(limit, context, [slot, fallback, onLate] {
    if (!*slot) return;
    // The callback is moved out and the slot cleared before anything is called, so an answer that
    // arrives from inside `onLate` or `f` finds the slot empty. The explicit nullptr is needed
    // because a moved-from std::function is left in an unspecified state.
    auto f = std::move(*slot);
    *slot = nullptr;
    // `onLate` runs before the fallback, so `done` already sees what it changed, such as
    // `_recognizerDead` in startRecognizer.
    if (onLate) onLate();
    f(fallback);
  });
  return [slot](T value) {
    if (!*slot) return;
    auto f = std::move(*slot);
    *slot = nullptr;
    f(std::move(value));
  };
}

}  // namespace

void SecretaryEngine::setLang(const QString& lang) {
  _state.lang = lang;
}

// A set `_voiceCheck` takes precedence over `_voice`. With neither, the answer is false at once,
// inside this call, so callers must be ready for `done` to run before canSpeak returns.
void SecretaryEngine::canSpeak(const QString& lang, std::chrono::milliseconds max,
                               std::function<void(bool)> done) {
  auto answer = bounded<bool>(this, max, false, std::move(done));
  if (_voiceCheck) return _voiceCheck(lang, answer);
  if (!_voice) return answer(false);
  _voice->hasVoice(lang, answer);
}

// Asks for the languages one after another and takes the first that has a voice. If none answers
// yes, `_state.lang` stays as it was. `done` runs on each path, also when the call ends meanwhile.
void SecretaryEngine::chooseVoice(std::function<void()> done) {
  const QString base = _state.startLang;
  const QStringList langs = startLangsFor(_state.contactName, _from, base, _deviceLangs);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  const auto settle = [this, base, done] {
    if (_state.lang != base) {
      _state.tags.add(QStringLiteral("lang_start_") + _state.lang);
      log(QStringLiteral("secretary: starts in %1 instead of %2").arg(_state.lang, base));
    }
    done();
  };
  // The step function calls itself across asynchronous answers. It holds itself only weakly, since
  // a strong capture would be a cycle that is never freed; the strong `self` in the pending
  // callback keeps it alive until the next step.
  auto step = std::make_shared<std::function<void(qsizetype)>>();
  *step = [this, langs, clock, settle, done, weak = std::weak_ptr(step)](qsizetype i) {
    if (isEnded()) return done();
    // All checks share a budget of 2000 ms, and one check gets at most 1500 ms. If the first
    // language times out at 1500 ms, the second has about 500 ms left, and after that the start
    // language is settled.
    const qint64 remaining = 2000 - clock->elapsed();
    if (i >= langs.size() || remaining <= 0) return settle();
    auto self = weak.lock();
    const QString lang = langs[i];
    canSpeak(lang, std::chrono::milliseconds(std::min<qint64>(remaining, 1500)),
             [this, self, lang, i, settle](bool ok) {
               // A yes that comes after the call has ended must not change the language; the next
               // step then sees the end and calls `done`.
               if (ok && !isEnded()) {
                 setLang(lang);
                 return settle();
               }
               (*self)(i + 1);
             });
  };
  (*step)(0);
}

QStringList SecretaryEngine::candidateOrder(const QStringList& installed) const {
  return candidateOrderFor(_state.lang, _heardLang, _deviceLangs, _state.startLang, installed);
}

// Tells two failures apart. A recogniser that answers false can still be asked for English by
// recognizerFallback, while one that does not answer in time is marked dead and stopped, and the
// fallback then leaves it alone.
void SecretaryEngine::startRecognizer(const QString& lang, std::function<void(bool)> done) {
  auto answer = bounded<bool>(this, _t.recognizerStart, false, std::move(done), [this, lang] {
    _recognizerDead = true;
    log(QStringLiteral("secretary: the recognizer did not answer for ") + lang);
    _recognizer->stop();
  });
  _recognizer->start(lang, answer);
}

// `_listening` guards against subscribing twice and is also the gate for probeLanguage and
// switchRecognizer, which do nothing useful until it is set.
void SecretaryEngine::listenToRecognizer() {
  if (_listening) return;
  _listening = true;
  _recognizer->onPartial([this](const QString& text) { onPartial(text); });
}

void SecretaryEngine::stopListening() {
  _listening = false;
  _recognizer->onPartial({});
  _recognizer->stop();
}

// Goes on in English only once both a voice and a recogniser for it have answered yes; until then
// `_state.lang` is untouched. `done` carries no result, so the caller has to look at the state to
// learn whether the fallback took place.
void SecretaryEngine::recognizerFallback(std::function<void()> done) {
  if (isEnded() || _recognizerDead || _state.lang == u"en") return done();
  canSpeak(QStringLiteral("en"), std::chrono::milliseconds(1500), [this, done](bool speaks) {
    if (!speaks || isEnded()) return done();
    startRecognizer(QStringLiteral("en"), [this, done](bool ok) {
      if (!ok || isEnded()) return done();
      const QString old = _state.lang;
      log(QStringLiteral("secretary: no recognizer for %1, going on in en").arg(old));
      const QStringList halves = langFallbackHalves(old);
      const auto english = [this, halves, done] {
        if (isEnded()) return done();
        // The language changes between the two halves: the first is said while `_state.lang` is
        // still the old one, the second after it has become English.
        setLang(QStringLiteral("en"));
        say(halves.isEmpty() ? QStringLiteral("Please go on in English.") : halves.last());
        waitSpoken([this, done] {
          if (isEnded()) return done();
          _langTracker.emplace(QStringLiteral("en"));
          _state.tags.add(QStringLiteral("lang_start_en"));
          // Partial texts are subscribed only after the announcement has been spoken, although the
          // recogniser was started earlier.
          listenToRecognizer();
          prepareFixed();
          done();
        });
      };
      // Exactly two halves are spoken separately. With any other count only the last one is said,
      // or the fixed English sentence when there is none.
      if (halves.size() == 2) {
        say(halves.first());
        return waitSpoken(english);
      }
      english();
    });
  });
}

void SecretaryEngine::switchRecognizer(const QString& lang, std::function<void(bool)> done) {
  if (!_listening) return done(false);
  _recognizer->switchLanguage(lang, std::move(done));
}

// `done` receives a text only after the probe has switched the language; none means that the call
// stays in the current one. Probing stops for good once the language is settled or has been
// switched, or after two probes. A clip under 9600 samples, 0.6 s at 16 kHz, is not probed.
void SecretaryEngine::probeLanguage(std::optional<QString> text, Samples clip,
                                    std::function<void(std::optional<QString>)> done) {
  if (_langSettled || _langSwitches != 0 || _langProbes >= 2 || !_listening || isEnded() ||
      clip.size() < 9600)
    return done(std::nullopt);
  const QString current = _state.lang;
  const std::optional<QString> heard = _heardLang;
  const int words =
      text ? static_cast<int>(
                 text->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size())
           : 0;
  // A turn without text gets a fit of 0, so it goes on to the probe unless the heard language is
  // already the current one.
  const double fit = text ? langFit(*text, current) : 0.0;
  if (heard == current) {
    _langSettled = true;
    return done(std::nullopt);
  }
  // Without a heard language, a fit of 0.3 is enough to stay, but only three or more words settle
  // the matter. A fitting two-word turn leaves a later turn open to a probe.
  if (!heard && fit >= 0.3) {
    if (words >= 3) _langSettled = true;
    return done(std::nullopt);
  }
  // Counted before the asynchronous work, so a probe that finds nothing uses up one of the two as
  // well.
  ++_langProbes;

  struct Probe {
    QStringList candidates;
    std::vector<ProbeResult> results;
    bool tried = false;
    Samples clip;
  };
  auto probe = std::make_shared<Probe>();
  probe->clip = std::move(clip);
  const auto judge = [this, probe, current, heard, fit, done] {
    // If no candidate was recognised, the live stream was never interrupted and needs no restart.
    // Otherwise recognizeAs has left it stopped, and each outcome in a running call must go
    // through switchRecognizer, even when the language stays the same.
    if (!probe->tried || isEnded()) return done(std::nullopt);
    const std::optional<ProbeChoice> best = bestProbe(probe->results, heard, fit);
    const auto stay = [this, current, done](bool logIt) {
      switchRecognizer(current, [this, current, done, logIt](bool) {
        if (logIt) log(QStringLiteral("secretary: the turn fits %1 best, staying").arg(current));
        done(std::nullopt);
      });
    };
    if (!best) return stay(true);
    switchRecognizer(best->lang, [this, best, stay, done](bool ok) {
      if (!ok || isEnded()) return stay(false);
      // The state follows only after the recogniser has switched, so a refused switch leaves
      // language, tracker and count as they were.
      ++_langSwitches;
      setLang(best->lang);
      _langTracker.emplace(best->lang);
      _langSettled = true;
      _state.tags.add(QStringLiteral("lang_") + best->lang);
      log(QStringLiteral("secretary: the caller speaks %1, going on in it").arg(best->lang));
      prepareFixed();
      done(best->text);
    });
  };
  auto step = std::make_shared<std::function<void(qsizetype)>>();
  *step = [this, probe, judge, done, weak = std::weak_ptr(step)](qsizetype i) {
    if (isEnded()) return done(std::nullopt);
    if (i >= probe->candidates.size()) return judge();
    auto self = weak.lock();
    const QString lang = probe->candidates[i];
    canSpeak(lang, std::chrono::milliseconds(1500), [this, self, probe, lang, i](bool ok) {
      // A candidate without a voice is skipped before the costlier recognition, because the call
      // could not go on in it anyway.
      if (!ok || isEnded()) return (*self)(i + 1);
      auto answer = bounded<std::optional<QString>>(
          this, std::chrono::seconds(5), std::nullopt,
          [self, probe, lang, i](std::optional<QString> result) {
            // Set on a timeout too, since recognizeAs has been asked by then and the live stream
            // may be stopped.
            probe->tried = true;
            probe->results.push_back(ProbeResult{lang, std::move(result)});
            (*self)(i + 1);
          });
      _recognizer->recognizeAs(lang, probe->clip, answer);
    });
  };
  const auto withInstalled = [this, probe, step, done](const QStringList& installed) {
    if (isEnded()) return done(std::nullopt);
    // Two candidates at most keep the wait bounded: 1 s for the installed list plus twice 1.5 s
    // and 5 s makes 14 s before the final switch.
    probe->candidates = candidateOrder(installed).mid(0, 2);
    if (probe->candidates.isEmpty()) return done(std::nullopt);
    (*step)(0);
  };
  if (_installedLangs) return withInstalled(*_installedLangs);
  // A list that takes longer than 1 s counts as empty. The waiter stays in `_installedWaiters`,
  // but calling it later has no effect.
  auto answer = bounded<QStringList>(this, std::chrono::seconds(1), QStringList(), withInstalled);
  _installedWaiters.push_back(answer);
}

// An earlier switch is judged first, and a turn that reverts it does not also propose a new
// language. Voice and recogniser must both agree before any state changes.
void SecretaryEngine::maybeSwitchLanguage(const QString& text, std::function<void()> done) {
  if (!_langTracker) return done();
  revertIfWrongSwitch(text, [this, text, done](bool reverted) {
    if (reverted || isEnded() || !_langTracker) return done();
    const std::optional<QString> proposed = _langTracker->propose(text);
    // The limit of two includes a switch made by probeLanguage, so after one of those a single
    // further switch is possible.
    if (!proposed || *proposed == _state.lang || _langSwitches >= 2) return done();
    const QString lang = *proposed;
    canSpeak(lang, std::chrono::milliseconds(1500), [this, lang, done](bool speaks) {
      if (isEnded()) return done();
      if (!speaks) {
        log(QStringLiteral("secretary: caller speaks %1, no voice for it here, staying in %2")
                .arg(lang, _state.lang));
        return done();
      }
      switchRecognizer(lang, [this, lang, done](bool ok) {
        if (isEnded()) return done();
        if (!ok) {
          log(QStringLiteral("secretary: no recognizer for %1 here, staying in %2")
                  .arg(lang, _state.lang));
          return done();
        }
        ++_langSwitches;
        setLang(lang);
        if (_langTracker) _langTracker->switched(lang);
        _state.tags.add(QStringLiteral("lang_") + lang);
        prepareFixed();
        done();
      });
    });
  });
}

// Reports true only when the recogniser really went back. `_langSwitches` is not lowered, so a
// switch that was reverted still counts towards the limit of two.
void SecretaryEngine::revertIfWrongSwitch(std::optional<QString> text,
                                          std::function<void(bool)> done) {
  if (!_langTracker) return done(false);
  const std::optional<QString> back = _langTracker->afterSwitch(text);
  if (!back) return done(false);
  const QString lang = *back;
  switchRecognizer(lang, [this, lang, done](bool ok) {
    if (!ok || isEnded()) return done(false);
    setLang(lang);
    if (_langTracker) _langTracker->reverted(lang);
    _state.tags.add(QStringLiteral("lang_back_") + lang);
    log(QStringLiteral("secretary: the switch did not hold, back to ") + lang);
    prepareFixed();
    done(true);
  });
}

}  // namespace orlind::app::secretary
