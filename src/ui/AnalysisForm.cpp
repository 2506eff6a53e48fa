/*
 * Shows the analysis of a system as a two-column table of facts with the suggested method and its
 * reason underneath. ShowAnalysis turns the analysis into keyed lines, sends each one by its key
 * to the table or a label, and then fits the window to the result. It also stores the suggested
 * method's index, which the button's click handler later emits as a signal, so the two share
 * Method_.
 */
#include "ui/AnalysisForm.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/QtText.h"

namespace zynt {

TAnalysisForm::TAnalysisForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("AnalysisForm"));
    setWindowTitle(QStringLiteral("Анализ системы"));
    auto* Layout = new QVBoxLayout(this);
    Table = new QTableWidget(0, 2, this);
    Table->setObjectName(QStringLiteral("AnalysisTable"));
    Table->horizontalHeader()->hide();
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // With no scroll bar, rows beyond the table's height would be out of sight, so ShowAnalysis
    // sets the height to fit them all.
    Table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Layout->addWidget(Table);
    MethodLabel = new QLabel(this);
    MethodLabel->setObjectName(QStringLiteral("MethodLabel"));
    MethodLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Layout->addWidget(MethodLabel);
    ReasonLabel = new QLabel(this);
    ReasonLabel->setObjectName(QStringLiteral("ReasonLabel"));
    ReasonLabel->setWordWrap(true);
    ReasonLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Layout->addWidget(ReasonLabel);
    auto* Buttons = new QDialogButtonBox(this);
    // The action role gives the button no closing effect: a click emits MethodChosen and leaves
    // the window open. Only the reject role of the other button is wired to close it.
    UseMethodBtn = Buttons->addButton(QStringLiteral("&Выбрать этот метод"), QDialogButtonBox::ActionRole);
    UseMethodBtn->setObjectName(QStringLiteral("UseMethodBtn"));
    QPushButton* CloseBtn = Buttons->addButton(QStringLiteral("&Закрыть"), QDialogButtonBox::RejectRole);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    Layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(UseMethodBtn, &QPushButton::clicked, this, [this] {
        if (Method_ >= 0) emit MethodChosen(Method_);
    });
    resize(640, 0);
}

void TAnalysisForm::ShowAnalysis(const TSystemAnalysis& Analysis, char Separator) {
    Method_ = Analysis.SuggestedMethod;
    // A negative index means there is no method to suggest, so there is nothing to choose.
    UseMethodBtn->setEnabled(Method_ >= 0);
    // Drops the rows of the previous analysis, since the form can be filled repeatedly.
    Table->setRowCount(0);
    for (const TAnalysisLine& Line : AnalysisLines(Analysis, Separator)) {
        if (Line.Key == "method_index") continue;
        // the method and its reason go below the facts, where a long reason can wrap
        if (Line.Key == "method") {
            // The bold tags make the label read its text as rich text, so the value is escaped to
            // keep characters such as "<" literal.
            MethodLabel->setText(Q(Line.Label) + QStringLiteral(": <b>") + Q(Line.Value).toHtmlEscaped() +
                                 QStringLiteral("</b>"));
            continue;
        }
        if (Line.Key == "reason") {
            ReasonLabel->setText(Q(Line.Label) + QStringLiteral(": ") + Q(Line.Value));
            continue;
        }
        const int Row = Table->rowCount();
        Table->insertRow(Row);
        auto* Label = new QTableWidgetItem(Q(Line.Label));
        // The key travels with the row as hidden data, so a row can be identified without its
        // displayed label.
        Label->setData(Qt::UserRole, Q(Line.Key));
        Table->setItem(Row, 0, Label);
        Table->setItem(Row, 1, new QTableWidgetItem(Q(Line.Value)));
    }
    // Must precede the sum below, which reads the final row heights. For example, a frame of 1 and
    // ten rows of 24 give 2 + 240 = 242.
    Table->resizeRowsToContents();
    // as tall as the facts, no taller
    int Height = 2 * Table->frameWidth();
    for (int Row = 0; Row < Table->rowCount(); ++Row) Height += Table->rowHeight(Row);
    Table->setFixedHeight(Height);
    adjustSize();
}

} // namespace zynt
