#pragma once

#include <QMetaMethod>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <limits>
#include <optional>

class QTextDocument;

namespace orlind::app {

struct BoxConstraints {
  double minWidth = 0;
  double maxWidth = std::numeric_limits<double>::infinity();
  double minHeight = 0;
  double maxHeight = std::numeric_limits<double>::infinity();
  QSizeF constrain(QSizeF s) const;
};

struct MetaFlowResult {
  QSizeF size;
  QPointF metaOffset;
  bool wrapped = false;
};

// Where the meta line (time, ticks) of a text bubble goes: after the end of
// the text's last line when it fits there, else on a line of its own, always
// flush right at the bottom. `lastLineEnd` is the right edge of the last line
// (none: the text's width is used).
MetaFlowResult metaFlowLayout(const BoxConstraints& c, QSizeF text, QSizeF meta,
                              std::optional<double> lastLineEnd, double gap = 8);
// Size without placing: always the wrapped case.
QSizeF metaFlowDryLayout(const BoxConstraints& c, QSizeF text, QSizeF meta);

// The text-and-meta view: its first child is the text (a read-only Text, or an editable
// paragraph or up to five single-child wrappers of one), its second the meta line.
// `maxWidth` is the width it may take.
class MetaFlow : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal maxWidth READ maxWidth WRITE setMaxWidth NOTIFY maxWidthChanged)
  Q_PROPERTY(qreal gap READ gap CONSTANT)
  Q_PROPERTY(bool wrapped READ wrapped NOTIFY laidOut)

 public:
  explicit MetaFlow(QQuickItem* parent = nullptr);

  qreal maxWidth() const { return _maxWidth; }
  void setMaxWidth(qreal w);
  qreal gap() const { return 8; }
  bool wrapped() const { return _wrapped; }

  // The paragraph inside `item`, looking at no more than six items.
  static QQuickItem* paragraphIn(QQuickItem* item);

 signals:
  void maxWidthChanged();
  void laidOut();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  // Laid out at once, not at the next polish: a list that makes the bubble reads its height
  // right after, and takes a bubble without one for a line of nothing (it would make rows
  // far past the view to fill it).
  void componentComplete() override;
  void updatePolish() override;

 private:
  void watch(QQuickItem* child);
  // A new read-only Text whose words surely break at the flow's width is given that width
  // before it lays itself out: it would otherwise lay them out on one unbounded line first and
  // again at the width, shaping them twice.
  Q_SLOT void sizeAhead();
  std::optional<double> lastLineEnd(QQuickItem* text);
  // Where the caret after a Text item's last character stands, found by laying out its last
  // paragraph as the item lays it out (a Text has no caret to ask).
  static std::optional<double> plainLineEnd(QQuickItem* text);
  bool isPlainText(QQuickItem* text);
  // The document of the text child when it is a text edit itself (no wrapper), else null.
  QTextDocument* documentOf(QQuickItem* text);
  // Gives such a paragraph its natural width, or `maxW` where it breaks lines, without ever
  // reading its implicit width.
  void fitParagraph(QQuickItem* text, QTextDocument* document, double maxW);
  // The same for a read-only Text.
  void fitPlainText(QQuickItem* text, double maxW);
  // The height of a read-only Text's laid-out words, read without laying them out again.
  static double plainTextHeight(QQuickItem* text);

  qreal _maxWidth = std::numeric_limits<qreal>::infinity();
  bool _wrapped = false;
  QPointer<QQuickItem> _paragraph;
  QPointer<QTextDocument> _document;
  const QMetaObject* _probeKind = nullptr;
  const QMetaObject* _textKind = nullptr;
  bool _textIsPlain = false;
  QMetaMethod _probe;
};

}  // namespace orlind::app
