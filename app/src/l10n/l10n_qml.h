// The catalogue for QML, the singleton L10n of Orlind.App: every plain text is a property
// named by its key (L10n.callCalling), and format() gives a message with arguments. Bindings
// follow setCatalogue(): a property text through its own change, a format() call when it is
// reached through the "live" property, whose change signal is the catalogue's
// (L10n.live.format("callRemoteVideo", [name])).
#pragma once

#include <QQmlPropertyMap>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace orlind::app {

class L10nBase;

class L10nQml : public QQmlPropertyMap {
  Q_OBJECT
  Q_PROPERTY(QString localeName READ localeName NOTIFY catalogueChanged)
  Q_PROPERTY(orlind::app::L10nQml* live READ live NOTIFY catalogueChanged)

 public:
  explicit L10nQml(QObject* parent = nullptr);

  // Makes `texts` the L10n of `engine`'s QML; before its QML first reads L10n, which
  // keeps the catalogue it found then. `texts` stays the caller's.
  static void exposeTo(QQmlEngine& engine, L10nQml* texts);
  // The engine's L10n: the exposed catalogue, or an empty one when none was.
  static L10nQml* create(QQmlEngine* engine, QJSEngine*);

  void setCatalogue(std::shared_ptr<const L10nBase> catalogue);
  const std::shared_ptr<const L10nBase>& catalogue() const { return _catalogue; }
  QString localeName() const;
  // This object, under a property that changes with the catalogue, so that a binding that
  // calls format() through it is evaluated again.
  L10nQml* live() { return this; }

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
