#include "design/keycap_text.h"

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace orlind::app {

namespace {

constexpr char16_t kKeycap = 0x20E3;
constexpr char16_t kEmojiPresentation = 0xFE0F;

// Where emoji fonts keep their keycaps under code points of their own: the private area of
// the older phone emoji sets, which has no '*'.
struct Candidate {
  char base;
  char32_t code;
};
constexpr Candidate kCandidates[] = {
    {'#', 0xFE82C}, {'1', 0xFE82E}, {'2', 0xFE82F}, {'3', 0xFE830}, {'4', 0xFE831}, {'5', 0xFE832},
    {'6', 0xFE833}, {'7', 0xFE834}, {'8', 0xFE835}, {'9', 0xFE836}, {'0', 0xFE837},
};

KeycapCodes& drawnKeycaps() {
  static KeycapCodes codes{};
  return codes;
}

}  // namespace

KeycapCodes keycapCodesOf(const QString& emojiFamily) {
  KeycapCodes out{};
  if (emojiFamily.isEmpty()) return out;
  QFont font;
  font.setFamilies({emojiFamily});
  font.setPixelSize(40);
  for (const Candidate& c : kCandidates) {
    // The glyph the emoji font shapes from the keycap, when it draws it as one of its own.
    QTextLayout layout(QString(QChar(c.base)) + QChar(kKeycap), font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1) continue;
    const QRawFont raw = runs[0].rawFont();
    if (raw.familyName().compare(emojiFamily, Qt::CaseInsensitive) != 0) continue;
    const quint32 shaped = runs[0].glyphIndexes()[0];
    const QList<quint32> own = raw.glyphIndexesForString(QString::fromUcs4(&c.code, 1));
    if (shaped != 0 && own.size() == 1 && own[0] == shaped)
      out[static_cast<size_t>(c.base)] = c.code;
  }
  return out;
}

QString withDrawnKeycaps(const QString& text, const KeycapCodes& codes) {
  const qsizetype first = text.indexOf(QChar(kKeycap));
  if (first < 0) return text;
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c < 128 && codes[c] != 0) {
      qsizetype end = i + 1;
      if (end < n && text[end].unicode() == kEmojiPresentation) ++end;
      if (end < n && text[end].unicode() == kKeycap) {
        out += QString::fromUcs4(&codes[c], 1);
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

QString withDrawnKeycaps(const QString& text) {
  return withDrawnKeycaps(text, drawnKeycaps());
}

void setDrawnKeycaps(const KeycapCodes& codes) {
  drawnKeycaps() = codes;
}

}  // namespace orlind::app
