// Entry point of every App test program: the app's offscreen application (or the X
// display, when a test asks for it) with the software scene graph, then GoogleTest.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QSGRendererInterface>

#include "app_state.h"
#include "core/guarded_application.h"

int main(int argc, char** argv) {
  // Offscreen, unless a test asks for the X display it was started on (under Xvfb).
  const bool realDisplay =
      qgetenv("ORLIND_TEST_REAL_DISPLAY") == "1" && !qgetenv("DISPLAY").isEmpty();
  if (!realDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  orlind::app::GuardedApplication app(argc, argv);
  orlind::app::registerAppModule();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
