#pragma once

// The call self-test screen's state: a run asks for the relay credentials, then runs the
// loopback over UDP and then over TCP, and keeps each result as a row for the screen.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "calls/ui/call_loopback.h"
#include "shell/record_list.h"
#include "shell/state/provider.h"

namespace orlind::app::calls {

class CallServices;
class CallAudioRouter;

// The catalogue keys of a result row's detail line, in order; the quality summary and the
// failure's detail come as texts after them (see `callTestDetailExtras`).
QStringList callTestDetailKeys(const CallLoopbackResult& r);
QStringList callTestDetailExtras(const CallLoopbackResult& r);

// One run's row: key ("call-test-udp" / "call-test-tcp"), connected, titleKey, and the
// detail line's keys and extras.
struct CallTestRow {
  QString key;
  bool connected = false;
  QString titleKey;
  QStringList keys, extras;
};

class CallTestModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)
  Q_PROPERTY(bool callBusy READ callBusy NOTIFY callBusyChanged)
  Q_PROPERTY(orlind::app::RecordListModel* results READ resultsModel CONSTANT)
 public:
  using Loopback = std::function<void(const QList<IceServer>&, bool tcp, std::function<void(CallLoopbackResult)>)>;
  CallTestModel(CallServices& services, Loopback loopback, QObject* parent = nullptr);

  bool running() const { return _running; }
  QString errorKey() const { return _errorKey; }
  bool callBusy() const;
  const std::vector<CallTestRow>& results() const { return _results.rows(); }
  RecordListModel* resultsModel() { return &_results; }

  Q_INVOKABLE void run();
  // The screen closed: a run under way stops after its present step and keeps nothing.
  Q_INVOKABLE void close();

 signals:
  void runningChanged();
  void errorKeyChanged();
  void callBusyChanged();

 private:
  void step(const QList<IceServer>& servers, bool tcp, quint64 generation);
  void releaseAudio();
  void setRunning(bool running);
  void setErrorKey(const QString& key);
  void watchCall();

  CallServices& _services;
  Loopback _loopback;
  bool _running = false;
  QString _errorKey;
  bool _callBusy = false;
  RecordList<CallTestRow> _results;
  quint64 _generation = 0;
  // The audio router this test started, released once the runs are over or the screen closed.
  std::shared_ptr<CallAudioRouter> _audio;
  QMetaObject::Connection _callWatch;
};

extern const Provider<CallTestModel> callTestProvider;

}  // namespace orlind::app::calls
