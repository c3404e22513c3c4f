#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orlind::app {

// The root of a chat row with swipe gestures, as assistive technology sees it. Closed, the
// row and what lies behind it are one element: the chat row's role and name, the texts of
// its parts in the description, and the swipe's actions as actions of the element, since a
// person using a screen reader cannot swipe. Open (or moving), the buttons that show are
// elements of their own, beside the chat row.
class SwipeRowItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // Whether the row rests closed.
  Q_PROPERTY(bool closed READ closed WRITE setClosed NOTIFY closedChanged)
  // The item that holds the chat row.
  Q_PROPERTY(QQuickItem* body READ body WRITE setBody NOTIFY bodyChanged)
  // The labels of the swipe's actions, offered on the closed row; a pick is `actionAsked`.
  Q_PROPERTY(QStringList actionLabels READ actionLabels WRITE setActionLabels NOTIFY actionLabelsChanged)
 public:
  explicit SwipeRowItem(QQuickItem* parent = nullptr);

  bool closed() const { return _closed; }
  void setClosed(bool closed);
  QQuickItem* body() const { return _body; }
  void setBody(QQuickItem* body);
  QStringList actionLabels() const { return _labels; }
  void setActionLabels(const QStringList& labels);

 signals:
  void closedChanged();
  void bodyChanged();
  void actionLabelsChanged();
  void actionAsked(int index);

 protected:
  void componentComplete() override;

 private:
  bool _closed = true;
  QPointer<QQuickItem> _body;
  QStringList _labels;
};

}  // namespace orlind::app
