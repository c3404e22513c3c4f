#include "design/link_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <set>

namespace orlind::app {

namespace {

const QRegularExpression& urlPattern() {
  static const QRegularExpression re(
      QStringLiteral(R"((?:https?://|www\.)[^\s<>"]*[^\s<>".,;:!?)\]}])"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

bool isWordCharAt(const QString& text, int pos) {
  if (pos >= text.size()) return false;
  char32_t c = text.at(pos).unicode();
  if (text.at(pos).isHighSurrogate() && pos + 1 < text.size() &&
      text.at(pos + 1).isLowSurrogate()) {
    c = QChar::surrogateToUcs4(text.at(pos), text.at(pos + 1));
  }
  return c == U'_' || QChar::isLetter(c) || QChar::isNumber(c);
}

QString colorCss(QRgb c) {
  return QStringLiteral("#%1").arg(c & 0xFFFFFFu, 6, 16, QChar('0'));
}

QString escaped(const QString& text) {
  QString out = text.toHtmlEscaped();
  out.replace(QChar('\n'), QStringLiteral("<br>"));
  return out;
}

}  // namespace

std::vector<LinkMatch> findLinks(const QString& text) {
  std::vector<LinkMatch> out;
  auto it = urlPattern().globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out.push_back(
        {{static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedEnd())}, m.captured()});
  }
  return out;
}

std::vector<TextRange> mentionRanges(const QString& text, const QStringList& names) {
  QStringList cleaned;
  std::set<QString> seen;
  for (const QString& n : names) {
    const QString t = n.trimmed();
    if (t.isEmpty() || !seen.insert(t).second) continue;
    cleaned << t;
  }
  std::stable_sort(cleaned.begin(), cleaned.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
  std::vector<TextRange> out;
  if (cleaned.isEmpty() || !text.contains(u'@')) return out;
  int i = 0;
  while (i < text.size()) {
    if (text.at(i) != u'@') {
      ++i;
      continue;
    }
    const bool startOk =
        i == 0 || text.at(i - 1).isSpace() || text.at(i - 1) == u'(' || text.at(i - 1) == u'[';
    bool matched = false;
    if (startOk) {
      for (const QString& name : cleaned) {
        if (text.mid(i + 1, name.size()) != name) continue;
        const int end = i + 1 + static_cast<int>(name.size());
        if (isWordCharAt(text, end)) continue;
        out.push_back({i, end});
        i = end;
        matched = true;
        break;
      }
    }
    if (!matched) ++i;
  }
  return out;
}

QString linkOpenTarget(const QString& link) {
  if (link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
      link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
    return link;
  }
  return QStringLiteral("https://") + link;
}

bool isOpenableUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return !url.host().isEmpty();
  }
  return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel") ||
         scheme == QLatin1String(kAppLinkScheme);
}

std::vector<TextSpan> linkTextSpans(const QString& text, const QStringList& mentions) {
  const std::vector<TextRange> mentionList = mentionRanges(text, mentions);
  const std::vector<LinkMatch> links = findLinks(text);
  if (mentionList.empty() && links.empty()) return {TextSpan{TextSpan::plain, text, {}}};

  struct Item {
    TextRange range;
    bool link;
    QString text;
  };
  std::vector<Item> items;
  for (const LinkMatch& l : links) items.push_back({l.range, true, l.text});
  for (const TextRange& m : mentionList) {
    const bool overlaps = std::any_of(links.begin(), links.end(), [&](const LinkMatch& l) {
      return l.range.start < m.end && m.start < l.range.end;
    });
    if (!overlaps) items.push_back({m, false, text.mid(m.start, m.end - m.start)});
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.range.start < b.range.start; });

  std::vector<TextSpan> spans;
  int cursor = 0;
  for (const Item& item : items) {
    if (item.range.start > cursor) {
      spans.push_back({TextSpan::plain, text.mid(cursor, item.range.start - cursor), {}});
    }
    if (item.link) {
      spans.push_back({TextSpan::link, item.text, linkOpenTarget(item.text)});
    } else {
      spans.push_back({TextSpan::mention, item.text, {}});
    }
    cursor = item.range.end;
  }
  if (cursor < text.size()) spans.push_back({TextSpan::plain, text.mid(cursor), {}});
  return spans;
}

QString linkTextMarkup(const std::vector<TextSpan>& spans, QRgb linkColor) {
  const QString color = colorCss(linkColor);
  QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
  for (size_t i = 0; i < spans.size(); ++i) {
    const TextSpan& s = spans[i];
    switch (s.kind) {
      case TextSpan::plain:
        out += escaped(s.text);
        break;
      case TextSpan::mention:
        out += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>")
                   .arg(color, escaped(s.text));
        break;
      case TextSpan::link:
        out +=
            QStringLiteral(
                "<a href=\"%1\"><span style=\"color:%2;text-decoration:underline\">%3</span></a>")
                .arg(QString::number(i), color, escaped(s.text));
        break;
    }
  }
  out += QStringLiteral("</span>");
  return out;
}

}  // namespace orlind::app
