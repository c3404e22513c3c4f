/*
 * Serves the views from the subclass's size() and field(), and wraps each change of rows in the
 * model calls that announce it. replace compares the values read before and after the swap to name
 * the roles that differ.
 */
#include "shell/record_list.h"

#include <algorithm>

namespace orlind::app {

RecordListModel::RecordListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), _roles(std::move(roles)) {}

int RecordListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  // Roles count from Qt::UserRole + 1, so Qt::UserRole + 2 is column 1, while Qt::DisplayRole
  // falls below zero and gives an invalid value.
  const int column = role - (Qt::UserRole + 1);
  if (!index.isValid() || index.row() >= size() || column < 0 || column >= _roles.size()) return {};
  return field(index.row(), column);
}

QHash<int, QByteArray> RecordListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < _roles.size(); ++i) names.insert(Qt::UserRole + 1 + i, _roles[i]);
  return names;
}

QVariantMap RecordListModel::get(int row) const {
  QVariantMap out;
  if (row < 0 || row >= size()) return out;
  for (int i = 0; i < _roles.size(); ++i) out.insert(QString::fromUtf8(_roles[i]), field(row, i));
  return out;
}

void RecordListModel::insertRow(int at, const std::function<void()>& insert) {
  beginInsertRows({}, at, at);
  insert();
  endInsertRows();
  emit countChanged();
}

void RecordListModel::replace(int newSize, const std::function<void()>& swap, bool atEnd) {
  const int oldSize = size();
  if (newSize != oldSize && !atEnd) {
    beginResetModel();
    swap();
    endResetModel();
    emit countChanged();
    return;
  }
  // The rows both lists have keep their delegates, and name the roles that read differently;
  // the rest come or go at the end.
  const int kept = std::min(oldSize, newSize);
  // Read before the swap, as field() sees only the new rows afterwards.
  std::vector<QVariant> before;
  before.reserve(static_cast<std::size_t>(kept * _roles.size()));
  for (int row = 0; row < kept; ++row)
    for (int i = 0; i < _roles.size(); ++i) before.push_back(field(row, i));
  // From 5 rows to 3, rows 3 and 4 are announced as removed. The swap sits between the begin and
  // end calls because it changes size().
  if (newSize < oldSize) {
    beginRemoveRows({}, newSize, oldSize - 1);
    swap();
    endRemoveRows();
  } else if (newSize > oldSize) {
    beginInsertRows({}, oldSize, newSize - 1);
    swap();
    endInsertRows();
  } else {
    swap();
  }
  std::size_t k = 0;
  for (int row = 0; row < kept; ++row) {
    QList<int> changed;
    // k follows the order in which the old values were stored, so it advances for unchanged roles
    // too: with 3 roles, row 2 starts at 6.
    for (int i = 0; i < _roles.size(); ++i, ++k)
      if (before[k] != field(row, i)) changed.append(Qt::UserRole + 1 + i);
    if (!changed.isEmpty()) emit dataChanged(index(row), index(row), changed);
  }
  if (newSize != oldSize) emit countChanged();
}

}  // namespace orlind::app
