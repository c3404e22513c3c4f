#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;
class QQuickItem;

namespace orlind::app {

// The design system's pure rules for QML (singleton `Design` of "Orlind.Design").
class DesignTools : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Design)
  QML_SINGLETON
 public:
  using QObject::QObject;

  Q_INVOKABLE QString avatarInitials(const QString& name) const;
  // [top, bottom] colours of the avatar gradient of a name ("?" when empty).
  Q_INVOKABLE QVariantList avatarGradient(const QString& name) const;
  // 1..12: the drawn background file of a name.
  Q_INVOKABLE int avatarBackgroundNumber(const QString& name) const;
  // The drawn background (with initials) or figure ("person", "group", "bot")
  // of an avatar; empty when the art is not in the resources, so nothing draws.
  Q_INVOKABLE QUrl avatarArtUrl(const QString& name, const QString& icon) const;
  Q_INVOKABLE qreal avatarCorners(qreal radius) const;
  Q_INVOKABLE qreal avatarOnlineDotSize(qreal radius) const;
  Q_INVOKABLE int avatarDecodeWidth(qreal radius, qreal devicePixelRatio) const;

  // {markup, plain}: the message as escaped rich text with its links and
  // mentions, and whether it is plain text without either.
  Q_INVOKABLE QVariantMap linkText(const QString& text, const QStringList& mentions,
                                   const QColor& linkColor) const;
  // What anchor `index` of `text` opens; empty when it is no link.
  Q_INVOKABLE QString linkTarget(const QString& text, const QStringList& mentions, int index) const;
  Q_INVOKABLE bool isOpenableUrl(const QString& url) const;
  // Hands the address to the platform when its scheme is allowed; false otherwise.
  Q_INVOKABLE bool openLink(const QString& url) const;

  Q_INVOKABLE QString segmentTwoLines(const QString& text) const;
  Q_INVOKABLE qreal wholeWordsScale(const QString& text, const QFont& font, qreal maxWidth,
                                    qreal scale) const;
  Q_INVOKABLE bool crowdedText(qreal textScale, qreal windowWidth) const;
  // The licence entries whose text loads: [{packages: [...], text}], for the licence page.
  Q_INVOKABLE QVariantList licenses() const;
  // `color` with its alpha set to round(alpha x 255).
  Q_INVOKABLE QColor alpha(const QColor& color, qreal alpha) const;
  // `text` as a plain text item is to draw it: its keycaps as the emoji font's own code points
  // (keycap_text.h), so that each comes whole from the emoji font.
  Q_INVOKABLE QString drawnText(const QString& text) const;
  // `font` with a family in front that shapes the script of `text` when its own cannot
  // (script_font.h): for a name written in its own script.
  Q_INVOKABLE QFont scriptFont(const QFont& font, const QString& text) const;
  // Whether the emoji has drawn art (as a big emoji first when `big`).
  Q_INVOKABLE bool artEmojiHas(const QString& emoji, bool big = false) const;
  // Plays a reaction burst (`burst`, a component of one) in the top layer of `context`'s
  // window, at the global point `at`; it removes itself when it has run. Nothing when
  // `motion` is false or there is no window above the context.
  Q_INVOKABLE bool showReactionBurst(QQuickItem* context, const QPointF& at, const QString& emoji,
                                     bool motion, QQmlComponent* burst) const;
  // The product's name, the same in every language.
  Q_PROPERTY(QString productName READ productName CONSTANT)
  QString productName() const { return QStringLiteral("Orlind"); }
};

}  // namespace orlind::app
