#include "design/design_tools.h"

#include <QDesktopServices>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include "design/art_emoji.h"
#include "design/avatar.h"
#include "design/keycap_text.h"
#include "design/link_text.h"
#include "design/orlind_colors.h"
#include "design/script_font.h"
#include "design/small_controls.h"
#include "design/theme_builder.h"

namespace orlind::app {

QString DesignTools::avatarInitials(const QString& name) const {
  return orlind::app::avatarInitials(name);
}

QFont DesignTools::scriptFont(const QFont& font, const QString& text) const {
  return orlind::app::scriptFont(font, text);
}

QVariantList DesignTools::avatarGradient(const QString& name) const {
  const auto g = avatarGradientFor(name.isEmpty() ? QStringLiteral("?") : name);
  return {QColor::fromRgba(g[0]), QColor::fromRgba(g[1])};
}

int DesignTools::avatarBackgroundNumber(const QString& name) const {
  return avatarBackgroundIndex(name.isEmpty() ? QStringLiteral("?") : name) + 1;
}

QUrl DesignTools::avatarArtUrl(const QString& name, const QString& icon) const {
  QString file;
  if (!orlind::app::avatarInitials(name).isEmpty()) {
    file = QStringLiteral("bg_%1").arg(avatarBackgroundNumber(name), 2, 10, QChar('0'));
  } else if (icon == QLatin1String("group") || icon == QLatin1String("bot")) {
    file = icon;
  } else {
    file = QStringLiteral("person");
  }
  const QString path = QStringLiteral("/assets/art/avatars/") + file + QStringLiteral(".svg");
  if (!QFile::exists(u':' + path)) return {};
  return QUrl(QStringLiteral("qrc") + u':' + path);
}

qreal DesignTools::avatarCorners(qreal radius) const {
  return orlind::app::avatarCorners(radius);
}

qreal DesignTools::avatarOnlineDotSize(qreal radius) const {
  return orlind::app::avatarOnlineDotSize(radius);
}

int DesignTools::avatarDecodeWidth(qreal radius, qreal devicePixelRatio) const {
  return orlind::app::avatarDecodeWidth(radius, devicePixelRatio);
}

QVariantMap DesignTools::linkText(const QString& text, const QStringList& mentions,
                                  const QColor& linkColor) const {
  const auto spans = linkTextSpans(text, mentions);
  QVariantMap m;
  const bool plain = spans.size() == 1 && spans.front().kind == TextSpan::plain;
  m["plain"] = plain;
  m["markup"] = linkTextMarkup(spans, linkColor.rgba());
  return m;
}

QString DesignTools::linkTarget(const QString& text, const QStringList& mentions, int index) const {
  const auto spans = linkTextSpans(text, mentions);
  if (index < 0 || index >= static_cast<int>(spans.size())) return {};
  const TextSpan& s = spans[static_cast<size_t>(index)];
  return s.kind == TextSpan::link ? s.target : QString();
}

bool DesignTools::isOpenableUrl(const QString& url) const {
  return orlind::app::isOpenableUrl(QUrl(url, QUrl::StrictMode));
}

bool DesignTools::openLink(const QString& url) const {
  const QUrl u(url, QUrl::StrictMode);
  if (!orlind::app::isOpenableUrl(u)) return false;
  return QDesktopServices::openUrl(u);
}

QString DesignTools::segmentTwoLines(const QString& text) const {
  return segmentLabelTwoLines(text);
}

qreal DesignTools::wholeWordsScale(const QString& text, const QFont& font, qreal maxWidth,
                                   qreal scale) const {
  return orlind::app::wholeWordsScale(text, font, maxWidth, scale);
}

QVariantList DesignTools::licenses() const {
  registerDesignLicenses();
  QVariantList out;
  for (const auto& [entry, text] : loadLicenses()) {
    QVariantMap m;
    m["packages"] = entry.packages;
    m["text"] = text;
    out << m;
  }
  return out;
}

QColor DesignTools::alpha(const QColor& color, qreal alpha) const {
  return QColor::fromRgba(withAlphaF(color.rgba(), alpha));
}

bool DesignTools::crowdedText(qreal textScale, qreal windowWidth) const {
  return orlind::app::crowdedText(textScale, windowWidth);
}

QString DesignTools::drawnText(const QString& text) const { return withDrawnKeycaps(text); }

bool DesignTools::artEmojiHas(const QString& emoji, bool big) const { return orlind::app::artEmojiHas(emoji, big); }

bool DesignTools::showReactionBurst(QQuickItem* context, const QPointF& at, const QString& emoji,
                                    bool motion, QQmlComponent* burst) const {
  if (!motion || !context || !burst || !burst->isReady()) return false;
  QQuickWindow* window = context->window();
  QQuickItem* overlay = window ? window->contentItem() : nullptr;
  if (!overlay) return false;
  // Before the top layer has a size there is nothing to map into: the point as given.
  const bool laidOut = overlay->width() > 0 && overlay->height() > 0;
  const QPointF origin = laidOut ? overlay->mapFromGlobal(at) : at;
  QQmlContext* ctx = burst->creationContext() ? burst->creationContext() : qmlContext(context);
  QObject* made = burst->createWithInitialProperties(
      {{"origin", origin}, {"emoji", emoji}, {"width", overlay->width()}, {"height", overlay->height()}}, ctx);
  auto* item = qobject_cast<QQuickItem*>(made);
  if (!item) {
    delete made;
    return false;
  }
  item->setParent(overlay);
  item->setParentItem(overlay);
  item->setZ(1e6);
  // Each burst is its own entry: several may run at once, each leaving when done.
  if (item->metaObject()->indexOfSignal("done()") >= 0)
    QObject::connect(item, SIGNAL(done()), item, SLOT(deleteLater()));
  return true;
}

}  // namespace orlind::app
