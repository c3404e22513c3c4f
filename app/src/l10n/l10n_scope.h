// The localisation scope: the root view hangs one on its root object, and everything below it
// reads its catalogue through L10n::of(). Changing the interface language replaces the scope's
// catalogue.
#pragma once

#include <QObject>
#include <memory>

namespace orlind::app {

class L10nBase;

class L10nScope : public QObject {
  Q_OBJECT

 public:
  // The scope of root (made on first use) holding catalogue.
  static L10nScope* install(QObject* root, std::shared_ptr<const L10nBase> catalogue);

  // The nearest scope at or above context (visual parents first, then object parents), or
  // nullptr.
  static L10nScope* find(const QObject* context);

  const std::shared_ptr<const L10nBase>& catalogue() const { return _catalogue; }
  void setCatalogue(std::shared_ptr<const L10nBase> catalogue);

 signals:
  void catalogueChanged();

 private:
  explicit L10nScope(QObject* parent) : QObject(parent) {}

  std::shared_ptr<const L10nBase> _catalogue;
};

// The catalogue of the nearest scope above context. There is always one inside the root
// view; a call from outside it is a programming error and stops the program.
const L10nBase& l10nScopeCatalogue(const QObject* context);

}  // namespace orlind::app
