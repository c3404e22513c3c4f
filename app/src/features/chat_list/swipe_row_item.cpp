/*
 * Presents a swipeable chat row to assistive technology. The first row constructed installs a
 * factory through which Qt obtains a SwipeRowAccessible for a SwipeRowItem. That element keeps no
 * state of its own: it asks the row for its closed flag, body and action labels at each call, so
 * its answers follow the row. Closed, it speaks for the body's element and has no children;
 * otherwise the shown parts become children and its own actions disappear. setClosed announces
 * that switch.
 */
#include "features/chat_list/swipe_row_item.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>

namespace orlind::app {

namespace {

// The elements among the shown descendants of `item`, in order; an element stands for its
// own descendants.
void shownElements(QQuickItem* item, QList<QAccessibleInterface*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (!child->isVisible()) continue;
    if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(child)) {
      out << element;
    } else {
      // An item without an element, such as a plain layout, is looked through: for a layout
      // holding two buttons, both buttons are listed in its place.
      shownElements(child, out);
    }
  }
}

// The names said by `element`'s shown parts, below it, in order.
void partNames(QAccessibleInterface* element, QStringList& out) {
  for (int i = 0; i < element->childCount(); ++i) {
    QAccessibleInterface* part = element->child(i);
    if (!part || part->state().invisible) continue;
    const QString name = part->text(QAccessible::Name);
    if (!name.isEmpty()) out << name;
    // Runs for a part without a name too, so names deeper down are not lost behind an unnamed
    // container.
    partNames(part, out);
  }
}

class SwipeRowAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit SwipeRowAccessible(SwipeRowItem* row) : QAccessibleObject(row) {}

  // The constructor accepts nothing but a SwipeRowItem, which is what makes the static cast valid.
  SwipeRowItem* row() const { return static_cast<SwipeRowItem*>(object()); }

  // The chat row's element.
  QAccessibleInterface* body() const {
    // The row holds its body in a QPointer, so this is null before a body is set and again once
    // that item is destroyed. Callers need a fallback.
    if (!row()->body()) return nullptr;
    QList<QAccessibleInterface*> found;
    shownElements(row()->body(), found);
    return found.isEmpty() ? nullptr : found.first();
  }
  // Built afresh on each call, so child, childCount and indexOfChild agree as long as the row does
  // not change between calls.
  QList<QAccessibleInterface*> children() const {
    QList<QAccessibleInterface*> out;
    if (!row()->closed()) shownElements(row(), out);
    return out;
  }

  QWindow* window() const override { return row()->window(); }
  QAccessibleInterface* parent() const override {
    QQuickWindow* w = row()->window();
    QQuickItem* top = w ? w->contentItem() : nullptr;
    // Ancestors without an element are skipped. At the window's content item the walk ends and the
    // window's own element is the parent.
    for (QQuickItem* p = row()->parentItem(); p && p != top; p = p->parentItem()) {
      if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(p)) return element;
    }
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  }
  // value() gives null for an index out of range, which on a closed row is every index.
  QAccessibleInterface* child(int index) const override { return children().value(index); }
  int childCount() const override { return int(children().size()); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return int(children().indexOf(const_cast<QAccessibleInterface*>(child)));
  }
  QString text(QAccessible::Text t) const override {
    QAccessibleInterface* b = body();
    if (!b) return {};
    if (t != QAccessible::Description || !row()->closed()) return b->text(t);
    // Closed, the parts of the chat row are said with it rather than on their own.
    QStringList said;
    if (const QString d = b->text(QAccessible::Description); !d.isEmpty()) said << d;
    // With a body description "Muted" and parts named "Anna" and "12:30", the result is "Muted,
    // Anna, 12:30".
    partNames(b, said);
    return said.join(QStringLiteral(", "));
  }
  QAccessible::Role role() const override {
    QAccessibleInterface* b = body();
    return b ? b->role() : QAccessible::ListItem;
  }
  QAccessible::State state() const override {
    QAccessibleInterface* b = body();
    QAccessible::State s = b ? b->state() : QAccessible::State();
    // Visibility comes from the row itself, replacing whatever the body's element reported.
    s.invisible = !row()->isVisible();
    return s;
  }
  QRect rect() const override {
    const QPointF at = row()->mapToGlobal(QPointF(0, 0));
    // Rounds outward to whole pixels: a left edge at 10.4 with width 20 becomes 10 to 31.
    return QRectF(at, QSizeF(row()->width(), row()->height())).toAlignedRect();
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast picks the action base before the pointer turns into void*; with two base classes, a
    // plain `this` would point at the wrong one.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
  }

  // Closed, the chat row's own actions and the swipe's; open, the buttons are the actions.
  QStringList actionNames() const override {
    if (!row()->closed()) return {};
    QStringList names;
    if (QAccessibleInterface* b = body(); b && b->actionInterface()) names = b->actionInterface()->actionNames();
    return names + row()->actionLabels();
  }
  QString localizedActionName(const QString& name) const override {
    // The swipe's labels serve as both name and shown text, so they are returned as they are.
    if (row()->actionLabels().contains(name)) return name;
    QAccessibleInterface* b = body();
    return b && b->actionInterface() ? b->actionInterface()->localizedActionName(name)
                                     : QAccessibleActionInterface::localizedActionName(name);
  }
  void doAction(const QString& name) override {
    if (!row()->closed()) return;
    // Labels are tried before the body's actions, so a swipe action wins when both share a name.
    // The index sent is the position in actionLabels, and of equal labels the first counts.
    if (const auto at = row()->actionLabels().indexOf(name); at >= 0) {
      emit row()->actionAsked(int(at));
    } else if (QAccessibleInterface* b = body(); b && b->actionInterface()) {
      b->actionInterface()->doAction(name);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* swipeRowFactory(const QString&, QObject* object) {
  if (auto* row = qobject_cast<SwipeRowItem*>(object)) return new SwipeRowAccessible(row);
  // Null for other objects lets Qt go on to its other factories.
  return nullptr;
}

// The row's element changed its parts: open rows show buttons, closed rows none.
void partsChanged(QObject* row) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(row, QAccessible::ObjectReorder);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

SwipeRowItem::SwipeRowItem(QQuickItem* parent) : QQuickItem(parent) {
  // A static local is initialised once, so the factory is installed a single time however many
  // rows are made.
  static const bool installed = [] {
    QAccessible::installFactory(&swipeRowFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void SwipeRowItem::componentComplete() {
  QQuickItem::componentComplete();
  // Only an item with the attached accessibility object is listed by its parent element.
  if (QQmlContext* context = qmlContext(this))
    QQmlProperty(this, QStringLiteral("Accessible.role"), context).write(int(QAccessible::ListItem));
}

void SwipeRowItem::setClosed(bool closed) {
  if (_closed == closed) return;
  _closed = closed;
  emit closedChanged();
  // Comes after _closed has changed, because a client answering the event by asking for children
  // must get those of the new state.
  partsChanged(this);
}

void SwipeRowItem::setBody(QQuickItem* body) {
  if (_body == body) return;
  _body = body;
  emit bodyChanged();
}

void SwipeRowItem::setActionLabels(const QStringList& labels) {
  if (_labels == labels) return;
  _labels = labels;
  emit actionLabelsChanged();
}

}  // namespace orlind::app
