#pragma once
// The progress window of a calculation.
//
// TZYNTProgrForm draws a ProgressModel; the worker reaches it only through
// Channel(), whose operations arrive here as queued calls in the order they
// were made. Bar steps are coalesced: the worker publishes the position and a
// short poll timer shows the latest one, so a fast run is never slowed by
// repainting.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

#include "progress/ProgressModel.h"
#include "progress/QueuedProgressChannel.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QAction;

namespace zynt {

class TZYNTProgrForm : public QDialog, private ProgressObserver {
    Q_OBJECT
public:
    explicit TZYNTProgrForm(QWidget* Parent = nullptr);
    ~TZYNTProgrForm() override;

    /// The channel a calculation reports through (worker thread).
    TProgressChannel& Channel() { return Channel_; }
    ProgressModel& Model() { return Model_; }

    /// On: the program is closing during a run; the run is cancelled and stays
    /// cancelled even if its StartRun is still on the way. Off once it has ended.
    void Abandon(bool On);

    /// The log as the window holds it, one string per line.
    QStringList LogLines() const;

    /// Shows why a run failed, under the log, the window growing to hold the
    /// whole text; an empty Cause hides it and gives the window back its size.
    /// The log keeps its one closing line: the cause is no line of it.
    void ShowCause(const QString& Cause);

    void CancelBtnClick();
    void SaveMenuItemClick();
    void ClearMenuItemClick();

signals:
    /// The model's convergence history changed (a sweep arrived, or a run emptied it).
    void HistoryChanged();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    void ElementChanged(ProgressElement Element) override;
    void LineAdded(const std::string& Line) override;
    void LogCleared() override;
    void SweepsChanged() override { emit HistoryChanged(); }
    void ShowCentred();
    void ShowMemoMenu(const QPoint& Pos);
    void CancelBtnPressed();
    void CancelBtnClicked();
    /// Whether the button's caption has stood long enough to be what a click aimed at.
    bool CaptionSettled() const;

    ProgressModel Model_;
    QueuedProgressChannel Channel_;
    bool Abandoned_ = false;
    bool Placed_ = false;
    // The button acts on the caption it showed when it was pressed, once per
    // press, and not on a caption that appeared under a click already on its way.
    QElapsedTimer CaptionAge_;
    QString PressedCaption_;

    QLabel* StepNameLabel;
    QLabel* ProgressLabel;
    QLabel* TimeLabel;
    QProgressBar* ProgressBar;
    QPlainTextEdit* Memo;
    QLabel* CauseLabel;
    QPushButton* CancelBtn;
    QTimer* Timer;
    QTimer* BarTimer;
    QMenu* MemoPopupMenu;
    QAction* SaveMenuItem;
    QAction* ClearMenuItem;
};

} // namespace zynt
