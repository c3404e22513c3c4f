#include "shell/property_watch.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

namespace orlind::app {
namespace {

class Watched : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name MEMBER name NOTIFY nameChanged)
  Q_PROPERTY(int size MEMBER size NOTIFY sizeChanged)
  // Two properties on one signal: it goes once.
  Q_PROPERTY(bool open MEMBER open NOTIFY stateChanged)
  Q_PROPERTY(bool busy MEMBER busy NOTIFY stateChanged)
  Q_PROPERTY(int kind MEMBER kind CONSTANT)
 public:
  QString name;
  int size = 0;
  bool open = false;
  bool busy = false;
  int kind = 0;
  PropertyWatch watch{this};

 signals:
  void nameChanged();
  void sizeChanged();
  void stateChanged();
};

TEST(PropertyWatch, SignalsOnlyThePropertiesThatChanged) {
  Watched w;
  QSignalSpy names(&w, &Watched::nameChanged);
  QSignalSpy sizes(&w, &Watched::sizeChanged);
  QSignalSpy states(&w, &Watched::stateChanged);
  const auto counts = [&] {
    return std::vector<qsizetype>{names.count(), sizes.count(), states.count()};
  };

  w.name = "before any look";
  w.watch.signalChanges();  // the first look only takes the values
  EXPECT_EQ(counts(), (std::vector<qsizetype>{0, 0, 0}));

  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<qsizetype> want;
  } steps[] = {
      {"nothing changed", [] {}, {0, 0, 0}},
      {"one property", [&] { w.size = 3; }, {0, 1, 0}},
      {"changed and back",
       [&] {
         w.name = "x";
         w.name = "before any look";
       },
       {0, 1, 0}},
      {"two sharing a signal",
       [&] {
         w.open = true;
         w.busy = true;
       },
       {0, 1, 1}},
      {"a constant", [&] { w.kind = 9; }, {0, 1, 1}},
      {"two others",
       [&] {
         w.name = "y";
         w.busy = false;
       },
       {1, 1, 2}},
  };
  for (auto& s : steps) {
    s.change();
    w.watch.signalChanges();
    EXPECT_EQ(counts(), s.want) << s.what;
  }
}

// A slot that changes the state again sees its own change signalled once.
TEST(PropertyWatch, ASlotThatChangesAgainIsSignalledOnce) {
  Watched w;
  w.watch.look();
  QSignalSpy sizes(&w, &Watched::sizeChanged);
  QObject::connect(&w, &Watched::nameChanged, [&] {
    w.size += 1;
    w.watch.signalChanges();
  });
  w.name = "a";
  w.watch.signalChanges();
  EXPECT_EQ(sizes.count(), 1);
  EXPECT_EQ(w.size, 1);
}

// A subclass whose base signals its own properties watches only its own: a
// base property the base already signalled is not signalled a second time.
class Derived : public Watched {
  Q_OBJECT
  Q_PROPERTY(int extra MEMBER extra NOTIFY extraChanged)
 public:
  int extra = 0;
  PropertyWatch own{this, &staticMetaObject};

 signals:
  void extraChanged();
};

TEST(PropertyWatch, AWatchOfASubclassLeavesTheBaseAlone) {
  Derived d;
  d.own.look();
  QSignalSpy names(&d, &Watched::nameChanged);
  QSignalSpy extras(&d, &Derived::extraChanged);
  d.name = "base";
  emit d.nameChanged();  // as the base does for its own properties
  d.extra = 1;
  d.own.signalChanges();
  EXPECT_EQ(names.count(), 1);
  EXPECT_EQ(extras.count(), 1);
}

}  // namespace
}  // namespace orlind::app

#include "property_watch_test.moc"
