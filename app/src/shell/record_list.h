#pragma once

// A list of plain records for QML views: one row a record, one role a field.
//
// `RecordList<T>` holds a vector of `T` and reads each role from it through a
// table given once (`{"name", &Row::name}` or `{"label", [](const Row& r) {...}}`).
// The rows are replaced as a whole with `setRows` (or grow with `append`), and the model tells the views
// only what changed: a row whose roles read the same sends nothing, a changed
// row sends `dataChanged` with the roles that changed, and only a change of
// length resets the model (and sends `countChanged`). `setRowsAtEnd` does not
// reset: rows beyond the shorter list are inserted or removed at the end (for a
// stack, whose pushes and pops keep the delegates below). Everything runs on the
// UI thread.
//
// QML sees the base type: `count`, the roles in its delegates, and `get(row)`
// for the odd reader that needs one row by its place.


#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariant>
#include <QVariantMap>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orlind::app {

class RecordListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return rowCount(); }
  // The row's roles by name; empty out of range.
  Q_INVOKABLE QVariantMap get(int row) const;

 signals:
  void countChanged();

 protected:
  RecordListModel(QList<QByteArray> roles, QObject* parent);
  virtual int size() const = 0;
  // The value of role `column` (0-based, in the table's order) in row `row`.
  virtual QVariant field(int row, int column) const = 0;
  // Takes the rows `swap` puts in place, telling the views what changed. `atEnd`: a change of
  // length inserts or removes the rows at the end rather than resetting.
  void replace(int newSize, const std::function<void()>& swap, bool atEnd = false);
  // Puts one row in at `at` with `insert`, telling the views.
  void insertRow(int at, const std::function<void()>& insert);

 private:
  QList<QByteArray> _roles;
};

template <class V>
QVariant asVariant(const V& value) {
  if constexpr (std::is_same_v<V, QVariant>)
    return value;
  else
    return QVariant::fromValue(value);
}

template <class T>
struct RecordRole {
  template <class M>
  RecordRole(const char* roleName, M T::*member)
      : name(roleName), read([member](const T& row) { return asVariant(row.*member); }) {}
  template <class F>
  requires(std::invocable<const F&, const T&> && !std::is_member_pointer_v<F>)
      RecordRole(const char* roleName, F reader)
      : name(roleName), read([reader](const T& row) { return asVariant(reader(row)); }) {}

  QByteArray name;
  std::function<QVariant(const T&)> read;
};

template <class T>
class RecordList final : public RecordListModel {
 public:
  RecordList(std::vector<RecordRole<T>> roles, QObject* parent = nullptr)
      : RecordListModel(namesOf(roles), parent), _readers(std::move(roles)) {}
  // A list made whole from the start (a fixed table).
  RecordList(std::vector<RecordRole<T>> roles, std::vector<T> rows, QObject* parent)
      : RecordListModel(namesOf(roles), parent),
        _readers(std::move(roles)),
        _rows(std::move(rows)) {}

  const std::vector<T>& rows() const { return _rows; }
  const T& at(int row) const { return _rows.at(static_cast<std::size_t>(row)); }

  void setRows(std::vector<T> rows) {
    replace(static_cast<int>(rows.size()), [&] { _rows = std::move(rows); });
  }
  // As setRows, but a new length never resets: the rows both lists have keep their delegates
  // (told only what changed), and the others come or go at the end.
  void setRowsAtEnd(std::vector<T> rows) {
    replace(static_cast<int>(rows.size()), [&] { _rows = std::move(rows); }, true);
  }
  // One more row at the end, for a list that grows as results come.
  void append(T row) {
    const int at = size();
    insertRow(at, [&] { _rows.push_back(std::move(row)); });
  }

 protected:
  int size() const override { return static_cast<int>(_rows.size()); }
  QVariant field(int row, int column) const override {
    return _readers[static_cast<std::size_t>(column)].read(_rows[static_cast<std::size_t>(row)]);
  }

 private:
  static QList<QByteArray> namesOf(const std::vector<RecordRole<T>>& roles) {
    QList<QByteArray> names;
    for (const auto& r : roles) names.append(r.name);
    return names;
  }

  std::vector<RecordRole<T>> _readers;
  std::vector<T> _rows;
};

}  // namespace orlind::app
