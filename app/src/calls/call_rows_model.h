#pragma once

// A list model over typed rows for the calls screens' lists (the recent calls, the self-test's
// results): each role is a name and the field of a row it reads, so the delegates read the
// rows by the same names as before.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

namespace orlind::app::calls {

class CallRowsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  using QAbstractListModel::QAbstractListModel;
  int count() const { return rowCount(); }

 signals:
  void countChanged();
};

template <class Row>
class CallRows final : public CallRowsModel {
 public:
  using Field = std::function<QVariant(const Row&)>;
  using Roles = std::vector<std::pair<QByteArray, Field>>;

  explicit CallRows(Roles roles, QObject* parent = nullptr) : CallRowsModel(parent), _roles(std::move(roles)) {}

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    const int field = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= int(_rows.size()) || field < 0 || field >= int(_roles.size())) return {};
    return _roles[field].second(_rows[index.row()]);
  }
  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names;
    for (int i = 0; i < int(_roles.size()); ++i) names.insert(Qt::UserRole + 1 + i, _roles[i].first);
    return names;
  }

  const std::vector<Row>& rows() const { return _rows; }
  void reset(std::vector<Row> rows) {
    const int before = count();
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    if (count() != before) emit countChanged();
  }
  void append(Row row) {
    beginInsertRows({}, count(), count());
    _rows.push_back(std::move(row));
    endInsertRows();
    emit countChanged();
  }

 private:
  Roles _roles;
  std::vector<Row> _rows;
};

}  // namespace orlind::app::calls
