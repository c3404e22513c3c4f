#include "design/bubble_parts.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QFont>
#include <QHash>
#include <QMetaProperty>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace orlind::app {

QSizeF BoxConstraints::constrain(QSizeF s) const {
  return {std::clamp(s.width(), minWidth, std::max(minWidth, maxWidth)),
          std::clamp(s.height(), minHeight, std::max(minHeight, maxHeight))};
}

MetaFlowResult metaFlowLayout(const BoxConstraints& c, QSizeF text, QSizeF meta,
                              std::optional<double> lastLineEnd, double gap) {
  const double e = lastLineEnd.value_or(text.width());
  const double needed = e + gap + meta.width();
  MetaFlowResult r;
  if (std::isnan(needed) || needed > c.maxWidth) {
    const double w = std::max(text.width(), meta.width());
    r.size = c.constrain({w, text.height() + meta.height()});
    r.metaOffset = {w - meta.width(), text.height()};
    r.wrapped = true;
    return r;
  }
  const double w = std::max(text.width(), needed);
  const double h = std::max(text.height(), meta.height());
  r.size = c.constrain({w, h});
  r.metaOffset = {w - meta.width(), h - meta.height()};
  return r;
}

QSizeF metaFlowDryLayout(const BoxConstraints& c, QSizeF text, QSizeF meta) {
  return c.constrain({std::max(text.width(), meta.width()), text.height() + meta.height()});
}

namespace {

// A read-only Text's property, read by its index in the Text's class, found once for the
// process: by name, each read walks a class of some hundred properties, and a row's layout reads
// a dozen of them each time it lays out. `text` is a Text (or made from one).
QVariant textProperty(const QQuickItem* text, const char* name) {
  static const QMetaObject* textClass = nullptr;
  static QHash<quintptr, int> indices;  // by the name's address: the names are this file's own
  if (!textClass) {
    for (const QMetaObject* m = text->metaObject(); m && !textClass; m = m->superClass()) {
      if (qstrcmp(m->className(), "QQuickText") == 0) textClass = m;
    }
    if (!textClass) return text->property(name);
  }
  const quintptr key = reinterpret_cast<quintptr>(name);
  auto it = indices.constFind(key);
  if (it == indices.cend()) it = indices.insert(key, textClass->indexOfProperty(name));
  return *it >= 0 ? textClass->property(*it).read(text) : text->property(name);
}

}  // namespace

MetaFlow::MetaFlow(QQuickItem* parent) : QQuickItem(parent) {}

void MetaFlow::setMaxWidth(qreal w) {
  if (w == _maxWidth) return;
  _maxWidth = w;
  emit maxWidthChanged();
  sizeAhead();
  polish();
}

void MetaFlow::watch(QQuickItem* child) {
  connect(child, &QQuickItem::implicitWidthChanged, this, [this] { polish(); });
  connect(child, &QQuickItem::implicitHeightChanged, this, [this] { polish(); });
  // The words of the first child, a Text made with the flow, may come before or after the
  // width (the flow's children are whole before it is).
  if (childItems().size() == 1 && !isComponentComplete() && isPlainText(child)) {
    const QMetaObject* kind = child->metaObject();
    const int changed = kind->indexOfSignal("textChanged(QString)");
    const int slot = metaObject()->indexOfMethod("sizeAhead()");
    if (changed >= 0 && slot >= 0) QMetaObject::connect(child, changed, this, slot);
  }
  polish();
}

namespace {

// No line of a text this many ems per character wide fits fewer characters: the narrowest
// letters and marks of a text face come to about a quarter of an em, its average to a half.
constexpr double kNarrowestEmsPerCharacter = 0.3;

}  // namespace

void MetaFlow::sizeAhead() {
  const auto children = childItems();
  if (children.isEmpty() || !std::isfinite(_maxWidth) || _maxWidth <= 0) return;
  QQuickItem* text = children.front();
  if (isComponentComplete() || !isPlainText(text) || text->width() == _maxWidth) return;
  // Words that never wrap keep to one line at any width.
  if (textProperty(text, "wrapMode").toInt() == 0) return;
  const QString words = textProperty(text, "text").toString();
  qsizetype longest = 0;
  for (qsizetype from = 0; from <= words.size();) {
    qsizetype end = words.indexOf(QLatin1Char('\n'), from);
    if (end < 0) end = words.size();
    longest = std::max(longest, end - from);
    from = end + 1;
  }
  const QFont font = textProperty(text, "font").value<QFont>();
  const double em = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4.0 / 3.0;
  const double room = _maxWidth - textProperty(text, "leftPadding").toDouble() - textProperty(text, "rightPadding").toDouble();
  if (em > 0 && double(longest) * em * kNarrowestEmsPerCharacter > room) text->setWidth(_maxWidth);
}

void MetaFlow::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemChildAddedChange) watch(data.item);
  if (change == ItemChildRemovedChange) polish();
  QQuickItem::itemChange(change, data);
}

QQuickItem* MetaFlow::paragraphIn(QQuickItem* item) {
  for (int looked = 0; item && looked < 6; ++looked) {
    const QMetaObject* mo = item->metaObject();
    if (mo->indexOfMethod("positionToRectangle(int)") >= 0 && mo->indexOfProperty("length") >= 0) {
      return item;
    }
    const auto children = item->childItems();
    if (children.size() != 1) return nullptr;
    item = children.front();
  }
  return nullptr;
}

bool MetaFlow::isPlainText(QQuickItem* text) {
  const QMetaObject* kind = text->metaObject();
  if (kind != _textKind) {
    _textKind = kind;
    _textIsPlain = text->inherits("QQuickText");
  }
  return _textIsPlain;
}

std::optional<double> MetaFlow::plainLineEnd(QQuickItem* text) {
  const QString all = textProperty(text, "text").toString();
  if (all.isEmpty()) return std::nullopt;
  const double left = textProperty(text, "leftPadding").toDouble();
  // Text that reads left to right, flush left, ends where the item measured it as it laid it
  // out: one line where its words do, several at the last line's advance (laying the paragraph
  // out again here shaped its words a second time, the costliest part of making a row).
  if (!all.back().isSpace() && !all.isRightToLeft() &&
      textProperty(text, "effectiveHorizontalAlignment").toInt() == Qt::AlignLeft) {
    if (textProperty(text, "lineCount").toInt() == 1) return left + textProperty(text, "contentWidth").toDouble();
    if (!textProperty(text, "truncated").toBool()) return left + textProperty(text, "advance").toSizeF().width();
  }
  // The item breaks its text at each new line and wraps the paragraphs alike: the last line is
  // the last paragraph's, laid out alone in the text's direction at the item's width.
  const QString last = all.mid(all.lastIndexOf(QLatin1Char('\n')) + 1);
  if (last.isEmpty()) return left;
  const double lineWidth = text->width() - left - textProperty(text, "rightPadding").toDouble();
  QTextOption option(Qt::Alignment(textProperty(text, "effectiveHorizontalAlignment").toInt()));
  option.setWrapMode(static_cast<QTextOption::WrapMode>(textProperty(text, "wrapMode").toInt()));
  option.setTextDirection(all.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  // As the item does for all but native rendering (its value 1).
  option.setUseDesignMetrics(textProperty(text, "renderType").toInt() != 1);
  QTextLayout layout(last, textProperty(text, "font").value<QFont>());
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line;
  for (QTextLine next = layout.createLine(); next.isValid(); next = layout.createLine()) {
    next.setLineWidth(std::max(0.0, lineWidth));
    line = next;
  }
  layout.endLayout();
  if (!line.isValid()) return std::nullopt;
  return left + line.cursorToX(static_cast<int>(last.size()));
}

std::optional<double> MetaFlow::lastLineEnd(QQuickItem* text) {
  if (isPlainText(text)) return plainLineEnd(text);
  // A text edit that is the text child itself was found once (see documentOf): no look-ups by
  // name at each layout.
  const bool direct = _document && text == _paragraph;
  QQuickItem* paragraph = direct ? text : paragraphIn(text);
  if (!paragraph) return std::nullopt;
  const int length = direct ? std::max(0, _document->characterCount() - 1) : paragraph->property("length").toInt();
  if (length <= 0) return std::nullopt;
  const QMetaObject* kind = paragraph->metaObject();
  if (kind != _probeKind) {
    _probeKind = kind;
    _probe = kind->method(kind->indexOfMethod("positionToRectangle(int)"));
  }
  // The caret after the last code unit sits at the right edge of its box.
  QRectF caret;
  if (!_probe.isValid() ||
      !_probe.invoke(paragraph, Qt::DirectConnection, Q_RETURN_ARG(QRectF, caret), Q_ARG(int, length))) {
    return std::nullopt;
  }
  return direct ? caret.left() : paragraph->mapToItem(text, caret.topLeft()).x();
}

QTextDocument* MetaFlow::documentOf(QQuickItem* text) {
  if (text != _paragraph) {
    _paragraph = text;
    _document = nullptr;
    if (text->metaObject()->indexOfProperty("textDocument") >= 0) {
      if (auto* quick = text->property("textDocument").value<QQuickTextDocument*>()) _document = quick->textDocument();
    }
  }
  return _document;
}

namespace {

// Whether a line of the paragraph broke at its width.
bool wraps(const QTextDocument& document) {
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
    if (const QTextLayout* layout = b.layout(); layout && layout->lineCount() > 1) return true;
  }
  return false;
}

}  // namespace

void MetaFlow::fitParagraph(QQuickItem* text, QTextDocument* document, double maxW) {
  // The paragraph's natural width is what it used where none of its lines broke. Asking a text
  // edit for its implicit width instead makes it lay itself out twice on every change from then
  // on (unbounded, then at its width), and a row of a long list changes its text at each reuse.
  auto natural = [text] {
    return text->property("contentWidth").toDouble() + text->property("leftPadding").toDouble() +
           text->property("rightPadding").toDouble();
  };
  if (wraps(*document) && text->width() < maxW) text->setWidth(maxW);
  text->setWidth(wraps(*document) ? maxW : std::min(natural(), maxW));
}

void MetaFlow::fitPlainText(QQuickItem* text, double maxW) {
  // Where no line broke at the full width, the widest line is its natural width. (A Text's
  // implicit width came out wider than its widest line for words with new lines, and reading it
  // lays the text out once more.) A text already laid out no wider than that with no paragraph
  // broken (a new text, laid out unbounded, that fits) is laid out at the full width only to
  // find what it knows: each layout shapes the words again, so it keeps the one it has.
  const QString words = textProperty(text, "text").toString();
  const int paragraphs = static_cast<int>(words.count(QLatin1Char('\n'))) + 1;
  if (text->width() > maxW || textProperty(text, "lineCount").toInt() > paragraphs) {
    if (text->width() != maxW) text->setWidth(maxW);
    if (textProperty(text, "lineCount").toInt() > paragraphs) return;
  }
  const double natural = std::ceil(textProperty(text, "contentWidth").toDouble()) + textProperty(text, "leftPadding").toDouble() +
                         textProperty(text, "rightPadding").toDouble();
  text->setWidth(std::min(natural, maxW));
}

double MetaFlow::plainTextHeight(QQuickItem* text) {
  // A Text that is neither elided nor cut to a count of lines is as tall as its laid-out lines;
  // reading its implicit height, not asked for before, would lay it out once more.
  if (textProperty(text, "elide").toInt() == Qt::ElideNone &&
      textProperty(text, "maximumLineCount").toInt() == std::numeric_limits<int>::max()) {
    return textProperty(text, "contentHeight").toDouble() + textProperty(text, "topPadding").toDouble() +
           textProperty(text, "bottomPadding").toDouble();
  }
  return text->implicitHeight();
}

void MetaFlow::componentComplete() {
  QQuickItem::componentComplete();
  updatePolish();
}

void MetaFlow::updatePolish() {
  const auto children = childItems();
  if (children.size() < 2) return;
  QQuickItem* text = children.front();
  QQuickItem* meta = children.back();
  const double maxW = _maxWidth > 0 ? _maxWidth : std::numeric_limits<double>::infinity();
  if (QTextDocument* document = std::isfinite(maxW) ? documentOf(text) : nullptr) {
    fitParagraph(text, document, maxW);
  } else if (std::isfinite(maxW) && isPlainText(text)) {
    fitPlainText(text, maxW);
  } else {
    text->setWidth(std::min<double>(text->implicitWidth(), maxW));
  }
  const double textHeight = isPlainText(text) ? plainTextHeight(text) : text->implicitHeight();
  if (textHeight > 0) text->setHeight(textHeight);
  meta->setWidth(std::min<double>(meta->implicitWidth(), maxW));
  meta->setHeight(meta->implicitHeight());
  BoxConstraints c;
  c.maxWidth = maxW;
  const MetaFlowResult r = metaFlowLayout(c, text->size(), meta->size(), lastLineEnd(text), gap());
  text->setPosition({0, 0});
  meta->setPosition(r.metaOffset);
  setImplicitSize(r.size.width(), r.size.height());
  if (_wrapped != r.wrapped) _wrapped = r.wrapped;
  emit laidOut();
}

}  // namespace orlind::app
