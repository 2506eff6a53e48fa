#pragma once
// The sparsity portrait window: where the nonzero coefficients are.

#include <QDialog>
#include <QImage>

#include <cstdint>

#include "model/SparsityPortrait.h"

class QLabel;

namespace zynt {

class SystemGrid;

/// The square of the portrait, drawn from counts per pixel at the widget's
/// own resolution: a darker dot holds more nonzero cells. Hovering names the
/// row and column under the pointer; a click asks to go to that cell.
class TPortraitView : public QWidget {
    Q_OBJECT
public:
    explicit TPortraitView(const SystemGrid& Grid, QWidget* Parent = nullptr);

    /// Counts the grid again at the current size and repaints.
    void Refresh();
    const TSparsityPortrait& Portrait() const { return Portrait_; }
    /// The cell (grid numbering, 1 … n) under a point of the widget; false outside the square.
    bool CellAtPoint(const QPoint& Point, std::int32_t& Row, std::int32_t& Col) const;

signals:
    void CellHovered(std::int32_t Row, std::int32_t Col, std::uint32_t Count);
    void CellClicked(std::int32_t Row, std::int32_t Col);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    QRect Square() const;

    const SystemGrid& Grid_;
    TSparsityPortrait Portrait_;
    QImage Image_;
};

/// "Портрет матрицы": the view and a line that says what is under the pointer.
class TPortraitForm : public QDialog {
    Q_OBJECT
public:
    explicit TPortraitForm(const SystemGrid& Grid, QWidget* Parent = nullptr);
    TPortraitView& View() { return *View_; }
    void Refresh();

signals:
    void CellClicked(std::int32_t Row, std::int32_t Col);

private:
    void ShowSummary();

    TPortraitView* View_;
    QLabel* InfoLabel;
};

} // namespace zynt
