// The catalogue for QML: every plain text is a property named by its key
// (l10n.callCalling), and format() gives a message with arguments
// (l10n.format("callRemoteVideo", [name])). The property texts follow setCatalogue() through
// their bindings; texts from format() are refreshed by the engine's retranslate(), which the
// owner calls after changing the catalogue.
#pragma once

#include <QQmlPropertyMap>
#include <memory>

namespace orlind::app {

class L10nBase;

class L10nQml : public QQmlPropertyMap {
  Q_OBJECT
  Q_PROPERTY(QString localeName READ localeName NOTIFY catalogueChanged)

 public:
  explicit L10nQml(QObject* parent = nullptr);

  void setCatalogue(std::shared_ptr<const L10nBase> catalogue);
  const std::shared_ptr<const L10nBase>& catalogue() const { return _catalogue; }
  QString localeName() const;

  // The message of key with its arguments in the key's order; an unknown key or wrong
  // arguments give an empty text and a warning.
  Q_INVOKABLE QString format(const QString& key, const QVariantList& args = {}) const;

 signals:
  void catalogueChanged();

 protected:
  // The texts are read-only from QML.
  QVariant updateValue(const QString& key, const QVariant& input) override;

 private:
  std::shared_ptr<const L10nBase> _catalogue;
};

}  // namespace orlind::app
