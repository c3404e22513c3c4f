/*
 * Turns the caller's arguments into a report request and leads the person through it: picking a
 * reason fetches the preview, and sending copies the request, adds the reason, comment and block
 * choice, and hands it to the repository. State changes end in update(), which rebuilds both lists
 * and has the property watch signal the rest. Arguments and services may arrive in either order,
 * so both paths call followTarget(). Replies hold guarded pointers, because the page can be
 * destroyed while the repository is still working.
 */
#include "features/safety/report_page.h"

#include <QLocale>
#include <QPointer>

#include "data/router.h"
#include "features/safety/safety_screens.h"
#include "features/safety/safety_texts.h"
#include "l10n_catalogue.h"

namespace orlind::app {

QString reportItemTitle(const L10n& l10n, const ReportPreviewItem& item) {
  if (item.text.isEmpty() && item.attachmentKind) return l10n.safetyReportWithFile();
  return item.text;
}

// Joins the parts that are known, so a missing sender or time leaves no stray separator. The
// page's name stands in when an incoming message carries no sender name. For a captioned photo
// from Ana with a valid time of 14:05, the parts are Ana, the short date with 14:05, and the
// attachment note.
QString reportItemSubtitle(const L10n& l10n, const ReportPreviewItem& item,
                           const std::optional<QString>& pageName) {
  QStringList parts;
  if (item.outgoing) {
    parts << l10n.you();
  } else if (item.senderName && !item.senderName->isEmpty()) {
    parts << *item.senderName;
  } else if (pageName && !pageName->isEmpty()) {
    parts << *pageName;
  }
  if (item.sentAt.isValid()) {
    const QLocale locale(l10n.localeName());
    const QDateTime local = item.sentAt.toLocalTime();
    parts << locale.toString(local.date(), QLocale::ShortFormat) + " " +
                 locale.toString(local.time(), QStringLiteral("HH:mm"));
  }
  // A bare attachment already has this note as its title, so it is added here just for one that
  // has text.
  if (item.attachmentKind && !item.text.isEmpty()) parts << l10n.safetyReportWithFile();
  return parts.join(QStringLiteral(" · "));
}

namespace {
QString itemIcon(const std::optional<AttachmentKind>& kind) {
  if (!kind) return QStringLiteral("chat_bubble_outline");
  switch (*kind) {
    case AttachmentKind::Image:
      return QStringLiteral("image");
    case AttachmentKind::Video:
      return QStringLiteral("videocam");
    case AttachmentKind::Voice:
      return QStringLiteral("mic");
    case AttachmentKind::File:
      return QStringLiteral("file");
  }
  // Reached when the value is none of the listed kinds; the plain message icon then stands in.
  return QStringLiteral("chat_bubble_outline");
}
}  // namespace

// The reasons are there from the start (in English until the page's catalogue is known),
// so the list is laid out with the page.
ReportPageController::ReportPageController(QObject* parent) : QObject(parent) { update(); }

ReportPageController::~ReportPageController() {
  // An id of 0 means no handler was registered, as when the services were not found.
  if (_s && _backHandler) _s->router.removeBackHandler(_backHandler);
}

void ReportPageController::componentComplete() {
  _s = SafetyScreenServices::of(this);
  // Without the services the page still shows its reasons, but a pick asks for no preview and
  // send() does nothing.
  if (!_s) return update();
  followTarget();
  QPointer<ReportPageController> self(this);
  _backHandler = _s->router.addBackHandler([self] { return self && self->backHere(); });
  update();
}

void ReportPageController::setArgs(const QVariantMap& args) {
  if (args == _args) return;
  _args = args;
  _request = reportRequestFromArgs(args);
  const QString name = args.value("name").toString();
  _name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
  followTarget();
  update();
}

void ReportPageController::followTarget() {
  // The page's arguments may come after the page was made.
  const auto target = _request.target();
  // Waits until both the services and a target are there, and keeps a watch that already follows
  // this target. A different target replaces the watch, and destroying the old one drops its
  // connection.
  if (!_s || !target || (_targetBlocked && _targetId == *target)) return;
  _targetId = *target;
  _targetBlocked = isBlockedProvider(_s->scope, *target);
  connect(_targetBlocked.get(), &IsBlockedWatch::valueChanged, this, &ReportPageController::update);
}

QString ReportPageController::title() const {
  const L10n& l10n = safetyL10nOf(this);
  return _request.kind == ReportKind::group ? l10n.safetyReportGroup() : l10n.safetyReport();
}

void ReportPageController::update() {
  const L10n& l10n = safetyL10nOf(this);
  std::vector<ReportReasonLine> reasons;
  for (ReportReason r : kReportReasonsShown)
    reasons.push_back(
        {reportReasonName(r), reportReasonLabel(l10n, r), r == ReportReason::childSafety});
  _reasons.setRows(std::move(reasons));
  std::vector<ReportPreviewLine> preview;
  for (const ReportPreviewItem& i : _preview) {
    preview.push_back({i.messageId, itemIcon(i.attachmentKind), reportItemTitle(l10n, i),
                       reportItemSubtitle(l10n, i, _name)});
  }
  _previewLines.setRows(std::move(preview));
  // Signalled last, so a handler that looks at the lists finds rows matching the new property
  // values.
  _watch.signalChanges();
}

QString ReportPageController::reason() const {
  return _reason ? reportReasonName(*_reason) : QString();
}

QString ReportPageController::reasonLabel() const {
  return _reason ? reportReasonLabel(safetyL10nOf(this), *_reason) : QString();
}

void ReportPageController::setComment(const QString& text) {
  // Counted in UTF-16 units: of a pasted 1,200 the first 1,000 stay. Spaces at the ends count
  // here, since trimming waits until send().
  const QString cut = text.left(kCommentMax);
  if (cut == _comment) return;
  _comment = cut;
  update();
}

void ReportPageController::setBlock(bool on) {
  if (on == _block) return;
  _block = on;
  update();
}

bool ReportPageController::canBlock() const {
  // Until a watch exists, a target counts as not blocked.
  return _request.target() && !(_targetBlocked && _targetBlocked->value());
}

QString ReportPageController::blockLabel() const {
  return safetyL10nOf(this).safetyReportAlsoBlock(_name.value_or(QString()));
}

void ReportPageController::pick(const QString& reasonName) {
  const auto r = reportReasonNamed(reasonName);
  if (!r || _sending) return;
  // Set before the preview check, so a second pick after going back changes the reason and keeps
  // the preview already asked for.
  _reason = r;
  update();
  if (_previewStarted || !_s) return;
  // The preview is of the request as the caller made it: what the reason is
  // does not change which messages go.
  _previewStarted = true;
  QPointer<ReportPageController> self(this);
  _s->repository().reportPreview(_request, [self](SafetyResult<QList<ReportPreviewItem>> r) {
    if (!self) return;
    self->_previewDone = true;
    // A failed preview shows as an empty one.
    self->_preview = r ? *r : QList<ReportPreviewItem>{};
    self->update();
  });
}

void ReportPageController::changeReason() {
  if (!_reason || _sending) return;
  _reason.reset();
  update();
}

void ReportPageController::send() {
  if (!_reason || _sending || !_s) return;
  ReportRequest sent = _request;
  sent.reason = *_reason;
  sent.comment = _comment.trimmed();
  // The switch may still be on from before the target was blocked elsewhere, so canBlock() is
  // asked again at the moment of sending.
  sent.block = _block && canBlock();
  // Set before the request goes out: from here a second send, a new pick and a return to the
  // reasons are all refused.
  _sending = true;
  update();
  QPointer<ReportPageController> self(this);
  // Held apart from the page, because the blocked state must be recomputed even if the page has
  // been destroyed by the time the reply comes.
  QPointer<SafetyScreenServices> s(_s);
  const std::optional<QString> target = sent.block ? sent.target() : std::nullopt;
  _s->repository().sendReport(sent, [self, s, target](SafetyResult<QString> r) {
    // The block that came with the report shows also when the page is gone.
    if (r && target && s) s->recomputeBlocked(*target);
    // A page closed while sending shows nothing of the outcome.
    if (!self || !s || !self->onTop()) return;
    // After a failure the reason, comment and block choice are still in place, so the person can
    // send again from the same view.
    self->_sending = false;
    self->update();
    const L10n& l10n = safetyL10nOf(self.data());
    if (!r) return s->showSnack(safetyErrorText(l10n, r.error()));
    s->showSnack(l10n.safetyReportSent(), QStringLiteral("report-sent"));
    self->closePage();
  });
}

// Returns true when it used up the back step by returning to the reasons. With no reason picked,
// during a send, or under another page it changes nothing and returns false, which back() takes as
// the cue to close.
bool ReportPageController::backHere() {
  if (_reason && !_sending && onTop()) {
    _reason.reset();
    update();
    return true;
  }
  return false;
}

void ReportPageController::back() {
  if (!backHere()) closePage();
}

bool ReportPageController::onTop() const {
  if (!_s) return false;
  const auto& stack = _s->router.stack();
  return !stack.empty() && stack.back().match.pageKey == QLatin1String("page:ReportPage");
}

void ReportPageController::closePage() {
  // pop() takes whatever is on top of the stack, so without this check a late call could close a
  // different page.
  if (onTop()) _s->router.pop();
}

}  // namespace orlind::app
