#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "harness/qt_harness.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A root whose first frame depends on nested makings: a loader's page and a repeater's rows.
constexpr const char* kShell = R"(import QtQuick
Rectangle {
    objectName: "shell"
    width: 300; height: 200
    property int made: 0
    Loader {
        objectName: "page-host"
        sourceComponent: Column {
            objectName: "page"
            Repeater {
                model: 400
                delegate: Rectangle { width: 10; height: 2; objectName: "row-" + index; Component.onCompleted: shell.made++ }
            }
        }
    }
    id: shell
}
)";

struct Steps {
  QTemporaryDir dir;
  QQuickView view;
  bool ready = false;

  QUrl write(const QByteArray& text) {
    const QString path = dir.path() + "/Root.qml";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return QUrl::fromLocalFile(path);
  }
  void start(const QByteArray& text) {
    loadRootInSteps(view, write(text), [this] { ready = true; });
  }
  bool waitReady() { return QmlHarness::waitFor([this] { return ready; }, std::chrono::seconds(20)); }
};

TEST(RootInSteps, TheEventLoopRunsWhileTheRootIsMadeAndTheRootIsWholeWhenSet) {
  Steps s;
  QQmlIncubationController* windowController = s.view.engine()->incubationController();
  s.start(kShell);
  // Nothing is set inside the call.
  EXPECT_FALSE(s.ready);
  EXPECT_EQ(s.view.rootObject(), nullptr);
  EXPECT_EQ(s.view.status(), QQuickView::Null);

  // Work queued after the start is handled before the root is there.
  bool ranBefore = false;
  QTimer::singleShot(0, &s.view, [&] { ranBefore = !s.ready && s.view.rootObject() == nullptr; });
  ASSERT_TRUE(s.waitReady());
  EXPECT_TRUE(ranBefore);

  EXPECT_EQ(s.view.status(), QQuickView::Ready);
  QQuickItem* root = s.view.rootObject();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->objectName(), "shell");
  // The loader's page and every row of its repeater were made before the root was set.
  EXPECT_EQ(root->property("made").toInt(), 400);
  auto* page = root->findChild<QQuickItem*>("page");
  ASSERT_NE(page, nullptr);
  const QList<QQuickItem*> rows = page->childItems();
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](QQuickItem* i) { return i->objectName().startsWith("row-"); }), 400);
  // The window's own incubation is back for what loads later.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return s.view.engine()->incubationController() == windowController; }));
}

// Compiled ahead, the root waits to be asked for before any object is made.
TEST(RootInSteps, ACompiledRootIsMadeOnlyWhenAskedFor) {
  Steps s;
  const QUrl url = s.write(kShell);
  auto make = compileRootInSteps(s.view, url);
  // A second component of the same file is ready when the type is: the root's is, too.
  QQmlComponent probe(s.view.engine(), url, QQmlComponent::Asynchronous);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !probe.isLoading(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(probe.isReady()) << probe.errorString().toStdString();
  QCoreApplication::processEvents();
  EXPECT_EQ(s.view.rootObject(), nullptr);
  EXPECT_EQ(s.view.status(), QQuickView::Null);
  make([&s] { s.ready = true; });
  ASSERT_TRUE(s.waitReady());
  ASSERT_NE(s.view.rootObject(), nullptr);
  EXPECT_EQ(s.view.rootObject()->property("made").toInt(), 400);
}

// The root is made at the window's size: what depends on the width is made once, for it.
TEST(RootInSteps, TheRootIsMadeAtTheViewsSize) {
  Steps s;
  s.view.setResizeMode(QQuickView::SizeRootObjectToView);
  s.view.resize(1100, 720);
  s.start(R"(import QtQuick
Item {
    id: r
    property real widthAtCompletion: -1
    property int narrowMade: 0
    readonly property bool wide: width >= 840
    Component.onCompleted: widthAtCompletion = width
    Loader {
        active: !r.wide
        sourceComponent: Item { Component.onCompleted: r.narrowMade++ }
    }
}
)");
  ASSERT_TRUE(s.waitReady());
  QQuickItem* root = s.view.rootObject();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->property("widthAtCompletion").toReal(), 1100);
  EXPECT_EQ(root->property("narrowMade").toInt(), 0);
  EXPECT_EQ(root->size(), QSizeF(1100, 720));
}

TEST(RootInSteps, FailuresEndAsSetSourceEndsThem) {
  struct Case {
    const char* what;
    QByteArray text;
  } cases[] = {
      {"does not compile", "import QtQuick\nItem { width: }\n"},
      {"names a missing type", "import QtQuick\nItem { NoSuchType {} }\n"},
      {"fails while made", "import QtQuick\nItem { required property int needed }\n"},
      {"is not an item", "import QtQuick\nQtObject {}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Steps s;
    s.start(c.text);
    ASSERT_TRUE(s.waitReady());
    EXPECT_EQ(s.view.status(), QQuickView::Error);
    EXPECT_EQ(s.view.rootObject(), nullptr);
  }
}

// A window closed before its root is whole takes the unfinished objects with it.
TEST(RootInSteps, AViewClosedMidwayLeavesNothingBehind) {
  for (int turns : {0, 1, 2, 4}) {
    SCOPED_TRACE(turns);
    bool ready = false;
    {
      QTemporaryDir dir;
      QFile f(dir.path() + "/Root.qml");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(kShell);
      f.close();
      QQuickView view;
      loadRootInSteps(view, QUrl::fromLocalFile(f.fileName()), [&] { ready = true; });
      for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
    }
    // Whatever was left queued for it finds nothing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
}

}  // namespace
}  // namespace orlind::app
