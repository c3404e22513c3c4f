#include "l10n/l10n_qml.h"

#include <QDebug>

#include "l10n/l10n_base.h"

namespace orlind::app {

L10nQml::L10nQml(QObject* parent) : QQmlPropertyMap(this, parent) {}

void L10nQml::setCatalogue(std::shared_ptr<const L10nBase> catalogue) {
  _catalogue = std::move(catalogue);
  if (_catalogue) {
    for (int key = 0; key < L10nBase::keyCount(); ++key) {
      if (!L10nBase::argumentNames(key).isEmpty()) continue;
      const QString name = L10nBase::keyName(key);
      insert(name, *_catalogue->message(name, {}));
    }
  }
  emit catalogueChanged();
}

QString L10nQml::localeName() const {
  return _catalogue ? _catalogue->localeName() : QString();
}

QString L10nQml::format(const QString& key, const QVariantList& args) const {
  // An empty key is how a view says "no text here" (a row without a size, a notice
  // without a line); only a key that names nothing the catalogue has is a fault.
  if (!_catalogue || key.isEmpty()) return {};
  auto text = _catalogue->message(key, args);
  if (!text) {
    qWarning().noquote() << "l10n:" << text.error().message;
    return {};
  }
  return *text;
}

QVariant L10nQml::updateValue(const QString& key, const QVariant&) {
  return value(key);
}

}  // namespace orlind::app
