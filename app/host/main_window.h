#pragma once

#include <QQuickView>
#include <QRect>
#include <QSettings>
#include <memory>

namespace orlind::host {

// Keeps the window's frame between runs. The frame is only restored when it
// still lies on one of the screens, so a detached monitor can't hide the window.
class WindowFrameStore {
 public:
  explicit WindowFrameStore(std::unique_ptr<QSettings> settings = nullptr);
  std::optional<QRect> load() const;
  bool loadMaximized() const;
  void save(const QRect& frame, bool maximized);

 private:
  std::unique_ptr<QSettings> _settings;
};

// The one main window: the engine's view in which the App module runs.
class MainWindow : public QQuickView {
 public:
  static constexpr QSize kDefaultSize{1100, 720};
  static constexpr QSize kMinimumSize{360, 480};

  // `profile` is the app profile (empty for none): it goes into the title, so that the
  // windows of two profiles can be told apart in the task bar.
  explicit MainWindow(std::unique_ptr<QSettings> frameSettings = nullptr,
                      const QString& profile = {});
  ~MainWindow() override;

  // Shows the window maximised when it was left so.
  void showRestored();
  void saveFrame();

 protected:
  bool event(QEvent* event) override;

 private:
  WindowFrameStore _frames;
  bool _shown = false;
};

// "Orlind", followed by the profile's name when there is one.
QString windowTitleFor(const QString& profile);

// Fits `frame` onto the nearest of `screens` (their available areas): null when
// no screen is known, else a frame that lies fully on one of them.
std::optional<QRect> fitFrameOnScreens(const QRect& frame, const QList<QRect>& screens);

}  // namespace orlind::host
