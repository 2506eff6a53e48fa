/*
 * Presents a SystemGrid to Qt as an editable table. Model indexes count data cells from 0 while
 * the grid counts from 1, its row 0 and column 0 serving as headers. Each keystroke goes from the
 * delegate's editor through setData into the grid, and dataChanged then refreshes the view. Edits
 * outside the X column also pass through CountEdit, which lets the model show computed values as
 * stale. Changes to the whole system run inside ChangeSystem, which resets the model around them.
 */
#include "app/ui/ZYNTGrid.h"

#include <QColor>
#include <QHeaderView>
#include <QLineEdit>

#include "app/NumberText.h"

namespace zynt {

namespace {

// Passes the length explicitly because a grid text is a slice of a larger buffer and has no
// terminator of its own.
QString Q(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

} // namespace

TZYNTGridModel::TZYNTGridModel(SystemGrid& Grid, QObject* Parent) : QAbstractTableModel(Parent), Grid_(Grid) {}

// A table cell has no children, hence 0 for a valid parent. For order 3 the grid's 4 rows give 3
// model rows, since the label row is the header.
int TZYNTGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Grid_.RowCount() - 1;
}

int TZYNTGridModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Grid_.ColCount() - 1;
}

QVariant TZYNTGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) return {};
    const int Row = Index.row() + 1;
    const int Col = Index.column() + 1;
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Q(Grid_.Cell(Row, Col));
    case Qt::BackgroundRole:
        if (IsBadNumber(Row, Col)) return QColor(255, 205, 205);
        return {};
    case Qt::ForegroundRole:
        if (IsXColumn(Col) && XStale() && !Grid_.IsEmpty(Row, Col)) return QColor(Qt::gray);
        return {};
    case Qt::ToolTipRole:
        if (IsBadNumber(Row, Col))
            return QStringLiteral("«%1» — не число").arg(Q(Grid_.Cell(Row, Col)));
        // Tested before the exact value, so a stale unknown shows the stale notice instead.
        if (IsXColumn(Col) && XStale() && !Grid_.IsEmpty(Row, Col)) return QString::fromUtf8(kStaleXText);
        if (Grid_.HasExactValue(Row, Col))
            return QString::fromUtf8(ExactValueText) + Q(Grid_.ExactText(Row, Col, Separator_));
        return {};
    default:
        return {};
    }
}

// An empty cell counts as 0 and passes, and the X column is not checked. The result depends on
// Separator_, so the same text can be a number under one separator and not under another.
bool TZYNTGridModel::IsBadNumber(int Row, int Col) const {
    if (IsXColumn(Col)) return false;
    const std::string_view Text = Grid_.Cell(Row, Col);
    if (Text.empty()) return false;
    Extended Value = 0;
    return !TryStrToFloat(Text, Value, Separator_);
}

bool TZYNTGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (!Index.isValid() || Role != Qt::EditRole) return false;
    const QString Text = Value.toString();
    // An unchanged text succeeds without a signal or a counted edit, so committing the same text
    // twice marks nothing stale.
    if (Text == data(Index, Qt::EditRole).toString()) return true;
    Grid_.SetCell(Index.row() + 1, Index.column() + 1, Text.toStdString());
    emit dataChanged(Index, Index, {Qt::DisplayRole, Qt::EditRole, Qt::BackgroundRole, Qt::ToolTipRole});
    if (!IsXColumn(Index.column() + 1)) CountEdit();
    return true;
}

// Staleness is read before the counter moves, so the X column is repainted only by the edit that
// may turn it stale, not by each later one.
void TZYNTGridModel::CountEdit() {
    const bool WasStale = XStale();
    ++Edits_;
    if (!WasStale && rowCount() > 0) {
        // For order 3, ColCount() is 6, so X is model column 4, which is grid column 5.
        const int X = Grid_.ColCount() - 2;
        emit dataChanged(index(0, X), index(rowCount() - 1, X), {Qt::ForegroundRole, Qt::ToolTipRole});
    }
    emit SystemEdited();
}

// Records which edit count the X values belong to, and repaints the column only when that changes
// whether they are stale.
void TZYNTGridModel::SetXSystem(std::uint64_t Edits) {
    const bool WasStale = XStale();
    XEdits_ = Edits;
    if (WasStale != XStale() && rowCount() > 0) {
        const int X = Grid_.ColCount() - 2;
        emit dataChanged(index(0, X), index(rowCount() - 1, X), {Qt::ForegroundRole, Qt::ToolTipRole});
    }
}

QVariant TZYNTGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole) return {};
    return Orientation == Qt::Horizontal ? Q(Grid_.Cell(0, Section + 1)) : Q(Grid_.Cell(Section + 1, 0));
}

Qt::ItemFlags TZYNTGridModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QString TZYNTGridModel::CellText(int Row, int Col) const { return Q(Grid_.Cell(Row, Col)); }

// Takes grid coordinates, counted from 1. A position outside the table gives an invalid index,
// which setData refuses.
void TZYNTGridModel::SetCellText(int Row, int Col, const QString& Text) {
    setData(index(Row - 1, Col - 1), Text, Qt::EditRole);
}

void TZYNTGridModel::SetOrder(std::int32_t N) {
    // With the layout unchanged there is no reset, so the view keeps its selection, and no edit is
    // counted.
    if (N == Grid_.LayoutOrder()) {
        Grid_.SetOrder(N); // the order text only
        return;
    }
    ChangeSystem([&] {
        Grid_.SetOrder(N);
        return true;
    });
    // Runs after the reset has ended, because it may emit dataChanged for the X column at its new
    // place. If the order is refused, the exception skips it.
    CountEdit();
}

void TZYNTGridModel::ClearCells() {
    ChangeSystem([&] {
        Grid_.ClearCells();
        return true;
    });
}

// Generation_ advances only when Change returns true. The reset is closed on an exception as well,
// since attached views would otherwise wait for its end.
void TZYNTGridModel::ChangeSystem(const std::function<bool()>& Change) {
    beginResetModel();
    try {
        if (Change()) ++Generation_;
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

QWidget* TZYNTCellDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                         const QModelIndex& Index) const {
    QWidget* Editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
    if (auto* Line = qobject_cast<QLineEdit*>(Editor)) {
        auto* Self = const_cast<TZYNTCellDelegate*>(this);
        // Commits on every keystroke instead of when the editor closes. textEdited fires for user
        // input but not for setText, so refreshing the editor from the model can't start another
        // commit.
        connect(Line, &QLineEdit::textEdited, Self, [Self, Line] { emit Self->commitData(Line); });
    }
    return Editor;
}

void TZYNTCellDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
    // The model echoes every keystroke back; leave the editor (and its cursor) alone then.
    if (auto* Line = qobject_cast<QLineEdit*>(Editor)) {
        if (Line->text() == Index.data(Qt::EditRole).toString()) return;
    }
    QStyledItemDelegate::setEditorData(Editor, Index);
}

TZYNTGridView::TZYNTGridView(QWidget* Parent) : QTableView(Parent) {
    setItemDelegate(new TZYNTCellDelegate(this));
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Typing on a selected cell opens the editor at once, without a double click first.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);

    // Uniform sizes: no section is ever measured, so a grid of 65,532 rows scrolls smoothly.
    QHeaderView* Columns = horizontalHeader();
    Columns->setMinimumSectionSize(8);
    // 40 pixels were designed for a 13-pixel font; keep the same room per character.
    Columns->setDefaultSectionSize(qMax(40, 40 * fontMetrics().height() / 13));
    Columns->setSectionResizeMode(QHeaderView::Interactive);
    Columns->setHighlightSections(false);

    QHeaderView* Rows = verticalHeader();
    Rows->setMinimumSectionSize(8);
    // A font 20 pixels high gives rows of 22; one of 15 gives 17, which is raised to 18.
    Rows->setDefaultSectionSize(qMax(18, fontMetrics().height() + 2));
    Rows->setSectionResizeMode(QHeaderView::Fixed);
    Rows->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Rows->setHighlightSections(false);
}

} // namespace zynt
