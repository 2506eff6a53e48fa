/*
 * Presents equation residuals as a three-column table with a one-sentence summary above it.
 * ShowResiduals takes its figures from the incoming vector, then moves that vector into the model,
 * which owns it from then on. Sorting reorders the same vector in place, so a table row is a
 * position in the current order and not an equation number; the double-click handler reads the
 * number back from the element.
 */
#include "ui/ResidualsForm.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "text/NumberText.h"
#include "ui/QtText.h"

namespace zynt {

// The separator changes inside the same reset as the values, so attached views fetch every cell
// again in the new notation.
void TResidualModel::SetResiduals(std::vector<TEquationResidual> Residuals, char Separator) {
    beginResetModel();
    Residuals_ = std::move(Residuals);
    Separator_ = Separator;
    endResetModel();
}

// A valid parent is a cell, and cells have no children in a flat table, hence zero.
int TResidualModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(Residuals_.size());
}

int TResidualModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 3; }

QVariant TResidualModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= rowCount()) return {};
    const TEquationResidual& R = Residuals_[static_cast<std::size_t>(Index.row())];
    if (Role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole) return {};
    switch (Index.column()) {
    case 0: return R.Row;
    case 1: return Q(FormatGeneral(R.Value, Separator_));
    default: return Q(FormatGeneral(std::fabs(R.Value), Separator_));
    }
}

QVariant TResidualModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole) return {};
    // This numbers positions on screen, which stop matching equation numbers once the rows are
    // sorted; the form hides this header.
    if (Orientation == Qt::Vertical) return Section + 1;
    switch (Section) {
    case 0: return QStringLiteral("Уравнение");
    case 1: return QStringLiteral("Невязка a·x + b");
    default: return QStringLiteral("|Невязка|");
    }
}

void TResidualModel::sort(int Column, Qt::SortOrder Order) {
    emit layoutAboutToBeChanged();
    const bool Up = Order == Qt::AscendingOrder;
    // Equal keys fall back to ascending equation number in both directions. Sorting column 2 with
    // -2 in equation 5 and 2 in equation 3 gives both the key 2, so equation 3 comes first either
    // way.
    std::stable_sort(Residuals_.begin(), Residuals_.end(), [&](const TEquationResidual& a, const TEquationResidual& b) {
        const auto Key = [Column](const TEquationResidual& r) -> long double {
            return Column == 0 ? r.Row : Column == 1 ? r.Value : std::fabs(r.Value);
        };
        const long double ka = Key(a);
        const long double kb = Key(b);
        if (ka != kb) return Up ? ka < kb : ka > kb;
        return a.Row < b.Row;
    });
    emit layoutChanged();
}

TResidualsForm::TResidualsForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ResidualsForm"));
    setWindowTitle(QStringLiteral("Невязки"));
    auto* Layout = new QVBoxLayout(this);
    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("ResidualsSummary"));
    SummaryLabel->setWordWrap(true);
    Layout->addWidget(SummaryLabel);
    Model_ = new TResidualModel(this);
    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("ResidualsTable"));
    Table->setModel(Model_);
    Table->setSortingEnabled(true);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Layout->addWidget(Table, 1);
    connect(Table, &QTableView::doubleClicked, this, [this](const QModelIndex& Index) {
        if (Index.isValid()) emit RowActivated(Model_->Residuals()[static_cast<std::size_t>(Index.row())].Row);
    });
    resize(520, 560);
}

void TResidualsForm::ShowResiduals(std::vector<TEquationResidual> Residuals, char Separator, bool Stale) {
    long double Sum = 0;
    for (const TEquationResidual& R : Residuals) Sum += R.Value * R.Value;
    // Count, Rms and Largest must be taken before the vector is moved into the model below. For -4
    // and 3 the sum is 25, so Rms is the root of 12.5, about 3.54, and Largest is 4. Largest reads
    // only the first element and so relies on the caller's order; an empty vector gives 0 for both
    // without a division or a call to front().
    const std::size_t Count = Residuals.size();
    const long double Rms = Count ? std::sqrt(Sum / static_cast<long double>(Count)) : 0;
    const long double Largest = Count ? std::fabs(Residuals.front().Value) : 0;
    Model_->SetResiduals(std::move(Residuals), Separator);
    // the model comes sorted largest first; the header shows it
    Table->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
    Table->resizeColumnsToContents();
    QString Text = QStringLiteral("Уравнений: %1; наибольшая невязка %2; среднеквадратичная %3. "
                                  "Двойной щелчок переходит к строке.")
                       .arg(Count)
                       .arg(Q(FormatGeneral(Largest, Separator)))
                       .arg(Q(FormatGeneral(Rms, Separator)));
    // Stale only adds this warning; the table and the figures are shown all the same.
    if (Stale) Text += QStringLiteral(" Система изменена после расчета: столбец «X» ей не соответствует.");
    SummaryLabel->setText(Text);
}

} // namespace zynt
