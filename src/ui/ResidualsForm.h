#pragma once
// "Невязки": the residual of every equation after a run, in a sortable table.

#include <QAbstractTableModel>
#include <QDialog>

#include <cstdint>
#include <vector>

#include "model/Residuals.h"

class QLabel;
class QTableView;

namespace zynt {

/// The residuals as a table: equation, residual, |residual|. Sorting is done
/// on the vector, so 65,532 rows sort at once; the table opens sorted by
/// |residual|, largest first.
class TResidualModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetResiduals(std::vector<TEquationResidual> Residuals, char Separator);
    const std::vector<TEquationResidual>& Residuals() const { return Residuals_; }

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

private:
    std::vector<TEquationResidual> Residuals_;
    char Separator_ = '.';
};

class TResidualsForm : public QDialog {
    Q_OBJECT
public:
    explicit TResidualsForm(QWidget* Parent = nullptr);

    /// Shows Residuals, largest |residual| first.
    void ShowResiduals(std::vector<TEquationResidual> Residuals, char Separator, bool Stale);
    TResidualModel& Model() { return *Model_; }

signals:
    /// The user double-clicked equation Row (1 … n).
    void RowActivated(std::int32_t Row);

private:
    TResidualModel* Model_;
    QTableView* Table;
    QLabel* SummaryLabel;
};

} // namespace zynt
