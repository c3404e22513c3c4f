/*
 * Takes a caller's turn from partial text to a spoken reply. While the caller talks, onPartial
 * restarts a timer and startDraft may ask the model early. onTurnEnd then fetches the final text
 * and goes to heardTurn or emptyTurn; heardTurn answers by rule or through modelTurn, which
 * replays a matching draft or sends a new request and speaks the reply clause by clause. These
 * steps are asynchronous, so they check again for an ended call or an owner who took over, and
 * `_generation` tells the current reply from an older one.
 */
#include "secretary_call/call_turns.h"

#include <QRegularExpression>
#include <QTimer>

#include "secretary_call/call_engine.h"
#include "secretary_call/persona_replies.h"
#include "secretary_call/persona_signals.h"

namespace orlind::app::secretary {

namespace {

bool sentenceEnd(QChar c) {
  static const QString ends = QStringLiteral(".!?…。！？؟।");
  return ends.contains(c);
}

bool pauseMark(QChar c) {
  static const QString marks = QStringLiteral(",—–;:，、،");
  return marks.contains(c);
}

int wordCount(const QString& text) {
  return static_cast<int>(
      text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

}  // namespace

// Cuts at a sentence end, or for the first clause also at a pause mark once 18 characters are
// there, the mark included. "Thank you for calling," has 22 and is spoken at once, while "Yes,"
// has 4 and waits. After the first clause only sentence ends cut.
QStringList ClauseSplitter::add(const QString& piece) {
  QStringList out;
  for (const QChar c : piece) {
    // The flag outlives the call, so a bracket that never closes swallows all text after it, and
    // flush does not see that text either.
    if (_inTag) {
      if (c == u']') _inTag = false;
      continue;
    }
    if (c == u'[') {
      _inTag = true;
      continue;
    }
    _buf.append(c);
    const QString trimmed = _buf.trimmed();
    const bool end = sentenceEnd(c) || (_first && pauseMark(c) && trimmed.size() >= kMinFirst);
    // A lone mark is one character, below kMinClause, and stays in the buffer to open the next
    // clause.
    if (!end || trimmed.size() < kMinClause) continue;
    out << trimmed;
    _buf.clear();
    _first = false;
  }
  return out;
}

// Markdown marks are removed only here, not from the clauses add returns. A rest of nothing but
// marks, such as "**", gives none.
std::optional<QString> ClauseSplitter::flush() {
  QString rest = _buf;
  _buf.clear();
  rest.remove(QRegularExpression(QStringLiteral("[*_#`]")));
  rest = rest.trimmed();
  if (rest.isEmpty()) return std::nullopt;
  return rest;
}

void ModelDraft::add(const QString& piece, qint64 at) {
  if (!firstTokenAt) firstTokenAt = at;
  chunks << piece;
  poke();
}

// The first end wins; a later one changes neither the error nor the waiting readers.
void ModelDraft::finish(std::optional<ModelException> failure) {
  if (done) return;
  done = true;
  error = std::move(failure);
  poke();
}

// The list is moved out before it is run, so a waiter runs once for each time it registered, and
// one that registers meanwhile lands in the fresh list.
void ModelDraft::poke() {
  auto wake = std::move(_wake);
  _wake.clear();
  for (auto& f : wake) f();
}

// Each reader keeps its own index into `chunks`, hands on what is there, and then either reports
// the end or waits in `_wake`. The step uses the draft through a plain `this`, so something must
// keep the draft alive: in modelTurn it is onPiece, which holds a shared pointer to it.
void ModelDraft::replay(DialogModel::PieceFn onPiece, DialogModel::EndFn onEnd,
                        CancelSignal stopped) {
  struct Reader {
    qsizetype next = 0;
    bool ended = false;
  };
  auto reader = std::make_shared<Reader>();
  auto step = std::make_shared<std::function<void()>>();
  // The reader holds the draft only while it waits on it.
  *step = [this, reader, onPiece, onEnd, stopped, weak = std::weak_ptr(step)] {
    // The signal is tested before each piece because onPiece itself may lead to a cancel.
    while (!reader->ended && !stopped.fired() && reader->next < chunks.size())
      onPiece(chunks[reader->next++]);
    if (reader->ended || stopped.fired()) return;
    if (done) {
      reader->ended = true;
      onEnd(error);
      return;
    }
    // The step knows itself only weakly, as a strong copy inside its own function would never be
    // freed; the waiter holds the strong one. The zero timer moves the work out of add() and
    // finish() onto the event loop.
    if (auto self = weak.lock())
      _wake.push_back([self] { QTimer::singleShot(0, [self] { (*self)(); }); });
  };
  QTimer::singleShot(0, [step] { (*step)(); });
}

QString normTurnText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text.toLower())
    out.append(c.isLetterOrNumber() || c.isSpace() ? c : QChar(u' '));
  return out.simplified();
}

bool sameTurn(const QString& draftText, const QString& finalText) {
  const QString d = normTurnText(draftText), f = normTurnText(finalText);
  if (d == f) return true;
  if (!f.startsWith(d)) return false;
  const QString rest = f.mid(d.size()).trimmed();
  return rest.isEmpty() || rest.split(u' ', Qt::SkipEmptyParts).size() < 3;
}

QList<ChatTurn> modelTurns(const std::vector<TranscriptLine>& lines, const QString& boundary,
                           const QString& callerText) {
  QList<ChatTurn> turns;
  // Neighbouring lines of one role are joined to keep the roles alternating: two caller lines in a
  // row become one user turn holding two fenced texts.
  const auto add = [&turns](const QString& role, const QString& content) {
    if (!turns.isEmpty() && turns.last().role == role)
      turns.last().content += u' ' + content;
    else
      turns.append(ChatTurn{role, content});
  };
  // With 20 lines the window starts at index 4, so it can open with a secretary line in mid-call
  // too; the check at the end covers that case as well.
  const std::size_t from = lines.size() > 16 ? lines.size() - 16 : 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    const TranscriptLine& l = lines[i];
    if (l.secretary)
      add(QStringLiteral("assistant"), l.text);
    else
      add(QStringLiteral("user"), wrapUntrusted(QStringLiteral("caller"), l.text, boundary));
  }
  add(QStringLiteral("user"), wrapUntrusted(QStringLiteral("caller"), callerText, boundary));
  // The list cannot be empty here, since callerText has just been added.
  if (turns.first().role == u"assistant")
    turns.prepend(
        ChatTurn{QStringLiteral("user"),
                 QStringLiteral("<caller_%1>(call connected)</caller_%1>").arg(boundary)});
  return turns;
}

// ---- The engine's turn steps ----

QList<ChatTurn> SecretaryEngine::messages(const QString& callerText) const {
  return modelTurns(_state.lines, _boundary, callerText);
}

void SecretaryEngine::stopDraft() {
  if (_draft) _draft->stop();
}

// Collects the turn's text in two waits, the recogniser and then the language probe, whose text
// replaces the recogniser's when it gives one. Every early return hands control back through
// `next`.
void SecretaryEngine::onTurnEnd(qint64 endAt, std::function<void()> next) {
  if (isEnded() || _ending || _owner) return next();
  auto timing = std::make_shared<TurnTiming>();
  timing->endAt = endAt;
  emitLive(SecretaryPhase::thinking);
  const auto withText = [this, timing, next](std::optional<QString> text) {
    if (isEnded()) return next();
    if (text) {
      *text = text->trimmed();
      if (text->isEmpty()) text.reset();
    }
    Samples clip;
    const QList<qint16> kept = _turnAudio.take();
    clip.assign(kept.begin(), kept.end());
    probeLanguage(text, std::move(clip), [this, timing, next, text](std::optional<QString> better) {
      if (isEnded()) return next();
      const QString t = (better ? *better : text.value_or(QString())).trimmed();
      timing->textAt = now();
      _partial.clear();
      // The draft leaves the member here, so a later stopDraft or startDraft cannot touch the one
      // this turn may replay. Resetting the count gives the next turn its own three drafts.
      auto d = std::move(_draft);
      _draft.reset();
      _draftsThisTurn = 0;
      // The owner may have taken the call during the waits; the draft is then of no use and its
      // request is stopped.
      if (_owner) {
        if (d) d->stop();
        return next();
      }
      if (!t.isEmpty())
        heardTurn(timing, t, std::move(d), next);
      else
        emptyTurn(timing, std::move(d), next);
    });
  };
  // Without a running recogniser the turn has no text; a recogniser that did not start
  // is not asked again.
  if (!_listening) return withText(std::nullopt);
  _recognizer->endTurn(withText);
}

void SecretaryEngine::heardTurn(std::shared_ptr<TurnTiming> timing, const QString& text,
                                std::shared_ptr<ModelDraft> d, std::function<void()> next) {
  ++_heardTurns;
  _state.repeats = 0;
  _state.silencePrompts = 0;
  maybeSwitchLanguage(text, [this, timing, text, d, next] {
    if (isEnded() || _owner) {
      if (d) d->stop();
      return next();
    }
    // The model's turns are built before the line joins the transcript, because messages() adds
    // the caller's text itself. In the other order the model would get it twice.
    const QList<ChatTurn> turns = messages(text);
    _state.lines.push_back(TranscriptLine{false, text});
    const RuleTurn rule = rulesTurn(_state, text, modelUsable());
    emitLive();
    _timings.push_back(timing);
    _turn = timing;
    if (rule.useModel && _model) return modelTurn(timing, text, rule, turns, d, next);
    if (d) d->stop();
    timing->rules = true;
    const bool end = rule.end;
    if (rule.line && !rule.line->isEmpty()) {
      // A rule that ends the call does so from the continuation of its line, so the goodbye is
      // said first.
      say(*rule.line, true, timing, [this, end, next] {
        if (end && !isEnded()) endAfterSpeaking();
        next();
      });
      return;
    }
    if (end) endAfterSpeaking();
    next();
  });
}

void SecretaryEngine::modelTurn(std::shared_ptr<TurnTiming> timing, const QString& text,
                                const RuleTurn& rule, const QList<ChatTurn>& turns,
                                std::shared_ptr<ModelDraft> d, std::function<void()> next) {
  // Raising the number silences an earlier reply: its late pieces are dropped, and its end still
  // does the bookkeeping but speaks nothing.
  const int g = ++_generation;
  if (rule.leadIn) say(*rule.leadIn, true, timing);
  _replyCancel = CancelSignal();
  const CancelSignal cancel = *_replyCancel;

  struct Reply {
    ClauseSplitter splitter;
    QString full;
    bool spoke = false;
    bool over = false;  // the reply has ended; late timers and pieces do nothing
  };
  auto r = std::make_shared<Reply>();
  _clauseSpoken = false;
  const bool replaying = d && sameTurn(d->text, text);

  const std::weak_ptr<bool> alive = _alive;
  const auto onPiece = [this, alive, r, g, timing, d, replaying](const QString& piece) {
    // `alive` is tested first because these callbacks can outlive the engine, and the other tests
    // may read its members.
    if (alive.expired() || r->over || _generation != g) return;
    // A replayed draft reports when its first piece really arrived, which can be before this
    // turn's request time.
    if (!timing->tokenAt) timing->tokenAt = replaying && d->firstTokenAt ? *d->firstTokenAt : now();
    r->full += piece;
    for (const QString& clause : r->splitter.add(piece)) {
      _clauseSpoken = true;
      say(clause, false, timing);
      r->spoke = true;
    }
  };
  const auto onEnd = [this, alive, r, g, timing, text, rule,
                      next](const std::optional<ModelException>& error) {
    // Two ends can arrive for a cancelled replay, the draft's and the one posted by the cancel.
    // The first sets `over` and the second stops here.
    if (alive.expired() || r->over) return;
    r->over = true;
    if (isEnded()) return next();
    if (!error) {
      if (auto rest = r->splitter.flush(); rest && _generation == g) say(*rest, false, timing);
      _modelFailures = 0;
    } else {
      log(QStringLiteral("secretary: model failed (%1)").arg(error->toString()));
      const ModelErrorKind kind = error->kind;
      // An unavailable model is switched off at once, other errors at the second failure with no
      // successful reply in between.
      if (kind == ModelErrorKind::unavailable) {
        _modelOff = true;
      } else if (++_modelFailures >= 2) {
        _modelOff = true;
      }
      // A substitute line is spoken only if no clause was, so that the caller does not hear half a
      // reply followed by another.
      if (!r->spoke && _generation == g) {
        QString line;
        if (kind == ModelErrorKind::unavailable || kind == ModelErrorKind::rateLimited) {
          const RuleTurn again = rulesTurn(_state, text, false);
          line = again.line && !again.line->isEmpty()
                     ? *again.line
                     : secretary::say(QStringLiteral("take_message"), _state.lang);
          // The lead-in was already spoken before the request, so it is cut from the rule's line.
          if (rule.leadIn && line.startsWith(*rule.leadIn))
            line = line.mid(rule.leadIn->size()).trimmed();
          timing->rules = true;
        } else {
          _state.stage = CallStage::message;
          line = secretary::say(QStringLiteral("model_down"), _state.lang);
        }
        r->full = line;
        if (!line.isEmpty()) say(line, false, timing);
      }
    }
    // Tags are read from the full reply, since the splitter dropped them from the spoken clauses.
    const auto [replyText, tags] = parseReply(r->full);
    applyTags(_state, tags);
    if (!replyText.isEmpty()) _state.lines.push_back(TranscriptLine{true, replyText});
    emitLive();
    log(QStringLiteral("secretary turn %1: %2").arg(_timings.size()).arg(timing->describe()));
    if (_state.stage == CallStage::ending && _generation == g) endAfterSpeaking();
    next();
  };

  if (replaying) {
    timing->draft = true;
    timing->requestAt = now();
    cancel.listen([d] { d->stop(); });
    d->replay(onPiece, onEnd, cancel);
    // A replayed draft that the cancel stops gives no end of its own.
    cancel.listen([this, onEnd] {
      // Posted with the engine as context, so it is dropped if the engine goes first. It also
      // fires after a replay that ended normally, where `over` makes it do nothing.
      QTimer::singleShot(0, this, [onEnd] {
        onEnd(ModelException{ModelErrorKind::cancelled, {}, {}});
      });
    });
  } else {
    if (d) d->stop();
    timing->requestAt = now();
    ReplyOptions options;
    options.cancel = cancel;
    _model->reply(turns, systemPrompt(_state, _boundary, _ownerName), onPiece, onEnd, options);
  }

  // Gives the time still left, counted from the end of the caller's speech. With endAt 10000, a
  // setting of 700 ms and now 10300 it returns 400 ms, and 0 once the moment has passed.
  const auto elapsedSince = [this, timing](std::chrono::milliseconds at) {
    return std::chrono::milliseconds(std::max<qint64>(0, timing->endAt + at.count() - now()));
  };
  // The opener bridges the wait until any audio of the turn has started. heardTurn has stored this
  // turn's timing by now, so with one timing stored the index is 1 and "opener_2" plays.
  after(elapsedSince(_t.opener), [this, r, g, timing] {
    if (r->over || _generation != g || timing->audioAt) return;
    static const char* const openers[] = {"opener_1", "opener_2", "opener_3"};
    playFixed(QString::fromLatin1(openers[_timings.size() % 3]), timing);
  });
  // The filler is held back as soon as a clause has been handed to speech, even if it is not
  // audible yet.
  after(elapsedSince(_t.filler), [this, r, g, timing] {
    if (r->over || _generation != g || _clauseSpoken) return;
    playFixed(QStringLiteral("filler_2"), timing);
  });
}

void SecretaryEngine::emptyTurn(std::shared_ptr<TurnTiming> timing, std::shared_ptr<ModelDraft> d,
                                std::function<void()> next) {
  ++_unheardTurns;
  if (d) d->stop();
  revertIfWrongSwitch(std::nullopt, [this, timing, next](bool) {
    if (isEnded()) return next();
    // Asks for a repeat at most twice in a row, as only a heard turn resets the count, and only
    // soon after the caller stopped. Otherwise the call goes back to listening without a word, and
    // the turn enters no timing.
    if (_state.repeats < 2 && now() - timing->endAt < _t.repeatWithin.count() && _listening) {
      ++_state.repeats;
      timing->rules = true;
      _turn = timing;
      say(secretary::say(QStringLiteral("repeat"), _state.lang), true, timing,
          [this, timing, next] {
            _timings.push_back(timing);
            if (!isEnded()) emitLive(SecretaryPhase::listening);
            next();
          });
      return;
    }
    emitLive(SecretaryPhase::listening);
    next();
  });
}

void SecretaryEngine::onPartial(const QString& text) {
  if (isEnded() || _owner) return;
  _partial = text;
  emitLive();
  if (!_model || !_armed || _modelOff || !_vad.inSpeech || _state.stage == CallStage::ending)
    return;
  if (wordCount(text) < 3) return;
  _draftText = text;
  // Each partial that gets here restarts the wait, so the timer fires only after a pause of
  // draftStable.
  _draftTimer.start(_t.draftStable);
}

void SecretaryEngine::startDraft(const QString& text) {
  if (!_model || isEnded() || !_vad.inSpeech) return;
  // The same text is not asked twice, and a turn gets at most three drafts.
  if ((_draft && _draft->text == text) || _draftsThisTurn >= 3) return;
  const Signals s(text, _state.lang);
  // Text with one of these signals starts no new draft; a draft already running is left alone.
  if (s.injection || s.privateData || s.money || s.threat || s.insult) return;
  // The callbacks below hold their own draft, so late pieces of the stopped one cannot mix into
  // its successor.
  stopDraft();
  ++_draftsThisTurn;
  auto d = std::make_shared<ModelDraft>(text);
  _draft = d;
  ReplyOptions options;
  options.cancel = d->cancel;
  _model->reply(
      messages(text), systemPrompt(_state, _boundary, _ownerName),
      [this, d](const QString& piece) { d->add(piece, now()); },
      [d](const std::optional<ModelException>& error) { d->finish(error); }, options);
}

}  // namespace orlind::app::secretary
