/*
 * Carries edits between a Qt table view and a SystemGrid, with undo. A keystroke in a cell editor
 * is committed by the delegate at once, reaches the model's setData, and comes back to the view as
 * dataChanged. Wider edits run as a callback between two captures of the grid, which become one
 * undo step. Whatever the route, an undoable change follows one order: keep the old state, change
 * the grid, take a new id in Edits_, push the step. The last column holds results, so edits leave
 * it alone and its staleness is judged by comparing ids.
 */
#include "ui/QtText.h"
#include "ui/ZYNTGrid.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

#include <algorithm>
#include <utility>
#include <vector>

#include "text/NumberText.h"

namespace zynt {

namespace {


// the editor's property holding the cell's text from before the editing
constexpr const char* kOriginalText = "ZyntOriginalText";

} // namespace

namespace {

/// One undo step: the system before and after a change. Typing into one cell
/// merges into one step, so Ctrl+Z undoes the cell, not a keystroke.
class TSystemChange final : public QUndoCommand {
public:
    TSystemChange(TZYNTGridModel& Model, const QString& Text, SystemState Before, SystemState After,
                  std::int64_t MergeCell, std::uint64_t Typing)
        : QUndoCommand(Text), Model_(Model), Before_(std::move(Before)), After_(std::move(After)),
          MergeCell_(MergeCell), Typing_(Typing) {}

    // Restore takes its own copy of the state, so the step can be undone and redone repeatedly.
    void undo() override { Model_.Restore(Before_); }
    void redo() override {
        // the change is already made when the step is recorded
        if (std::exchange(Done_, false)) return;
        // Reached from the second call on: QUndoStack::push itself calls redo once, and that first
        // call was swallowed above.
        Model_.Restore(After_);
    }
    // An id of -1 tells QUndoStack not to try merging. Ids 1 and 2 keep the two command classes
    // apart, which the static_cast in each mergeWith relies on.
    int id() const override { return MergeCell_ < 0 ? -1 : 1; }
    bool mergeWith(const QUndoCommand* Other) override {
        const auto* Next = static_cast<const TSystemChange*>(Other);
        if (Next->MergeCell_ != MergeCell_ || Next->Typing_ != Typing_) return false;
        // Before_ stays as it was, so undo goes back past both changes at once.
        After_ = Next->After_;
        return true;
    }

private:
    TZYNTGridModel& Model_;
    SystemState Before_;
    SystemState After_;
    std::int64_t MergeCell_;
    std::uint64_t Typing_;
    // True until push has made its first redo call; without it that call would restore a state the
    // grid already has.
    bool Done_ = true;
};

/// The undo step of typing into one cell: the cell's row before and after, so
/// a keystroke costs the row it changes, not the whole grid. Typing on in the
/// same editor merges into the step.
class TCellChange final : public QUndoCommand {
public:
    TCellChange(TZYNTGridModel& Model, int Row, int Col, detail::RowRef Before, std::uint64_t BeforeId,
                detail::RowRef After, std::uint64_t AfterId, std::uint64_t Typing)
        : QUndoCommand(QStringLiteral("ввод")), Model_(Model), Row_(Row), Col_(Col), Before_(std::move(Before)),
          After_(std::move(After)), BeforeId_(BeforeId), AfterId_(AfterId), Typing_(Typing) {}

    // The id travels with the row, so undoing to the system the unknowns were computed for makes
    // them current again.
    void undo() override { Model_.RestoreRow(Row_, Before_, BeforeId_); }
    void redo() override {
        if (std::exchange(Done_, false)) return;
        Model_.RestoreRow(Row_, After_, AfterId_);
    }
    int id() const override { return 2; }
    bool mergeWith(const QUndoCommand* Other) override {
        const auto* Next = static_cast<const TCellChange*>(Other);
        // The same cell is not enough: Typing_ also has to match, so reopening the editor on a
        // cell starts a new step.
        if (Next->Row_ != Row_ || Next->Col_ != Col_ || Next->Typing_ != Typing_) return false;
        // Typing "12" into an empty cell of a new model gives the steps "" to "1" (ids 0 to 1) and
        // "1" to "12" (ids 1 to 2). Merged, they read "" to "12", ids 0 to 2.
        After_ = Next->After_;
        AfterId_ = Next->AfterId_;
        return true;
    }

private:
    TZYNTGridModel& Model_;
    int Row_;
    int Col_;
    // Shared row handles, taken before and after the change; both include the row's "X" cell,
    // which RestoreRow overrides with the one on screen.
    detail::RowRef Before_;
    detail::RowRef After_;
    std::uint64_t BeforeId_;
    std::uint64_t AfterId_;
    std::uint64_t Typing_;
    bool Done_ = true;
};

// Enough to take back a session's mistakes; a step of a large system keeps a
// pointer per row, so the history stays bounded.
constexpr int kUndoLimit = 100;

} // namespace

// The grid is held by reference and has to outlive the model. The stack is the model's child, so
// the steps, which refer back to the model, go away with it.
TZYNTGridModel::TZYNTGridModel(SystemGrid& Grid, QObject* Parent)
    : QAbstractTableModel(Parent), Grid_(Grid), Undo_(new QUndoStack(this)) {
    // Qt accepts an undo limit only while the stack is empty, hence here, before any step is
    // pushed.
    Undo_->setUndoLimit(kUndoLimit);
}

void TZYNTGridModel::RestoreRow(int Row, const detail::RowRef& Cells, std::uint64_t Id) {
    // the row's "X" cell keeps what the last run wrote
    const int X = Grid_.ColCount() - 1;
    // A copy, not a view: the row that owns this text is replaced on the next line.
    const std::string Unknown(Grid_.Cell(Row, X));
    Grid_.SetBuiltRow(Row, Cells);
    if (Grid_.Cell(Row, X) != Unknown) Grid_.SetCell(Row, X, Unknown);
    emit dataChanged(index(Row - 1, 0), index(Row - 1, columnCount() - 1));
    // The id has to be in place before NotifyXColumn, because the repaint it asks for compares
    // Edits_ with XEdits_.
    Edits_ = Id;
    NotifyXColumn();
    emit SystemEdited();
}

// Either hook may be left empty: Capture then stores an empty file name, and Restore skips putting
// one back.
void TZYNTGridModel::SetFileHooks(std::function<std::string()> Get, std::function<void(const std::string&)> Put) {
    GetFile_ = std::move(Get);
    PutFile_ = std::move(Put);
}

SystemState TZYNTGridModel::Capture() const { return {Grid_, Edits_, GetFile_ ? GetFile_() : std::string()}; }

// Change returns whether it altered anything; on false, or when it throws, no step is pushed. It
// has to call CountEdit itself before returning true, so that the second Capture carries the new
// id while Before carries the old one.
void TZYNTGridModel::Record(const QString& Text, const std::function<bool()>& Change, std::int64_t MergeCell) {
    SystemState Before = Capture();
    if (!Change()) return;
    Undo_->push(new TSystemChange(*this, Text, std::move(Before), Capture(), MergeCell, Typing_));
}

void TZYNTGridModel::Restore(const SystemState& State) {
    // A copy, since the undo step must keep its own state for the next undo or redo.
    SystemGrid Next = State.Grid;
    // With an equal order the cells are merely repainted and the view keeps its selection and
    // scroll position. A different order changes the row and column counts, which a view accepts
    // only through a model reset.
    const bool SameLayout = Next.LayoutOrder() == Grid_.LayoutOrder();
    if (SameLayout) {
        // the "X" column keeps what the last run wrote
        const int X = Grid_.ColCount() - 1;
        // Only differing cells are written, because writing to a row ends its sharing with the
        // undo step.
        for (int R = 1; R < Grid_.RowCount(); ++R)
            if (Next.Cell(R, X) != Grid_.Cell(R, X)) Next.SetCell(R, X, Grid_.Cell(R, X));
        Grid_ = std::move(Next);
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    } else {
        beginResetModel();
        Grid_ = std::move(Next);
        ++Generation_;
        endResetModel();
    }
    Edits_ = State.Id;
    NotifyXColumn();
    // The file name goes back before the signal, so a listener to SystemEdited already finds the
    // name that belongs to these cells.
    if (PutFile_) PutFile_(State.FileName);
    emit SystemEdited();
}

int TZYNTGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Grid_.RowCount() - 1;
}

int TZYNTGridModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Grid_.ColCount() - 1;
}

QVariant TZYNTGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) return {};
    // Model indexes start at 0 and the grid's data cells at 1, its row 0 and column 0 being
    // headers: index (0, 0) is grid cell (1, 1).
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
        // The first match wins: a text that is no number, then a stale unknown, then the exact
        // value. With none of them the result is invalid, which lets the view's viewportEvent show
        // the full text of a narrow cell.
        if (IsBadNumber(Row, Col))
            return QStringLiteral("«%1» — не число").arg(Q(Grid_.Cell(Row, Col)));
        if (IsXColumn(Col) && XStale() && !Grid_.IsEmpty(Row, Col)) return QString::fromUtf8(kStaleXText);
        if (Grid_.HasExactValue(Row, Col))
            return QString::fromUtf8(ExactValueText) + Q(Grid_.ExactText(Row, Col, Separator_));
        return {};
    default:
        return {};
    }
}

bool TZYNTGridModel::IsBadNumber(int Row, int Col) const {
    if (IsXColumn(Col)) return false;
    const std::string_view Text = Grid_.Cell(Row, Col);
    // An empty cell is allowed and is not marked.
    if (Text.empty()) return false;
    Extended Value = 0;
    return !TryStrToFloat(Text, Value, Separator_);
}

bool TZYNTGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (!Index.isValid() || Role != Qt::EditRole) return false;
    const QString Text = Value.toString();
    // The editor commits again when it closes, after its keystrokes are already in the grid. An
    // unchanged text therefore succeeds without a new id or an undo step.
    if (Text == data(Index, Qt::EditRole).toString()) return true;
    const int Row = Index.row() + 1;
    const int Col = Index.column() + 1;
    const auto Set = [&] {
        Grid_.SetCell(Row, Col, Text.toStdString());
        emit dataChanged(Index, Index, {Qt::DisplayRole, Qt::EditRole, Qt::BackgroundRole, Qt::ToolTipRole});
        return true;
    };
    // the unknowns are the calculation's output, not a change of the system
    if (IsXColumn(Col)) return Set();
    // The handle must be taken before Set, which gives the grid a changed row and leaves this one
    // with the old text.
    detail::RowRef Before = Grid_.SharedRow(Row);
    const std::uint64_t BeforeId = Edits_;
    Set();
    CountEdit();
    // CountEdit has run by now, so Edits_ is the id after the change. The push may merge this step
    // into the previous one of the same editor session.
    Undo_->push(new TCellChange(*this, Row, Col, std::move(Before), BeforeId, Grid_.SharedRow(Row), Edits_, Typing_));
    return true;
}

void TZYNTGridModel::CountEdit() {
    // Asked before the id changes: a column that was already stale stays so and needs no repaint.
    const bool WasStale = XStale();
    // Ids come from NextId_, which undo does not turn back. After edits 1 and 2 and an undo to 1,
    // the next edit gets 3, so id 2 cannot come to mean two different systems.
    Edits_ = ++NextId_;
    if (!WasStale) NotifyXColumn();
    emit SystemEdited();
}

void TZYNTGridModel::NotifyXColumn() {
    // Without rows there is no valid index to report.
    if (rowCount() == 0) return;
    // The column as a model index, one less than in the grid. For order 3 the grid has 6 columns,
    // "X" is grid column 5 and index 4.
    const int X = Grid_.ColCount() - 2;
    emit dataChanged(index(0, X), index(rowCount() - 1, X), {Qt::ForegroundRole, Qt::ToolTipRole});
}

void TZYNTGridModel::SetXSystem(std::uint64_t Edits) {
    const bool WasStale = XStale();
    // The id may be older than Edits_, when the system was edited after the values' system was
    // taken; the column then shows as stale.
    XEdits_ = Edits;
    if (WasStale != XStale()) NotifyXColumn();
}

QVariant TZYNTGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole) return {};
    return Orientation == Qt::Horizontal ? Q(Grid_.Cell(0, Section + 1)) : Q(Grid_.Cell(Section + 1, 0));
}

Qt::ItemFlags TZYNTGridModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags Flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    // the unknowns are the calculation's to write
    return IsXColumn(Index.column() + 1) ? Flags : Flags | Qt::ItemIsEditable;
}

QString TZYNTGridModel::CellText(int Row, int Col) const { return Q(Grid_.Cell(Row, Col)); }

void TZYNTGridModel::SetCellText(int Row, int Col, const QString& Text) {
    // A new Typing_ value before the write keeps it from merging into earlier typing in the cell;
    // the one after it keeps later typing from merging into this step.
    BeginTyping();
    setData(index(Row - 1, Col - 1), Text, Qt::EditRole);
    BeginTyping();
}

void TZYNTGridModel::SetXColumn(const std::vector<std::string>& Texts) {
    const int X = Grid_.ColCount() - 1;
    // The shorter of the two lengths counts: with 2 texts and 3 rows, row 3 keeps what it had.
    const int Rows = std::min<int>(static_cast<int>(Texts.size()), Grid_.RowCount() - 1);
    if (Rows <= 0) return;
    for (int Row = 1; Row <= Rows; ++Row) Grid_.SetCell(Row, X, Texts[static_cast<std::size_t>(Row - 1)]);
    emit dataChanged(index(0, X - 1), index(Rows - 1, X - 1),
                     {Qt::DisplayRole, Qt::EditRole, Qt::BackgroundRole, Qt::ToolTipRole});
}

void TZYNTGridModel::SetOrder(std::int32_t N) {
    if (N == Grid_.LayoutOrder()) {
        Grid_.SetOrder(N); // the order text only
        return;
    }
    Record(QStringLiteral("порядок"), [&] {
        // Called without an undo text, so the enclosing Record makes the only step. CountEdit
        // waits until the reset has ended, because it emits dataChanged.
        ChangeSystem([&] {
            Grid_.SetOrder(N);
            return true;
        });
        CountEdit();
        return true;
    });
}

void TZYNTGridModel::ClearCells() {
    // With no undo text this moves Generation_ but neither records a step nor takes a new id.
    ChangeSystem([&] {
        Grid_.ClearCells();
        return true;
    });
}

QRect TZYNTGridModel::SetBlock(int Row, int Col, const TextBlock& Block) {
    // For order 3, a block of 4 rows at row 2 would end at row 5 and is cut to row 3. An empty
    // block ends above its own first row and is turned away below.
    const int LastRow = std::min<int>(Row + static_cast<int>(Block.size()) - 1, Grid_.LayoutOrder());
    const int LastCol = Grid_.ColCount() - 2; // the free terms
    if (Row < 1 || Col < 1 || Row > LastRow || Col > LastCol) return {};
    int Right = Col;
    // Right grows to the widest line written, since the lines of a block may differ in length.
    Record(QStringLiteral("вставку"), [&] {
        std::vector<CellRef> Merged;
        for (int R = Row; R <= LastRow; ++R) {
            const std::vector<std::string>& Texts = Block[static_cast<std::size_t>(R - Row)];
            // For order 3 the free terms are column 4, so 3 texts from column 3 would end at
            // column 5 and lose the last one.
            const int End = std::min<int>(Col + static_cast<int>(Texts.size()) - 1, LastCol);
            // A line without texts leaves its row as it is.
            if (End < Col) continue;
            Right = std::max(Right, End);
            // the row's cells before the block, the block, the row's cells after it: one rebuild per row
            Merged.clear();
            const RowView Old = Grid_.Row(R);
            auto It = Old.begin();
            // Stops at the first cell at or past Col, so it relies on the row yielding its cells
            // in column order; Merged is built in that order too.
            for (; It != Old.end() && (*It).Col < Col; ++It) Merged.push_back(*It);
            for (int C = Col; C <= End; ++C) {
                const std::string& Text = Texts[static_cast<std::size_t>(C - Col)];
                // A cell left out of the list becomes empty, which is how an empty text clears
                // what was there.
                if (!Text.empty()) Merged.push_back(CellRef{C, Text});
            }
            // Skips the old cells the block covers and keeps those to its right, the "X" cell
            // among them because End stops at the free terms.
            for (; It != Old.end(); ++It)
                if ((*It).Col > End) Merged.push_back(*It);
            Grid_.SetRow(R, Merged);
        }
        emit dataChanged(index(Row - 1, Col - 1), index(LastRow - 1, Right - 1));
        CountEdit();
        return true;
    });
    return QRect(QPoint(Col, Row), QPoint(Right, LastRow));
}

void TZYNTGridModel::ClearBlock(int Top, int Left, int Bottom, int Right) {
    Right = std::min(Right, Grid_.ColCount() - 2); // the "X" column stays
    Bottom = std::min(Bottom, Grid_.LayoutOrder());
    if (Top < 1 || Left < 1 || Top > Bottom || Left > Right) return;
    Record(QStringLiteral("удаление"), [&] {
        std::vector<CellRef> Kept;
        bool Changed = false;
        for (int R = Top; R <= Bottom; ++R) {
            Kept.clear();
            const RowView Old = Grid_.Row(R);
            for (const CellRef Cell : Old)
                if (Cell.Col < Left || Cell.Col > Right) Kept.push_back(Cell);
            // No cell fell inside the range, so the row is not rebuilt. If that holds for every
            // row, Change returns false and clearing blank cells leaves no undo step.
            if (Kept.size() == Old.size()) continue;
            Grid_.SetRow(R, Kept);
            Changed = true;
        }
        if (!Changed) return false;
        emit dataChanged(index(Top - 1, Left - 1), index(Bottom - 1, Right - 1));
        CountEdit();
        return true;
    });
}

void TZYNTGridModel::ChangeSystem(const std::function<bool()>& Change, const QString& UndoText) {
    const auto Replace = [&] {
        bool Changed = false;
        beginResetModel();
        // The reset must be closed on every path, or the views would stay in the middle of it; the
        // exception then travels on through Record, which pushes nothing.
        try {
            Changed = Change();
            if (Changed) ++Generation_;
        } catch (...) {
            endResetModel();
            throw;
        }
        endResetModel();
        return Changed;
    };
    // Without an undo text the caller is responsible for any id and undo step, as SetOrder is.
    if (UndoText.isEmpty()) {
        Replace();
        return;
    }
    Record(UndoText, [&] {
        if (!Replace()) return false;
        CountEdit();
        return true;
    });
}

QWidget* TZYNTCellDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                         const QModelIndex& Index) const {
    QWidget* Editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
    if (auto* Line = qobject_cast<QLineEdit*>(Editor)) {
        auto* Self = const_cast<TZYNTCellDelegate*>(this);
        // Uses textEdited, which setText does not emit, so loading the editor's text is not taken
        // for typing. The signal leads through the view to setData.
        connect(Line, &QLineEdit::textEdited, Self, [Self, Line] { emit Self->commitData(Line); });
        // Read when the editor opens, before a keystroke can reach the model; Escape writes this
        // text back.
        Line->setProperty(kOriginalText, Index.data(Qt::EditRole));
        if (auto* Model = qobject_cast<TZYNTGridModel*>(const_cast<QAbstractItemModel*>(Index.model())))
            Model->BeginTyping();
    }
    return Editor;
}

bool TZYNTCellDelegate::eventFilter(QObject* Object, QEvent* Event) {
    auto* Line = qobject_cast<QLineEdit*>(Object);
    if (Line && Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Paste)) {
        // a block from a spreadsheet goes into the cells, not into the one cell being edited
        const QString Text = QGuiApplication::clipboard()->text().trimmed();
        if (Text.contains(QLatin1Char('\t')) || Text.contains(QLatin1Char('\n'))) {
            // Commit before close, so the typed text is in the grid first. The paste request is
            // queued and runs after this handler has returned, not while the editor is still
            // processing its key.
            emit commitData(Line);
            emit closeEditor(Line, QAbstractItemDelegate::NoHint);
            if (auto* View = qobject_cast<TZYNTGridView*>(parent()))
                QMetaObject::invokeMethod(View, &TZYNTGridView::BlockPasteRequested, Qt::QueuedConnection);
            return true;
        }
    }
    if (Line && Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        // every keystroke is in the grid already: write the text from before the editing back
        Line->setText(Line->property(kOriginalText).toString());
        // Needed explicitly, because setText does not emit textEdited and the grid would keep the
        // typed text.
        emit commitData(Line);
        emit closeEditor(Line, QAbstractItemDelegate::RevertModelCache);
        return true;
    }
    return QStyledItemDelegate::eventFilter(Object, Event);
}

void TZYNTCellDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
    // The model echoes every keystroke back; leave the editor (and its cursor) alone then.
    if (auto* Line = qobject_cast<QLineEdit*>(Editor)) {
        if (Line->text() == Index.data(Qt::EditRole).toString()) return;
    }
    QStyledItemDelegate::setEditorData(Editor, Index);
}

void TZYNTGridView::keyPressEvent(QKeyEvent* Event) {
    const bool Tab = Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab;
    if (Tab && model()) {
        // Shift+Tab usually arrives as Key_Backtab; a Key_Tab with Shift held is treated the same
        // way.
        const bool Forward = Event->key() == Qt::Key_Tab && !(Event->modifiers() & Qt::ShiftModifier);
        const QModelIndex Current = currentIndex();
        const bool AtEnd = Forward ? Current.row() == model()->rowCount() - 1 &&
                                         Current.column() == model()->columnCount() - 1
                                   : Current.row() == 0 && Current.column() == 0;
        if ((Event->modifiers() & Qt::ControlModifier) || !Current.isValid() || AtEnd) {
            // The QWidget version is named on purpose: with Tab navigation on, the item view's
            // override turns the call into another Tab key press, which would come straight back
            // here.
            QWidget::focusNextPrevChild(Forward);
            Event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(Event);
}

bool TZYNTGridView::viewportEvent(QEvent* Event) {
    if (Event->type() == QEvent::ToolTip) {
        auto* Help = static_cast<QHelpEvent*>(Event);
        const QModelIndex Index = indexAt(Help->pos());
        if (Index.isValid() && !Index.data(Qt::ToolTipRole).isValid()) {
            // the whole text of a cell too narrow for it
            const QString Text = Index.data(Qt::DisplayRole).toString();
            // The 6 pixels are an allowance around the text: in a 40-pixel column a text of 35
            // pixels gets the tooltip, one of 34 does not.
            if (!Text.isEmpty() && fontMetrics().horizontalAdvance(Text) + 6 > columnWidth(Index.column())) {
                QToolTip::showText(Help->globalPos(), Text, viewport(), visualRect(Index));
                return true;
            }
        }
    }
    return QTableView::viewportEvent(Event);
}

TZYNTGridView::TZYNTGridView(QWidget* Parent) : QTableView(Parent) {
    // The delegate's parent has to be this view, since its event filter reaches
    // BlockPasteRequested through parent().
    setItemDelegate(new TZYNTCellDelegate(this));
    // One contiguous range at a time, in keeping with the single rectangle that ClearBlock takes.
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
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
    // A font height of 20 gives rows of 22 pixels; up to 16 the minimum of 18 applies.
    Rows->setDefaultSectionSize(qMax(18, fontMetrics().height() + 2));
    Rows->setSectionResizeMode(QHeaderView::Fixed);
    Rows->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Rows->setHighlightSections(false);
}

} // namespace zynt
