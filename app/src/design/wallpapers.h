#pragma once

// Chat wallpapers: the built-in presets and how each is painted, from a
// stored choice, the theme brightness and the accent. Everything is drawn
// here; nothing is fetched.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPicture>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <memory>
#include <vector>

#include "design/accents.h"

class QPainter;

namespace orlind::app {

enum class WallpaperKind { art, doodle, gradient, solid, plain };

struct WallpaperPreset {
  QString id;
  WallpaperKind kind;
  std::vector<QRgb> light;
  std::vector<QRgb> dark;
  bool glyphs = false;  // the doodle pattern of icon glyphs
  bool accentTinted = false;
  QString art;  // base name of the art drawing; empty for none
  QString nameKey;

  // The background colours for the brightness and accent.
  std::vector<QRgb> colors(bool darkTheme, const OrlindAccent& accent) const;
  // The colour of the doodle glyphs.
  QRgb ink(bool darkTheme, const OrlindAccent& accent) const;
};

// The 19 presets, in the order the appearance screens list them.
const std::vector<WallpaperPreset>& wallpaperPresets();
// The preset with this id, else the first ("sci_astronomy").
const WallpaperPreset& presetById(const QString& id);
// Per-channel linear mix of two ARGB colours, rounded.
QRgb mixArgb(QRgb from, QRgb to, double t);
// The 32 doodle glyph names, in pattern order.
const QStringList& doodleGlyphNames();

// Resource path of an art preset's drawing for the brightness.
QString wallpaperArtPath(const WallpaperPreset& p, bool darkTheme);
// Width at which a custom picture is decoded: the window's longer side in
// device pixels, kept within 320..2400.
int customDecodeWidth(QSizeF windowLogical, qreal devicePixelRatio);
// The dim layer's alpha: the choice's dim, darker in the dark theme, at most 0.85.
double customDimAlpha(double dim, bool darkTheme);

// The 320 x 320 doodle tile in this ink, recorded once per preset and ink.
const QPicture& doodleTile(const QString& presetId, QRgb ink);
// Paints a preset without art over `area`: flat colour or gradient, then the
// doodle tiles at `scale` (1.0 behind a chat, 0.55 in a preview).
void paintPresetWallpaper(QPainter& p, const QRectF& area, const WallpaperPreset& preset, bool darkTheme,
                          const OrlindAccent& accent, double scale);
// Paints an art preset: its gradient, and over it the drawing tiled at
// `scale` through the brightness's colour matrix, when `art` is loaded.
void paintArtWallpaper(QPainter& p, const QRectF& area, const WallpaperPreset& preset, bool darkTheme,
                       const QPicture* art, QSizeF artSize, double scale, qreal devicePixelRatio);

// A Gaussian blur of `sigma` pixels in both directions, mirrored at the edges.
QImage gaussianBlurred(const QImage& image, double sigma);
// Reads a custom picture at `width` keeping its aspect ratio; a null image when
// the file is missing, unreadable or not a picture.
QImage decodeCustomWallpaper(const QString& path, int width);

// Art drawings, loaded once per path for the life of the process and shared by
// every view; a failed load is remembered and not tried again.
class WallpaperArt : public QObject {
  Q_OBJECT
 public:
  static WallpaperArt& instance();
  enum class State { absent, loading, loaded, failed };
  State state(const QString& path) const;
  // The loaded drawing, or nullptr; starts a load (finished later on the UI
  // thread) when none was registered.
  const QPicture* picture(const QString& path, QSizeF* size = nullptr);
 signals:
  void finished(const QString& path);

 private:
  struct Entry {
    State state = State::absent;
    QPicture picture;
    QSizeF size;
  };
  std::map<QString, Entry> _entries;
};

// The wallpaper view: fills its area with the choice's wallpaper.
class ChatWallpaper : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString wallpaperId READ wallpaperId WRITE setWallpaperId NOTIFY wallpaperIdChanged)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY blurChanged)
  Q_PROPERTY(double dim READ dim WRITE setDim NOTIFY dimChanged)
  Q_PROPERTY(QString accent READ accent WRITE setAccent NOTIFY accentChanged)
  Q_PROPERTY(bool preview READ preview WRITE setPreview NOTIFY previewChanged)
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
  // Rounds the corners of a choice tile; 0 behind a chat.
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
  // "wallpaper-" and the painted preset's id, or "wallpaper-custom".
  Q_PROPERTY(QString key READ key NOTIFY keyChanged)
  // Whether an art drawing is painted over the gradient now.
  Q_PROPERTY(bool artShown READ artShown NOTIFY artShownChanged)
 public:
  explicit ChatWallpaper(QQuickItem* parent = nullptr);
  ~ChatWallpaper() override;
  QString wallpaperId() const { return _id; }
  void setWallpaperId(const QString& v);
  QString path() const { return _path; }
  void setPath(const QString& v);
  double blur() const { return _blur; }
  void setBlur(double v);
  double dim() const { return _dim; }
  void setDim(double v);
  QString accent() const { return _accent.id(); }
  void setAccent(const QString& v);
  bool preview() const { return _preview; }
  void setPreview(bool v);
  bool dark() const { return _dark; }
  void setDark(bool v);
  double radius() const { return _radius; }
  void setRadius(double v);
  QString key() const;
  bool artShown() const { return _artShown; }

  void paint(QPainter* painter) override;

  // How many chat backgrounds this process has painted (rather than copied from the last one).
  static int chatBackgroundsPainted() { return _chatBackgroundsPainted.load(); }

 signals:
  void wallpaperIdChanged();
  void pathChanged();
  void blurChanged();
  void dimChanged();
  void accentChanged();
  void previewChanged();
  void darkChanged();
  void radiusChanged();
  void keyChanged();
  void artShownChanged();

 private:
  bool isCustom() const { return _id == QLatin1String("custom") && !_path.isEmpty(); }
  // A preset behind a chat (not a choice's tile or preview, not a picture of the person's own).
  bool isChatBackground() const;
  // Whether the art drawing of the choice, if it has one, is loaded.
  bool artReady() const;
  // Outside any window, with a size, behind a chat: a page made ahead.
  bool paintsAhead() const;
  // The chat background at `size` for this choice: the one painted last when it matches, else
  // painted now and kept in its place.
  QImage chatBackground(QSizeF size, qreal dpr);
  // A page made ahead, outside any window, paints its background a moment later, so that the
  // first frame it shows in copies it.
  void paintAheadLater();
  void refresh();
  // Asks for the custom picture the choice and the window decide, when it changed.
  void askCustom();
  void releaseCustom();
  void paintPresetArea(QPainter& p, const QRectF& area, const WallpaperPreset& preset, double previewScale,
                       double artPreviewScale);
  QString _id = QStringLiteral("sci_astronomy");
  QString _path;
  double _blur = 0;
  double _dim = 0;
  OrlindAccent _accent;
  bool _preview = false;
  bool _dark = false;
  double _radius = 0;
  bool _artShown = false;
  QString _shownArt;  // the art path the view shows or waits for
  QImage _custom;     // the decoded (and blurred) custom picture shown
  QString _customKey;  // the picture held, shown once made
  bool _paintAheadPending = false;
  // Counted on whichever thread paints (a window's render thread, or this one ahead).
  static inline std::atomic<int> _chatBackgroundsPainted = 0;
};

}  // namespace orlind::app
