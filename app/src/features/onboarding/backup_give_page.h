#pragma once

// The give page: hands this computer's backup key to a new phone of the account. It shows
// the QR code of a short-lived hand-off session and waits until the new phone took the
// key. The source is "own" (the signed-in account's key, from the settings) or "kept" (the
// key kept here for an account signed out earlier, from the register screen).
//
// Every run has a number; only the current run may change the stage, and a run that
// finds itself outdated (the page closed or restarted) cancels what it just opened.


#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "data/backup/backup_controller.h"

namespace orlind::app {

class ProviderScope;

class BackupGivePageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  // "kept" or "own"; set before the page completes.
  Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
  // "starting", "showing", "done", "failed", "nothing".
  Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
  Q_PROPERTY(QString qrText READ qrText NOTIFY stageChanged)
 public:
  static constexpr int stepWaitMs = 25'000;

  explicit BackupGivePageController(QObject* parent = nullptr);
  BackupGivePageController(ProviderScope& scope, const QString& source, QObject* parent = nullptr);
  ~BackupGivePageController() override;
  void classBegin() override {}
  void componentComplete() override;

  QString source() const { return _own ? QStringLiteral("own") : QStringLiteral("kept"); }
  void setSource(const QString& source);
  QString stage() const { return _stage; }
  QString qrText() const;

  // A new session and a new code.
  Q_INVOKABLE void start();

 signals:
  void sourceChanged();
  void stageChanged();

 private:
  void attach(ProviderScope& scope);
  void chooseKey(BackupReply<std::optional<QByteArray>> done);
  void wait(int run);
  void closeSession();
  void setStage(const QString& stage);
  bool current(int run) const { return run == _run; }

  ProviderScope* _scope = nullptr;
  bool _own = false;
  int _run = 0;
  QString _stage = QStringLiteral("starting");
  std::shared_ptr<BackupGiveSession> _session;
};

// Whether this computer keeps a key it could give a new phone (the register screen's
// "Give chats to a new phone").
class BackupGiveOffer : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
 public:
  explicit BackupGiveOffer(QObject* parent = nullptr) : QObject(parent) {}
  void classBegin() override {}
  void componentComplete() override;
  bool available() const;

 signals:
  void availableChanged();

 private:
  KeptKeyToGive* _kept = nullptr;
};

}  // namespace orlind::app
