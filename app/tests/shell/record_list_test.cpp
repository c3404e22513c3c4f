/*
 * Exercises a list model that exposes plain structs to views through named roles. Replacing the
 * rows compares old with new, so that the views get the smallest signal that fits. The two setters
 * differ when the length changes: setRows resets the model, while setRowsAtEnd inserts or removes
 * rows at the end. Signal spies count what each step sends, and their counts add up over a test.
 */
#include "shell/record_list.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace orlind::app {
namespace {

struct Person {
  QString id;
  QString name;
  int age = 0;
};

// A role is a member pointer or a function of the row. Age has no role of its own, so a change to
// it shows only through the label. The model is returned as a temporary, because Qt models cannot
// be copied or moved.
RecordList<Person> people() {
  return RecordList<Person>{
      {{"id", &Person::id},
       {"name", &Person::name},
       {"label", [](const Person& p) { return p.name + " " + QString::number(p.age); }}}};
}

// Looks the number up by name so that the tests do not depend on how roles are numbered; an
// unknown name gives -1.
int roleOf(const QAbstractItemModel& model, const QByteArray& name) {
  return model.roleNames().key(name, -1);
}

TEST(RecordList, RolesReadTheFieldsByName) {
  auto model = people();
  model.setRows({{"a", "Anna", 30}, {"b", "Ben", 41}});
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.count(), 2);
  EXPECT_EQ(model.roleNames().size(), 3);
  EXPECT_EQ(model.data(model.index(1), roleOf(model, "name")).toString(), "Ben");
  EXPECT_EQ(model.data(model.index(0), roleOf(model, "label")).toString(), "Anna 30");
  EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
  // Row 2 is past the end, so index() itself returns an invalid index, and data() has to answer
  // that with an empty variant.
  EXPECT_FALSE(model.data(model.index(2), roleOf(model, "id")).isValid());
  EXPECT_EQ(model.get(1), (QVariantMap{{"id", "b"}, {"name", "Ben"}, {"label", "Ben 41"}}));
  EXPECT_TRUE(model.get(2).isEmpty());
  EXPECT_TRUE(model.get(-1).isEmpty());
}

// The views learn only what changed: a new length resets, a changed row names
// its changed roles, the same rows send nothing.
TEST(RecordList, TellsTheViewsOnlyWhatChanged) {
  auto model = people();
  model.setRows({{"a", "Anna", 30}, {"b", "Ben", 41}});
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy counts(&model, &RecordListModel::countChanged);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

  model.setRows({{"a", "Anna", 30}, {"b", "Ben", 41}});
  EXPECT_EQ(resets.count() + counts.count() + changes.count(), 0);

  model.setRows({{"a", "Anna", 30}, {"b", "Ben", 42}});
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(changes[0][1].toModelIndex().row(), 1);
  // Only the age went from 41 to 42, so "Ben 41" became "Ben 42" while id and name compare equal
  // and are left out.
  EXPECT_EQ(changes[0][2].value<QList<int>>(), QList<int>{roleOf(model, "label")});
  EXPECT_EQ(model.at(1).age, 42);

  model.setRows({{"c", "Cem", 5}});
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(counts.count(), 1);
  // Still the one change from before: a reset already makes views read everything again.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(model.count(), 1);

  model.setRows({});
  EXPECT_EQ(counts.count(), 2);
  EXPECT_EQ(model.count(), 0);
}

// A stack's rows: a push inserts one row after those kept, a pop removes the last, a changed
// row below names what changed; never a reset, and the signals agree with the rows (Qt's own
// model tester checks each step).
TEST(RecordList, RowsAtTheEndComeAndGoWithoutAReset) {
  auto model = people();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // Filled before the spies exist, so their counts start from a model with one row.
  model.setRowsAtEnd({{"a", "Anna", 30}});
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy counts(&model, &RecordListModel::countChanged);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);

  model.setRowsAtEnd({{"a", "Anna", 30}, {"b", "Ben", 41}, {"c", "Cem", 5}});
  ASSERT_EQ(inserts.count(), 1);
  EXPECT_EQ(inserts[0][1].toInt(), 1);
  EXPECT_EQ(inserts[0][2].toInt(), 2);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(counts.count(), 1);

  model.setRowsAtEnd({{"d", "Dora", 30}});
  ASSERT_EQ(removes.count(), 1);
  // Going from three rows to one removes rows 1 to 2 in a single signal; the kept row 0 is then
  // compared with its new contents.
  EXPECT_EQ(removes[0][1].toInt(), 1);
  EXPECT_EQ(removes[0][2].toInt(), 2);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changes[0][2].value<QList<int>>(),
            (QList<int>{roleOf(model, "id"), roleOf(model, "name"), roleOf(model, "label")}));
  EXPECT_EQ(model.data(model.index(0), roleOf(model, "label")).toString(), "Dora 30");

  model.setRowsAtEnd({});
  EXPECT_EQ(removes.count(), 2);
  EXPECT_EQ(model.count(), 0);
  model.setRowsAtEnd({{"x", "Xu", 9}, {"y", "Yan", 8}});
  EXPECT_EQ(model.count(), 2);
  EXPECT_EQ(model.data(model.index(1), roleOf(model, "id")).toString(), "y");
  // The four changes of length since the spies were attached: 1 to 3, 3 to 1, 1 to 0 and 0 to 2.
  EXPECT_EQ(counts.count(), 4);
  EXPECT_EQ(resets.count(), 0);
}

}  // namespace
}  // namespace orlind::app
