#include "ui/ConvergencePlot.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "text/NumberText.h"
#include "ui/QtText.h"

namespace zynt {

namespace {

const QString kCaption = QStringLiteral("Сходимость итераций");
const QString kXTitle = QStringLiteral("Итерация");
const QString kYTitle = QStringLiteral("Среднеквадратичная погрешность");
const QString kNoSweeps = QStringLiteral("Итераций пока нет: запустите метод 8 или 9");
const QString kSummary = QStringLiteral("Итераций: %1, последняя погрешность %2");
constexpr int kRepaintMs = 150;

/// The decimal logarithm of a residual; a zero residual sits at the floor.
double Log10Of(long double Rms, double Floor) {
    if (!(Rms > 0)) return Floor;
    return static_cast<double>(std::log10(Rms));
}

QString Decade(int Exponent) { return Exponent == 0 ? QStringLiteral("1") : QStringLiteral("1e%1").arg(Exponent); }

} // namespace

TConvergencePlot::TConvergencePlot(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("ConvergencePlot"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(kYTitle);
}

void TConvergencePlot::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.fillRect(rect(), palette().base());
    P.setPen(palette().text().color());
    const QFontMetrics Metrics = fontMetrics();
    const std::vector<SweepPoint> Empty;
    const std::vector<SweepPoint>& Points = History_ ? *History_ : Empty;

    // the frame leaves room for the decade labels on the left and the sweep numbers below
    const int Left = Metrics.horizontalAdvance(QStringLiteral("1e-9999")) + 10;
    const int Top = Metrics.height() + 6;
    const QRect Frame(Left, Top, std::max(10, width() - Left - 14), std::max(10, height() - Top - 2 * Metrics.height() - 12));
    P.drawText(QRect(0, 2, width(), Metrics.height()), Qt::AlignHCenter, kYTitle);
    P.drawText(QRect(Frame.left(), Frame.bottom() + Metrics.height() + 6, Frame.width(), Metrics.height()),
               Qt::AlignHCenter, kXTitle);
    if (Points.empty()) {
        P.drawRect(Frame);
        P.drawText(Frame, Qt::AlignCenter | Qt::TextWordWrap, kNoSweeps);
        return;
    }

    // the decades that hold every nonzero residual (and the tolerance line)
    double Low = HUGE_VAL, High = -HUGE_VAL;
    for (const SweepPoint& S : Points) {
        if (!(S.Rms > 0) || !std::isfinite(S.Rms)) continue;
        const double L = static_cast<double>(std::log10(S.Rms));
        Low = std::min(Low, L);
        High = std::max(High, L);
    }
    if (Tolerance_ > 0) {
        const double L = static_cast<double>(std::log10(Tolerance_));
        Low = std::min(Low, L);
        High = std::max(High, L);
    }
    if (Low > High) Low = High = 0;  // every residual zero
    // a little room below the lowest point, so a tolerance line never lies on the frame
    int Bottom = static_cast<int>(std::floor(Low - 0.1));
    int Ceiling = static_cast<int>(std::ceil(High));
    if (Ceiling <= Bottom) Ceiling = Bottom + 1;
    const double Floor = Bottom;  // where a zero residual is drawn
    const std::uint64_t LastSweep = std::max<std::uint64_t>(Points.back().Sweep, 2);

    const auto X = [&](std::uint64_t Sweep) {
        return Frame.left() + static_cast<double>(Sweep - 1) / static_cast<double>(LastSweep - 1) * Frame.width();
    };
    const auto Y = [&](double Log) { return Frame.bottom() - (Log - Bottom) / (Ceiling - Bottom) * Frame.height(); };

    // a grid line and a label at every decade (every few when there are many)
    const int Decades = Ceiling - Bottom;
    const int Step = std::max(1, Decades * (Metrics.height() + 4) / std::max(1, Frame.height()) + 1);
    QPen Grid(palette().mid().color());
    Grid.setStyle(Qt::DotLine);
    for (int E = Bottom; E <= Ceiling; E += Step) {
        const int Yd = static_cast<int>(std::lround(Y(E)));
        P.setPen(Grid);
        P.drawLine(Frame.left(), Yd, Frame.right(), Yd);
        P.setPen(palette().text().color());
        P.drawText(QRect(0, Yd - Metrics.height() / 2, Left - 6, Metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                   Decade(E));
    }
    // sweep numbers at the ends of the axis
    P.drawText(QRect(Frame.left() - 20, Frame.bottom() + 3, 40, Metrics.height()), Qt::AlignHCenter, QStringLiteral("1"));
    const QString LastText = QString::number(static_cast<qulonglong>(LastSweep));
    const int LastWidth = Metrics.horizontalAdvance(LastText);
    P.drawText(QRect(Frame.right() - LastWidth, Frame.bottom() + 3, LastWidth + 10, Metrics.height()), Qt::AlignLeft,
               LastText);
    P.drawRect(Frame);

    if (Tolerance_ > 0) {
        QPen Line(QColor(0xb0, 0x00, 0x20));
        Line.setStyle(Qt::DashLine);
        P.setPen(Line);
        const double Yt = Y(static_cast<double>(std::log10(Tolerance_)));
        P.drawLine(QPointF(Frame.left(), Yt), QPointF(Frame.right(), Yt));
    }

    // one vertical run per pixel column: the sweeps that fall in it, from their highest to their lowest
    QPainterPath Path;
    int Column = -1;
    double ColumnLow = 0, ColumnHigh = 0, ColumnLast = 0;
    bool Started = false;
    const auto Flush = [&] {
        if (Column < 0) return;
        if (!Started) {
            Path.moveTo(Column, ColumnHigh);
            Started = true;
        } else {
            Path.lineTo(Column, ColumnHigh);
        }
        if (ColumnLow != ColumnHigh) Path.lineTo(Column, ColumnLow);
        Path.lineTo(Column, ColumnLast);
    };
    for (const SweepPoint& S : Points) {
        const double Yp = Y(std::isfinite(S.Rms) ? Log10Of(S.Rms, Floor) : Ceiling);
        const int C = static_cast<int>(X(S.Sweep));
        if (C != Column) {
            Flush();
            Column = C;
            ColumnLow = ColumnHigh = Yp;
        } else {
            ColumnLow = std::max(ColumnLow, Yp);
            ColumnHigh = std::min(ColumnHigh, Yp);
        }
        ColumnLast = Yp;
    }
    Flush();
    P.setRenderHint(QPainter::Antialiasing, true);
    P.setClipRect(Frame.adjusted(0, -1, 1, 1));
    P.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 1.5));
    P.drawPath(Path);
}

TConvergenceForm::TConvergenceForm(const ProgressModel& Model, char Separator, QWidget* Parent)
    : QWidget(Parent, Qt::Window), Model_(Model), Separator_(Separator) {
    setObjectName(QStringLiteral("TConvergenceForm"));
    setWindowTitle(kCaption);
    // Closing the main window ends the program even while this one is shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    Plot_ = new TConvergencePlot(this);
    Plot_->SetHistory(&Model_.Sweeps());
    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    SummaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Plot_, 1);
    Layout->addWidget(SummaryLabel);

    // the last change of a burst, shown once the burst is over
    RepaintTimer = new QTimer(this);
    RepaintTimer->setSingleShot(true);
    RepaintTimer->setInterval(kRepaintMs);
    connect(RepaintTimer, &QTimer::timeout, this, [this] {
        if (Dirty_) Refresh();
    });
    Refresh();
}

void TConvergenceForm::RunStarted(long double Tolerance) {
    Plot_->SetTolerance(Tolerance);
    Refresh();
}

void TConvergenceForm::HistoryChanged() {
    // At most one repaint per interval, paced by the changes themselves: while
    // sweeps pour in, the queue they arrive by can keep timers from firing.
    if (!SinceRefresh_.isValid() || SinceRefresh_.elapsed() >= kRepaintMs) {
        Refresh();
        return;
    }
    Dirty_ = true;
    if (!RepaintTimer->isActive()) RepaintTimer->start();
}

QString TConvergenceForm::Summary() const {
    const std::vector<SweepPoint>& Points = Model_.Sweeps();
    if (Points.empty()) return kNoSweeps;
    return kSummary.arg(static_cast<qulonglong>(Points.back().Sweep)).arg(Q(FormatGeneral(Points.back().Rms, Separator_)));
}

void TConvergenceForm::Refresh() {
    Dirty_ = false;
    SinceRefresh_.restart();
    SummaryLabel->setText(Summary());
    // Painted now, not scheduled: a scheduled repaint waits for a timer, which
    // a fast iteration's stream of queued calls can hold off until the run ends.
    if (isVisible()) {
        SummaryLabel->repaint();
        Plot_->repaint();
    }
}

} // namespace zynt
