#include "l10n/l10n_scope.h"

#include <QQuickItem>
#include <QtGlobal>

#include "l10n/l10n_base.h"

namespace orlind::app {
namespace {

const QObject* above(const QObject* object) {
  if (const auto* item = qobject_cast<const QQuickItem*>(object); item && item->parentItem())
    return item->parentItem();
  return object->parent();
}

}  // namespace

L10nScope* L10nScope::install(QObject* root, std::shared_ptr<const L10nBase> catalogue) {
  Q_ASSERT(root);
  auto* scope = root->findChild<L10nScope*>(QString(), Qt::FindDirectChildrenOnly);
  if (!scope) scope = new L10nScope(root);
  scope->setCatalogue(std::move(catalogue));
  return scope;
}

L10nScope* L10nScope::find(const QObject* context) {
  for (const QObject* o = context; o; o = above(o))
    if (auto* scope = o->findChild<L10nScope*>(QString(), Qt::FindDirectChildrenOnly))
      if (scope->catalogue()) return scope;
  return nullptr;
}

void L10nScope::setCatalogue(std::shared_ptr<const L10nBase> catalogue) {
  if (catalogue == _catalogue) return;
  _catalogue = std::move(catalogue);
  emit catalogueChanged();
}

const L10nBase& l10nScopeCatalogue(const QObject* context) {
  const L10nScope* scope = L10nScope::find(context);
  if (!scope)
    qFatal("L10n::of called with a context outside every localisation scope (%s)",
           context ? context->metaObject()->className() : "null");
  return *scope->catalogue();
}

}  // namespace orlind::app
