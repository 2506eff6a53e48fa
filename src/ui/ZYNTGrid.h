#pragma once
// ZYNTGrid: the system editor, a table view over the SystemGrid of the main
// window.
//
// The model shows the data cells (rows 1 … n, columns 1 … n + 2); row 0 and
// column 0 of the grid are the view's headers. Every change of the grid's
// layout goes through the model, which also counts those changes
// (Generation), so a calculation can tell whether the system it was started
// for is still the one on screen. It also counts the edits of the system
// (coefficients, free terms, a new order: Edits), so the "X" column can be
// drawn as stale once the system it was computed for has changed, and it
// marks a coefficient or free term whose text is no number as soon as it is
// typed.

#include <QAbstractTableModel>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUndoStack>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/BlockText.h"
#include "model/SystemGrid.h"

namespace zynt {

/// The tooltip of an "X" value computed for a system that has changed since.
inline constexpr const char* kStaleXText = "Устарело: система изменена после расчета (F9 — пересчитать)";

/// The system at one moment, as an undo step keeps it: the grid (its rows are
/// shared with the editor until either changes them), the id of that state
/// and the file it belonged to.
struct SystemState {
    SystemGrid Grid;
    std::uint64_t Id = 0;
    std::string FileName;
};

class TZYNTGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TZYNTGridModel(SystemGrid& Grid, QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    SystemGrid& Grid() { return Grid_; }
    const SystemGrid& Grid() const { return Grid_; }

    /// Grid cell (Row, Col) in the grid's own numbering (1 … n, 1 … n + 2).
    QString CellText(int Row, int Col) const;
    /// Sets one cell as one undo step of its own.
    void SetCellText(int Row, int Col, const QString& Text);
    /// Fills the "X" column with a run's unknowns, Texts[i] in row i + 1 (an
    /// empty text empties the cell; rows beyond the grid are left out), as one
    /// change of the view. No undo step: the unknowns are no edit of the system.
    void SetXColumn(const std::vector<std::string>& Texts);
    /// A cell editor opens: the keystrokes that follow in one cell are one undo step.
    void BeginTyping() { ++Typing_; }

    /// Lays the grid out for order N (see SystemGrid::SetOrder).
    void SetOrder(std::int32_t N);
    /// Empties every data cell.
    void ClearCells();
    /// Puts Block with its top-left cell at (Row, Col), grid numbering, as one
    /// edit of the system; an empty text empties its cell. Cells beyond the
    /// free terms and rows beyond the order are left out (enlarge the order
    /// first), and the "X" column is never written. Returns the cells the block
    /// covers (grid numbering; x the column, y the row), empty when none.
    QRect SetBlock(int Row, int Col, const TextBlock& Block);
    /// Empties the coefficients and free terms of rows Top … Bottom, columns
    /// Left … Right (grid numbering), as one edit of the system.
    void ClearBlock(int Top, int Left, int Bottom, int Right);
    /// Runs Change, which may change the grid in any way (a file reader) and
    /// returns whether it replaced the system; redraws everything, also when
    /// Change throws (it must then have changed nothing). With an UndoText the
    /// replacement is one undo step ("Новый", a file opened).
    void ChangeSystem(const std::function<bool()>& Change, const QString& UndoText = QString());

    /// Every change of the system is an undo step: typing (one step per
    /// cell), paste, cut, delete, a new order, "Новый", a file opened. Undo
    /// and redo put back the cells, the order and the file; the "X" column
    /// keeps the last run's unknowns (drawn stale when they do not belong).
    QUndoStack& UndoStack() { return *Undo_; }
    /// How undo reads and puts back the current file name.
    void SetFileHooks(std::function<std::string()> Get, std::function<void(const std::string&)> Put);
    /// Puts State back (an undo or redo step).
    void Restore(const SystemState& State);
    /// Puts one row back as it was when the system's id was Id (the undo step
    /// of typing into a cell keeps the row, not the whole grid).
    void RestoreRow(int Row, const detail::RowRef& Cells, std::uint64_t Id);

    /// Counts the changes that replace the system: a new order, New, a file read.
    std::uint64_t Generation() const { return Generation_; }

    /// The id of the system on screen: every edit (a coefficient or free
    /// term, a new order) makes a new one, an undo brings the old one back.
    /// The "X" column does not count.
    std::uint64_t Edits() const { return Edits_; }
    /// The "X" column now holds the unknowns of the system whose id is Edits.
    void SetXSystem(std::uint64_t Edits);
    /// Whether the system has been edited since its "X" values were computed.
    bool XStale() const { return Edits_ != XEdits_; }

    /// The decimal separator that cell texts are checked with.
    void SetSeparator(char Separator) { Separator_ = Separator; }
    /// Whether a data cell holds a coefficient or free term that is no number.
    bool IsBadNumber(int Row, int Col) const;

signals:
    /// The user changed the system (see Edits).
    void SystemEdited();

private:
    bool IsXColumn(int Col) const { return Col == Grid_.ColCount() - 1; }
    void CountEdit();
    SystemState Capture() const;
    /// Runs Change and, when it changed the system, records it as one undo step.
    /// Steps with the same MergeCell (row * 65536 + column; -1: none) typed in one
    /// editor session, one after the other, merge.
    void Record(const QString& Text, const std::function<bool()>& Change, std::int64_t MergeCell = -1);
    void NotifyXColumn();

    SystemGrid& Grid_;
    std::uint64_t Generation_ = 0;
    std::uint64_t Edits_ = 0;
    std::uint64_t XEdits_ = 0;
    std::uint64_t NextId_ = 0;
    std::uint64_t Typing_ = 0;
    QUndoStack* Undo_;
    std::function<std::string()> GetFile_;
    std::function<void(const std::string&)> PutFile_;
    char Separator_ = '.';
};

/// Keeps the grid's text equal to what is typed, keystroke by keystroke, so a
/// command chosen while a cell is being edited sees the typed text.
class TZYNTCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;

protected:
    /// Escape puts back the text the cell had when its editor opened.
    bool eventFilter(QObject* Object, QEvent* Event) override;
};

/// Tab walks the cells and leaves the grid from its last cell (Shift+Tab from
/// its first); Ctrl+Tab leaves at once. A cell whose text does not fit its
/// column shows the whole text as its tooltip.
class TZYNTGridView : public QTableView {
    Q_OBJECT
public:
    explicit TZYNTGridView(QWidget* Parent = nullptr);

signals:
    /// Ctrl+V of a block while a cell was being edited: paste it as cells.
    void BlockPasteRequested();

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;
};

} // namespace zynt
