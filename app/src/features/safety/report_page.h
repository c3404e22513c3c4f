#pragma once

// The report page: a reason first, then what will leave the device (the
// preview, asked once per page, at the first pick), a comment, the switch
// that also blocks the reported user, and the send. Back from the consent
// view returns to the reasons; while sending the page may close and the send
// goes on: its block change still reaches the watchers, its outcome shows no
// snack bar.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "data/safety/safety_repository.h"

namespace orlind::app {

class SafetyScreenServices;
class IsBlockedWatch;
class L10n;

// The subtitle of one preview row: sender, sent time and the attachment note.
QString reportItemSubtitle(const L10n& l10n, const ReportPreviewItem& item,
                           const std::optional<QString>& pageName);
// The title: the text, or the attachment note for a bare attachment.
QString reportItemTitle(const L10n& l10n, const ReportPreviewItem& item);

struct ReportReasonLine {
  QString name;
  QString label;
  bool child = false;  // the child-safety reason, shown apart
};

// A message of the preview: its id, icon name, title and subtitle.
struct ReportPreviewLine {
  QString id;
  QString icon;
  QString title;
  QString subtitle;
};

class ReportPageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  // The reasons in the list's order: roles name, label, child.
  Q_PROPERTY(orlind::app::RecordListModel* reasons READ reasons CONSTANT)
  // The picked reason's name; "" while the reason list shows.
  Q_PROPERTY(QString reason READ reason NOTIFY reasonChanged)
  Q_PROPERTY(QString reasonLabel READ reasonLabel NOTIFY reasonLabelChanged)
  // "loading" or "done".
  Q_PROPERTY(QString previewState READ previewState NOTIFY previewStateChanged)
  // The messages that will go: roles id, icon, title, subtitle.
  Q_PROPERTY(orlind::app::RecordListModel* previewItems READ previewItems CONSTANT)
  Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY commentChanged)
  Q_PROPERTY(bool block READ block WRITE setBlock NOTIFY blockChanged)
  Q_PROPERTY(bool canBlock READ canBlock NOTIFY canBlockChanged)
  Q_PROPERTY(QString blockLabel READ blockLabel NOTIFY blockLabelChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)

 public:
  static constexpr int kCommentMax = 1000;

  explicit ReportPageController(QObject* parent = nullptr);
  ~ReportPageController() override;
  void classBegin() override {}
  void componentComplete() override;

  QVariantMap args() const { return _args; }
  void setArgs(const QVariantMap& args);
  QString title() const;
  RecordList<ReportReasonLine>* reasons() { return &_reasons; }
  QString reason() const;
  QString reasonLabel() const;
  QString previewState() const {
    return _previewDone ? QStringLiteral("done") : QStringLiteral("loading");
  }
  RecordList<ReportPreviewLine>* previewItems() { return &_previewLines; }
  QString comment() const { return _comment; }
  void setComment(const QString& text);
  bool block() const { return _block; }
  void setBlock(bool on);
  bool canBlock() const;
  QString blockLabel() const;
  bool sending() const { return _sending; }

  Q_INVOKABLE void pick(const QString& reasonName);
  Q_INVOKABLE void changeReason();
  Q_INVOKABLE void send();
  // The app bar's back: the reasons again from the consent view, else the page closes.
  Q_INVOKABLE void back();

  const ReportRequest& request() const { return _request; }

 signals:
  void argsChanged();
  void titleChanged();
  void reasonChanged();
  void reasonLabelChanged();
  void previewStateChanged();
  void commentChanged();
  void blockChanged();
  void canBlockChanged();
  void blockLabelChanged();
  void sendingChanged();

 private:
  // Shows the reasons and the preview as they are now and signals what else changed.
  void update();
  bool backHere();
  bool onTop() const;
  void followTarget();
  void closePage();
  QPointer<SafetyScreenServices> _s;
  QVariantMap _args;
  ReportRequest _request;
  std::optional<QString> _name;
  std::optional<ReportReason> _reason;
  QString _comment;
  bool _block = false;
  bool _sending = false;
  bool _previewStarted = false;
  bool _previewDone = false;
  QList<ReportPreviewItem> _preview;
  std::unique_ptr<IsBlockedWatch> _targetBlocked;
  QString _targetId;
  int _backHandler = 0;
  RecordList<ReportReasonLine> _reasons{{{"name", &ReportReasonLine::name},
                                         {"label", &ReportReasonLine::label},
                                         {"child", &ReportReasonLine::child}},
                                        this};
  RecordList<ReportPreviewLine> _previewLines{{{"id", &ReportPreviewLine::id},
                                               {"icon", &ReportPreviewLine::icon},
                                               {"title", &ReportPreviewLine::title},
                                               {"subtitle", &ReportPreviewLine::subtitle}},
                                              this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
