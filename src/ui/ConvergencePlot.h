#pragma once
// The convergence plot of the iterative methods: the root-mean-square residual
// of every sweep on a logarithmic axis, drawn while the run goes on and kept
// after it.
//
// Drawn with QPainter: one polyline, decade grid lines and their labels are
// all it needs, so no charting module is worth its weight. The points come
// from the progress window's ProgressModel, which receives them as queued
// copies (ReportSweep); the plot reads them on the GUI thread only.

#include <QElapsedTimer>
#include <QWidget>

#include <vector>

#include "progress/ProgressModel.h"

class QLabel;
class QTimer;

namespace zynt {

/// Paints a history of sweeps. Many sweeps share a pixel column: each column
/// draws the range of its sweeps, so a long run costs one pass per repaint.
class TConvergencePlot : public QWidget {
    Q_OBJECT
public:
    explicit TConvergencePlot(QWidget* Parent = nullptr);

    /// The history to draw (owned by the caller, read at every paint).
    void SetHistory(const std::vector<SweepPoint>* History) { History_ = History; }
    /// A horizontal line at the tolerance an absolute rule stops at; 0 for none.
    void SetTolerance(long double Tolerance) { Tolerance_ = Tolerance; }

    QSize sizeHint() const override { return {500, 260}; }
    QSize minimumSizeHint() const override { return {240, 160}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    const std::vector<SweepPoint>* History_ = nullptr;
    long double Tolerance_ = 0;
};

/// The window "Сходимость итераций": the plot and a line with the last sweep.
/// Repaints at most a few times a second however fast the sweeps arrive.
class TConvergenceForm : public QWidget {
    Q_OBJECT
public:
    TConvergenceForm(const ProgressModel& Model, char Separator, QWidget* Parent = nullptr);

    /// The model's history changed (a new point, or emptied by a new run).
    void HistoryChanged();
    /// A new run of an iterative method begins with this absolute tolerance (0: relative).
    void RunStarted(long double Tolerance);
    TConvergencePlot* Plot() const { return Plot_; }
    /// The text under the plot: the number of sweeps and the last rms.
    QString Summary() const;

private:
    void Refresh();

    const ProgressModel& Model_;
    char Separator_;
    TConvergencePlot* Plot_;
    QLabel* SummaryLabel;
    QTimer* RepaintTimer;
    QElapsedTimer SinceRefresh_;
    bool Dirty_ = false;
};

} // namespace zynt
