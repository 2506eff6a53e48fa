/*
 * Draws where a grid has nonzero cells and translates mouse positions back into rows and columns.
 * The view's Refresh counts the cells per pixel and builds an image; painting only draws that
 * stored image, so a change in the grid shows after the next Refresh or resize. Hovering and
 * clicking leave the view as signals: the form writes the hovered cell into its info line and
 * passes clicks on to its own listeners.
 */
#include "ui/PortraitForm.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "model/SystemGrid.h"

namespace zynt {

namespace {

QString CellText(std::int32_t Row, std::int32_t Col) {
    return QStringLiteral("Строка %1, столбец %2").arg(Row).arg(Col);
}

} // namespace

// The grid is held by reference and read at each Refresh, so it must outlive the view.
TPortraitView::TPortraitView(const SystemGrid& Grid, QWidget* Parent) : QWidget(Parent), Grid_(Grid) {
    setObjectName(QStringLiteral("PortraitView"));
    // Without tracking, move events would arrive only while a button is held down, and hovering
    // would report nothing.
    setMouseTracking(true);
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

QRect TPortraitView::Square() const {
    // Two pixels are kept for the frame. The floor of 1 keeps the divisions in CellAtPoint valid
    // in a tiny widget. A widget of 500 by 300 gives a side of 298 at (101, 1).
    const int Side = std::max(1, std::min(width(), height()) - 2);
    return QRect((width() - Side) / 2, (height() - Side) / 2, Side, Side);
}

void TPortraitView::Refresh() {
    const QRect Area = Square();
    // Counted in device pixels to stay sharp on a scaled screen: 298 logical pixels at a ratio of
    // 1.5 make 447.
    const int Pixels = static_cast<int>(std::lround(Area.width() * devicePixelRatioF()));
    Portrait_ = CountSparsity(Grid_, Pixels);
    const std::int32_t Side = Portrait_.Side;
    Image_ = QImage(Side, Side, QImage::Format_RGB32);
    // A new QImage has undefined contents, and the loop below skips empty pixels, so the white
    // must come from here.
    Image_.fill(Qt::white);
    // darker where a pixel holds more cells, on a logarithmic scale
    const double Top = std::log1p(static_cast<double>(std::max<std::uint32_t>(Portrait_.MaxCount, 1)));
    for (std::int32_t y = 0; y < Side; ++y) {
        auto* Line = reinterpret_cast<QRgb*>(Image_.scanLine(y));
        for (std::int32_t x = 0; x < Side; ++x) {
            const std::uint32_t Count = Portrait_.At(x, y);
            if (Count == 0) continue;
            const double Weight = Top > 0 ? std::log1p(static_cast<double>(Count)) / Top : 1;
            // With a maximum of 7, a count of 1 weighs log 2 / log 8 = 1/3, giving Light 113 and
            // the colour (56, 76, 176). A count of 7 gives Light 0 and the darkest colour, (0, 20,
            // 120).
            const int Light = static_cast<int>(170 - 170 * Weight);
            Line[x] = qRgb(Light / 2, Light / 2 + 20, 120 + Light / 2);
        }
    }
    update();
}

bool TPortraitView::CellAtPoint(const QPoint& Point, std::int32_t& Row, std::int32_t& Col) const {
    const QRect Area = Square();
    if (!Area.contains(Point) || Portrait_.Order < 1) return false;
    // Half a pixel aims at the pixel's centre and keeps the fraction strictly between 0 and 1: on
    // a side of 298 it runs from 0.5/298 to 297.5/298.
    Col = CellAt((Point.x() - Area.left() + 0.5) / Area.width(), Portrait_.Order);
    Row = CellAt((Point.y() - Area.top() + 0.5) / Area.height(), Portrait_.Order);
    return true;
}

void TPortraitView::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.fillRect(rect(), palette().window());
    const QRect Area = Square();
    Painter.drawImage(Area, Image_);
    Painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so this frame
    // lies just outside the image on all four sides.
    Painter.drawRect(Area.adjusted(-1, -1, 0, 0));
}

// Qt also sends a resize event before a widget is first shown, so the image exists by the first
// paint.
void TPortraitView::resizeEvent(QResizeEvent*) { Refresh(); }

void TPortraitView::mouseMoveEvent(QMouseEvent* Event) {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    if (!CellAtPoint(Event->position().toPoint(), Row, Col)) return;
    // The cell is mapped back to its dot in the portrait, so Count covers every cell that shares
    // the dot. Columns run along x and rows along y.
    const std::int32_t x = PixelOf(Col, Portrait_.Side, Portrait_.Order);
    const std::int32_t y = PixelOf(Row, Portrait_.Side, Portrait_.Order);
    const std::uint32_t Count = Portrait_.At(x, y);
    QToolTip::showText(Event->globalPosition().toPoint(), CellText(Row, Col), this);
    emit CellHovered(Row, Col, Count);
}

void TPortraitView::mousePressEvent(QMouseEvent* Event) {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    if (Event->button() == Qt::LeftButton && CellAtPoint(Event->position().toPoint(), Row, Col))
        emit CellClicked(Row, Col);
}

TPortraitForm::TPortraitForm(const SystemGrid& Grid, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("PortraitForm"));
    setWindowTitle(QStringLiteral("Портрет матрицы"));
    auto* Layout = new QVBoxLayout(this);
    View_ = new TPortraitView(Grid, this);
    Layout->addWidget(View_, 1);
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("PortraitInfo"));
    InfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Layout->addWidget(InfoLabel);
    connect(View_, &TPortraitView::CellHovered, this, [this](std::int32_t Row, std::int32_t Col, std::uint32_t Count) {
        const std::int32_t n = View_->Portrait().Order;
        // The block size is rounded up: order 1000 on a side of 298 gives (1000 + 297) / 298 = 4,
        // shown as ≈4 × 4. When the side is not smaller than the order, Count just tells zero from
        // nonzero.
        const std::int32_t Side = View_->Portrait().Side;
        QString Text = CellText(Row, Col);
        // a dot stands for a block of cells when the order exceeds the pixels
        if (Side < n)
            Text += QStringLiteral(" — ненулевых в точке: %1 (≈%2 × %2 ячеек)").arg(Count).arg((n + Side - 1) / Side);
        else
            Text += Count ? QStringLiteral(" — ненулевой") : QStringLiteral(" — нуль");
        // Replaces the summary, which returns at the form's next Refresh.
        InfoLabel->setText(Text);
    });
    connect(View_, &TPortraitView::CellClicked, this, &TPortraitForm::CellClicked);
    resize(560, 600);
}

void TPortraitForm::Refresh() {
    // The count must come first, because the summary reads its order and total from the new
    // portrait.
    View_->Refresh();
    ShowSummary();
}

void TPortraitForm::ShowSummary() {
    const TSparsityPortrait& P = View_->Portrait();
    InfoLabel->setText(QStringLiteral("Порядок %1, ненулевых коэффициентов %2; щелчок переходит к ячейке")
                           .arg(P.Order)
                           .arg(static_cast<qulonglong>(P.Nonzeros)));
}

} // namespace zynt
