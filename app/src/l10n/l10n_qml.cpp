#include "l10n/l10n_qml.h"

#include <QDebug>
#include <QPointer>
#include <QQmlEngine>

#include "l10n/l10n_base.h"

namespace orlind::app {

namespace {

// The catalogue exposed to an engine, kept on a child of the engine found by its type.
class TextsAnchor : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  QPointer<L10nQml> texts;
  bool taken = false;
};

TextsAnchor& anchorOf(QQmlEngine& engine) {
  if (auto* a = engine.findChild<TextsAnchor*>(QString(), Qt::FindDirectChildrenOnly)) return *a;
  return *new TextsAnchor(&engine);
}

}  // namespace

L10nQml::L10nQml(QObject* parent) : QQmlPropertyMap(this, parent) {}

void L10nQml::exposeTo(QQmlEngine& engine, L10nQml* texts) {
  TextsAnchor& anchor = anchorOf(engine);
  if (anchor.taken && anchor.texts != texts) {
    qWarning("l10n: a catalogue exposed to an engine whose QML already has one");
  }
  anchor.texts = texts;
}

L10nQml* L10nQml::create(QQmlEngine* engine, QJSEngine*) {
  TextsAnchor& anchor = anchorOf(*engine);
  anchor.taken = true;
  if (!anchor.texts) anchor.texts = new L10nQml(&anchor);
  QJSEngine::setObjectOwnership(anchor.texts, QJSEngine::CppOwnership);
  return anchor.texts;
}

void L10nQml::setCatalogue(std::shared_ptr<const L10nBase> catalogue) {
  _catalogue = std::move(catalogue);
  if (_catalogue) {
    // All texts in one insert: the map builds its meta-object once for the lot, where an
    // insert per key would build it again for every new key. Every catalogue has the same
    // keys, so the map is then frozen: a read of a name that is no plain text (a key with
    // arguments, an empty or unknown key) would otherwise add that name and build the
    // meta-object again, on every first read of each name in every view.
    QVariantHash texts;
    texts.reserve(L10nBase::keyCount());
    for (int key = 0; key < L10nBase::keyCount(); ++key) {
      if (!L10nBase::argumentNames(key).isEmpty()) continue;
      const QString name = L10nBase::keyName(key);
      texts.insert(name, *_catalogue->message(name, {}));
    }
    insert(texts);
    freeze();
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

#include "l10n_qml.moc"
