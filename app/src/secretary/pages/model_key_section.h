#pragma once

// The model part of the secretary settings: which model the secretary uses (the
// person's own key, the service's relay, or none), a field to paste a key with a live
// hint of what it looks like, the check with the provider the key's shape names, and
// removing the stored key. Texts are given as catalogue keys with their arguments;
// the view formats them. The pasted key is never shown: the field hides it, the
// status shows only the masked key, and the field is emptied once the key is stored.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "model_clients/model_keys.h"

namespace orlind::app {

class OrlindModelAvailability;
class SecretaryModelNotifier;

// The country of a locale name ("de_CH" → "CH"), retired codes replaced by their
// successors ("BU" → "MM", "DD" → "DE", "FX" → "FR", "TP" → "TL", "YD" → "YE", "ZR" → "CD");
// none when the name carries no country.
std::optional<QString> keyRegionOf(const QString& localeName);

// A catalogue text by its key and arguments.
struct KeyedText {
  QString key;
  QVariantList args;
  bool operator==(const KeyedText&) const = default;
};

// The hint under the key field for `text`, none when it has none.
std::optional<KeyedText> keyGuessLine(const QString& text);
// The result line of a check.
KeyedText keyCheckMessage(const KeyProbe& probe);

class ModelKeySectionModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
  Q_PROPERTY(bool hasOwn READ hasOwn NOTIFY changed)
  Q_PROPERTY(bool good READ good NOTIFY changed)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
  Q_PROPERTY(QVariantList statusArgs READ statusArgs NOTIFY changed)
  // The guess line when there is one, else the privacy text.
  Q_PROPERTY(QString lineKey READ lineKey NOTIFY changed)
  Q_PROPERTY(QVariantList lineArgs READ lineArgs NOTIFY changed)
  // Empty while there is no message.
  Q_PROPERTY(QString messageKey READ messageKey NOTIFY changed)
  Q_PROPERTY(QVariantList messageArgs READ messageArgs NOTIFY changed)
  Q_PROPERTY(bool error READ error NOTIFY changed)
  // When the key's shape fits several providers: their ids and labels, to pick one.
  Q_PROPERTY(QStringList choices READ choices NOTIFY changed)
  Q_PROPERTY(QStringList choiceLabels READ choiceLabels NOTIFY changed)
  // The locale whose country orders the providers of a check.
  Q_PROPERTY(QString localeName READ localeName WRITE setLocaleName NOTIFY localeNameChanged)

 public:
  explicit ModelKeySectionModel(QObject* parent = nullptr);
  ModelKeySectionModel(SecretaryModelNotifier& model, OrlindModelAvailability* relay,
                       QObject* parent = nullptr);
  ~ModelKeySectionModel() override;

  void classBegin() override {}
  void componentComplete() override;

  QString text() const { return _text; }
  void setText(const QString& text);
  bool busy() const { return _busy; }
  bool canCheck() const { return !_busy && !_text.trimmed().isEmpty(); }
  bool hasOwn() const;
  bool good() const;
  QString statusKey() const { return status().key; }
  QVariantList statusArgs() const { return status().args; }
  KeyedText status() const;
  QString lineKey() const { return line().key; }
  QVariantList lineArgs() const { return line().args; }
  KeyedText line() const;
  QString messageKey() const { return _message ? _message->key : QString(); }
  QVariantList messageArgs() const { return _message ? _message->args : QVariantList(); }
  bool error() const { return _error; }
  QStringList choices() const { return _choices; }
  QStringList choiceLabels() const;
  QString localeName() const { return _localeName; }
  void setLocaleName(const QString& name);

  // Checks the field's text (Enter or the button); `chosen` names one of the choices.
  Q_INVOKABLE void check(const QString& chosen = {});
  // Deletes the stored key at once.
  Q_INVOKABLE void remove();

  // Tests point the checks at other rows and transports.
  void setRows(ProviderRows rows) { _rows = std::move(rows); }
  void setTransportFactory(std::function<std::shared_ptr<ModelTransport>()> make) {
    _makeTransport = std::move(make);
  }

 signals:
  void textChanged();
  void changed();
  void localeNameChanged();

 private:
  void attach(SecretaryModelNotifier& model, OrlindModelAvailability* relay);
  void finish(const KeyProbe& probe, bool stored);

  QPointer<SecretaryModelNotifier> _model;
  QPointer<OrlindModelAvailability> _relay;
  QString _text;
  bool _busy = false;
  std::optional<KeyedText> _message;
  bool _error = false;
  QStringList _choices;
  QString _localeName;
  ProviderRows _rows = tableRows();
  std::function<std::shared_ptr<ModelTransport>()> _makeTransport;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app
