// Entry point of every App test program: the app's offscreen application with the
// software scene graph, then GoogleTest.
#include <gtest/gtest.h>

#include "core/guarded_application.h"
#include <QQuickWindow>
#include <QSGRendererInterface>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  orlind::app::GuardedApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
