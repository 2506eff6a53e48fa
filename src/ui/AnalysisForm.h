#pragma once
// The window that shows the analysis of a system.

#include <QDialog>

#include "solvers/SystemAnalysis.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace zynt {

/// "Анализ системы": one row per fact (AnalysisLines), the suggested method
/// with its reason below them, and a button that puts that method into the
/// method box of the main window.
class TAnalysisForm : public QDialog {
    Q_OBJECT
public:
    explicit TAnalysisForm(QWidget* Parent = nullptr);

    /// Shows Analysis, numbers written with Separator.
    void ShowAnalysis(const TSystemAnalysis& Analysis, char Separator);

signals:
    /// The user took the suggested method (an index into MethodNames).
    void MethodChosen(int Method);

private:
    QTableWidget* Table;
    QLabel* MethodLabel;
    QLabel* ReasonLabel;
    QPushButton* UseMethodBtn;
    int Method_ = -1;
};

} // namespace zynt
