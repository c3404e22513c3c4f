#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGui/QRgb>
#include <vector>

namespace orlind::app {

// Positions in UTF-16 code units, end exclusive.
struct TextRange {
  int start = 0;
  int end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct LinkMatch {
  TextRange range;
  QString text;
};

// Web links ("http://", "https://" or "www.", any case), left to right without
// overlap; punctuation at a link's end is left out.
std::vector<LinkMatch> findLinks(const QString& text);

// Mentions "@Name" of the given member names, left to right without overlap.
std::vector<TextRange> mentionRanges(const QString& text, const QStringList& names);

// What a tap on a found link opens: "https://" in front unless it has a scheme.
QString linkOpenTarget(const QString& link);

// The app's own link scheme.
inline constexpr const char* kAppLinkScheme = "orlind";

// Only these schemes are ever handed to the platform: http, https, mailto,
// tel and the app's own. Anything else (file:, javascript:, data:, custom
// handlers) is refused, whatever text produced it.
bool isOpenableUrl(const QUrl& url);

struct TextSpan {
  enum Kind { plain, mention, link };
  Kind kind = plain;
  QString text;
  QString target;  // links: what a tap opens
};

// The spans of a message text: plain text, mentions and links, in order.
// A mention that overlaps a link is dropped; the link wins.
std::vector<TextSpan> linkTextSpans(const QString& text, const QStringList& mentions);

// Rich text for the spans. Message text is peer-written: every span is
// escaped, so it can carry no markup; a link's anchor is its index in `spans`.
QString linkTextMarkup(const std::vector<TextSpan>& spans, QRgb linkColor);

}  // namespace orlind::app
