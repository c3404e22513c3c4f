#pragma once

// Drawn, animated art for the quick reactions and for emoji often sent alone:
// which file an emoji has, and the view that plays it, falling back to the
// plain emoji of the text font wherever there is no art or it fails to load.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace rlottie {
class Animation;
}

namespace orlind::app {

struct AppearanceSettings;

// The emoji without variation selector 16 and surrounding white space.
QString normEmoji(const QString& emoji);
// The reaction art of an emoji ("qrc" resource path), or empty.
QString reactionArt(const QString& emoji, bool hit = false);
// The big-emoji art of an emoji, else its reaction loop, or empty.
QString bigEmojiArt(const QString& emoji);
bool artEmojiHas(const QString& emoji, bool big = false);
// Whether the file at `path` parses as an animation with frames.
bool artEmojiFileLoads(const QString& path);

// What draws an emoji as a glyph: the text and the font families, in order. The emoji font
// lacks the presentation selector (U+FE0F), so another font took it in between and the emoji
// font shaped the two halves of a joined emoji ("\U0001F9D4\u200D\u2642\uFE0F") apart, drawn
// as two glyphs over each other; an emoji goes to the emoji font first, without the selector.
// The text face has the digits and some symbols that joined emoji use (a keycap's digit, the
// heart), so it comes after the emoji font, and a keycap goes to the emoji font alone. Text that
// is no emoji keeps the text face first.
struct EmojiGlyphText {
  QString text;
  QStringList families;
};
EmojiGlyphText emojiGlyphText(const QString& emoji, const QString& textFamily);

// Whether this is an automated run ("ORLIND_UI_TEST" set), read once; art
// then shows still. Tests of the art itself switch it off.
bool artEmojiInTest();
void setArtEmojiInTestForTests(bool inTest);

// Whether the design system's effects may play: never when the platform asks
// for less motion, else the animations switch outside simple mode.
bool motionAllowed(bool platformReducesMotion, const AppearanceSettings& a, bool simpleMode);

// The view: a size x size square with the emoji's art or its plain glyph.
class ArtEmojiPlayer : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString emoji READ emoji WRITE setEmoji NOTIFY emojiChanged)
  Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(bool animate READ animate WRITE setAnimate NOTIFY animateChanged)
  Q_PROPERTY(bool hit READ hit WRITE setHit NOTIFY hitChanged)
  Q_PROPERTY(bool big READ big WRITE setBig NOTIFY bigChanged)
  // The colour of the plain glyph where the font draws it in one colour.
  Q_PROPERTY(QColor glyphColor MEMBER _glyphColor NOTIFY glyphColorChanged)
  // The file shown now, empty for the plain glyph.
  Q_PROPERTY(QString file READ file NOTIFY fileChanged)
  // Whether the file loaded and its frames are drawn.
  Q_PROPERTY(bool showingArt READ showingArt NOTIFY showingArtChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
  Q_PROPERTY(bool hitPhase READ hitPhase NOTIFY hitPhaseChanged)
 public:
  explicit ArtEmojiPlayer(QQuickItem* parent = nullptr);
  ~ArtEmojiPlayer() override;

  QString emoji() const { return _emoji; }
  void setEmoji(const QString& v);
  double size() const { return _size; }
  void setSize(double v);
  bool animate() const { return _animate; }
  void setAnimate(bool v);
  bool hit() const { return _hit; }
  void setHit(bool v);
  bool big() const { return _big; }
  void setBig(bool v);

  QString file() const { return _file; }
  bool showingArt() const { return _animation != nullptr; }
  bool playing() const { return _animation && _animate && !artEmojiInTest(); }
  bool hitPhase() const { return _hitPhase.value_or(false); }
  // Ends the hit phase now, as its timer does when the hit has run its length.
  Q_INVOKABLE void finishHit();

  void paint(QPainter* painter) override;

 signals:
  void emojiChanged();
  void sizeChanged();
  void animateChanged();
  void hitChanged();
  void bigChanged();
  void glyphColorChanged();
  void fileChanged();
  void showingArtChanged();
  void playingChanged();
  void hitPhaseChanged();

 private:
  // What the read-only properties show, taken before a change to signal what it changed.
  struct Shown {
    QString file;
    bool showingArt, playing, hitPhase;
  };
  Shown shown() const { return {_file, showingArt(), playing(), hitPhase()}; }
  void announce(const Shown& before);
  void rebuild();
  void renderFrame();
  QString _emoji;
  double _size = 32;
  bool _animate = true;
  bool _hit = false;
  bool _big = false;
  QColor _glyphColor = Qt::black;
  std::optional<bool> _hitPhase;
  QString _file;
  std::unique_ptr<rlottie::Animation> _animation;
  QImage _frame;
  QTimer _tick;
  QTimer _hitEnd;
  QElapsedTimer _clock;
};

}  // namespace orlind::app
