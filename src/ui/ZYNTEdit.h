#pragma once
// TZYNTEditForm: the main window. It owns the system being edited (a
// SystemGrid shown by ZYNTGrid), the file commands, the settings store and
// the calculation under way, and hosts every command of the main menu.
//
// A calculation runs on a worker thread over a snapshot of the grid; its
// progress goes to the progress window and its unknowns come back to the "X"
// column through queued calls. The window never closes or dies while a worker
// still runs: it cancels the run and waits for it first.

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CalculationRunner.h"
#include "app/FileCommands.h"
#include "model/SystemGrid.h"
#include "solvers/RunOptions.h"

class QAction;
class QComboBox;
class QLabel;
class QFrame;
class QLineEdit;
class QMenu;
class QSettings;

namespace zynt {

class TAboutBox;
class TConvergenceForm;
class TWindowsMenuItem;
class TZYNTGridModel;
class TZYNTGridView;
class TZYNTProgrForm;
class TZYNTThread;
class TAnalysisForm;
class TPortraitForm;
class TResidualsForm;
struct TSystemAnalysis;

class TZYNTEditForm : public QMainWindow {
    Q_OBJECT
public:
    /// Creates the window: caption, start directory, settings store, method
    /// box, then LoadSettings. The progress window and the About box come
    /// later through SetProgressForm and SetAboutBox. A StartFile (the file
    /// named on the command line) is opened in place of the settings' last
    /// loaded file.
    explicit TZYNTEditForm(QWidget* Parent = nullptr, const QString& StartFile = QString());
    ~TZYNTEditForm() override;

    void SetProgressForm(TZYNTProgrForm* Form) { ProgrForm_ = Form; }
    void SetAboutBox(TAboutBox* Box) { AboutBox_ = Box; }

    // The system editor.
    std::int32_t GetOrder() const;
    void SetOrder(std::int32_t N);
    void ApplyOrder();
    void ClearCells();
    void NewItemClick();
    void PrecisComboBoxChange();

    // The calculation.
    void CalculItemClick();
    /// "Анализ системы": the analysis runs like a calculation (worker thread,
    /// progress window, cancel) and its results open in their own window.
    void AnalyzeItemClick();
    /// "Портрет матрицы": where the nonzero coefficients are; a click goes to the cell.
    void PortraitItemClick();
    /// "Невязки": the residual of every equation with the "X" column as it stands.
    void ResidualsItemClick();
    bool CalculationRunning() const { return CalcThread_ != nullptr; }
    /// Cancels the run under way, if any, and returns once its worker has stopped.
    void StopCalculation();

    // The clipboard, the spreadsheet way: blocks of TAB-separated cells.
    void CopyItemClick();
    void CutItemClick();
    void PasteItemClick();
    void DeleteItemClick();
    /// Writes the "X" column, one value per line, to a file the user picks.
    void SaveSolutionItemClick();

    // The file commands.
    void OpenClick();
    void SaveItemClick();
    void SaveAsItemClick();
    void LoadedFileItemClick(TWindowsMenuItem* Entry);
    const QString& SaveDialogName() const { return SaveDialogName_; }

    // The settings.
    void LoadSettings();
    void SaveSettings();
    void ResetSettings();
    void ConfigSaveItemClick();
    void ConfigFaultItemClick();
    void AutoSaveItemClick();
    /// "Итерации…": ω, the tolerance and the limit of sweeps of methods 8 and 9.
    void IterationsItemClick();
    const TIterationSettings& IterationSettings() const { return Iterations_; }
    /// "График сходимости": the window with the rms of every sweep of the last iteration.
    void ConvergenceItemClick();
    TConvergenceForm* ConvergenceForm() const { return ConvergenceForm_; }

    void AboutItemClick();
    void CloseItemClick();
    void ExitItemClick();

    const QString& StartDir() const { return StartDir_; }
    FileCommands& Files() { return *Files_; }
    SystemGrid& Grid() { return Grid_; }
    TZYNTGridModel& GridModel() { return *GridModel_; }
    QSettings& Settings() { return *Settings_; }
    /// The paths of the recent-file entries, top first.
    QStringList RecentFiles() const;
    /// The text the status bar shows now (a failed run's cause, for one).
    QString StatusText() const;

signals:
    /// A calculation's worker has stopped and been released.
    void CalculationEnded();

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildControls();
    void BuildMenu();
    QAction* AddCommand(QMenu* Menu, const QString& Caption, const char* Name, void (TZYNTEditForm::*Handler)());
    void SizeEditExit();
    void SyncOrderField();
    void ShowCaption();
    void ShowSaveResult(const SaveResult& Result);
    void ShowOpenResult(const OpenResult& Result);
    void OpenSystem(const std::function<OpenResult()>& Open);
    void SaveFile(const QString& Name);
    /// Asks whether to save unsaved changes before they would be lost; false
    /// when the user cancels or the save did not succeed.
    bool MaybeSaveChanges();
    /// "Новый" without the question: an empty system, no current file.
    void NewSystem();
    /// The system on screen is that of the current file (opened, saved or new).
    void SetUnmodified();
    /// The system a run was started for: the grid's layout generation, its
    /// order and the id of its cells (TZYNTGridModel::Edits).
    struct RunSystem {
        std::uint64_t Generation = 0;
        std::int32_t Order = -1;
        std::uint64_t Edits = 0;
    };
    /// Whether the grid is still laid out for the system of a run.
    bool ShowsLayoutOf(const RunSystem& System) const;
    void RunEnded(RunOutcome Outcome, const RunFailure& Failure, const RunSystem& System,
                  const std::vector<std::string>& Unknowns);
    void AnalysisEnded(RunOutcome Outcome, const RunFailure& Failure, const TSystemAnalysis& Analysis,
                       const RunSystem& System);
    /// Makes Row, Col (grid numbering) the current cell and shows it.
    void GoToCell(std::int32_t Row, std::int32_t Col);
    char DecimalSeparator() const;
    void OpenSettings();
    /// The status bar's lasting part: the order, the filled cells, the current file.
    void ShowSystemInfo();
    void ScheduleSystemInfo();
    /// The selected block (grid numbering), or the current cell alone.
    QRect SelectedBlock() const;
    /// The selected block to the clipboard as text; false, with the user
    /// told why, when the block's text would be too long for it.
    bool CopyBlock();

    QString StartDir_;
    QString StartFile_; // taken by the first LoadSettings
    SystemGrid Grid_;
    std::unique_ptr<FileCommands> Files_;
    std::unique_ptr<QSettings> Settings_;
    QString SaveDialogName_;

    TZYNTProgrForm* ProgrForm_ = nullptr;
    TAboutBox* AboutBox_ = nullptr;
    TIterationSettings Iterations_;
    TConvergenceForm* ConvergenceForm_ = nullptr;
    std::unique_ptr<TZYNTThread> CalcThread_;
    TAnalysisForm* AnalysisForm_ = nullptr;   // made on first use, owned as children
    TPortraitForm* PortraitForm_ = nullptr;
    TResidualsForm* ResidualsForm_ = nullptr;
    bool ApplyingOrder_ = false;
    bool ClosingDown_ = false;

    TZYNTGridModel* GridModel_ = nullptr;
    QFrame* Panel1 = nullptr;
    QLineEdit* SizeEdit = nullptr;
    QComboBox* MethodComboBox = nullptr;
    QComboBox* PrecisComboBox = nullptr;
    TZYNTGridView* ZYNTGrid = nullptr;

    QMenu* FileMenu = nullptr;
    QAction* FileSepItem0 = nullptr;
    QAction* FileSepItem1 = nullptr;
    QAction* CalculItem = nullptr;
    QAction* AutoSaveItem = nullptr;
    QLabel* OrderInfo = nullptr;
    QLabel* FilledInfo = nullptr;
    QLabel* FileInfo = nullptr;
    bool InfoScheduled_ = false;
};

} // namespace zynt
