// The analysis, the sparsity portrait and the residuals, driven from the main
// window's "&Анализ" menu.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include "UiTestSupport.h"
#include "solvers/MethodRegistry.h"
#include "ui/Application.h"
#include "ui/PortraitForm.h"
#include "ui/ResidualsForm.h"
#include "ui/ZYNTEdit.h"
#include "ui/ZYNTGrid.h"
#include "ui/ZYNTProgr.h"

using namespace zynt;
using namespace zynt::test;

class AnalysisTest : public QObject {
    Q_OBJECT

    TZYNTEditForm& Edit() { return *Windows_->EditForm; }
    void SetCell(int Row, int Col, const QString& Text) { Edit().GridModel().SetCellText(Row, Col, Text); }
    void Trigger(const char* Item) { Child<QAction>(Edit(), Item)->trigger(); }
    QModelIndex Current() { return Child<TZYNTGridView>(Edit(), "ZYNTGrid")->currentIndex(); }

private slots:
    void initTestCase() { SetApplicationTitle(); }
    void init() {
        Sandbox_ = std::make_unique<Sandbox>();
        Dialogs_ = std::make_unique<ScriptedDialogs>();
        Windows_ = std::make_unique<TZYNTWindows>();
        Edit().show();
    }
    void cleanup() {
        Windows_.reset();
        Dialogs_.reset();
        Sandbox_.reset();
    }

    // The system a method without exchanges gets wrong (a 1e-20 pivot): the
    // analysis runs with the progress window, shows its facts and offers the
    // method with pivoting, which one click puts into the method box.
    void analysisShowsItsFactsAndOffersAMethod() {
        Edit().SetOrder(3);
        const QStringList Rows[] = {{"1e-20", "1", "1", "-2"}, {"1", "1", "0", "-2"}, {"0", "1", "3", "-4"}};
        for (int R = 0; R < 3; ++R)
            for (int C = 0; C < 4; ++C) SetCell(R + 1, C + 1, Rows[R][C]);
        Child<QComboBox>(Edit(), "MethodComboBox")->setCurrentIndex(0);
        Trigger("AnalyzeItem");
        QVERIFY(WaitFor([&] { return !Edit().CalculationRunning(); }));
        auto* Form = Child<QDialog>(Edit(), "AnalysisForm");
        QVERIFY(Form->isVisible());
        auto* Table = Child<QTableWidget>(*Form, "AnalysisTable");
        QMap<QString, QString> Facts;
        for (int R = 0; R < Table->rowCount(); ++R)
            Facts[Table->item(R, 0)->data(Qt::UserRole).toString()] = Table->item(R, 1)->text();
        QCOMPARE(Facts["order"], QStringLiteral("3"));
        QCOMPARE(Facts["nonzero_coefficients"], QStringLiteral("7"));
        QCOMPARE(Facts["diagonally_dominant"], QStringLiteral("нет"));
        QCOMPARE(Facts["smallest_pivot_ratio"], QStringLiteral("1e-20"));
        QVERIFY(Child<QLabel>(*Form, "MethodLabel")->text().contains(QString::fromStdString(MethodNames[1])));
        QVERIFY(Windows_->ProgrForm->LogLines().contains(QStringLiteral("Анализ системы")));
        QCOMPARE(Edit().StatusText(), QStringLiteral("Анализ закончен"));

        Child<QPushButton>(*Form, "UseMethodBtn")->click();
        QCOMPARE(Child<QComboBox>(Edit(), "MethodComboBox")->currentIndex(), 1);
    }

    // A cell that is no number: no analysis window, the cause in the status bar, the cell current.
    void analysisOfABadCellPointsAtIt() {
        Edit().SetOrder(2);
        SetCell(1, 1, "2");
        SetCell(2, 1, "1");
        SetCell(2, 2, "x");
        Trigger("AnalyzeItem");
        QVERIFY(WaitFor([&] { return !Edit().CalculationRunning(); }));
        QVERIFY(!Edit().findChild<QDialog*>(QStringLiteral("AnalysisForm")));
        QCOMPARE(Edit().StatusText(), QStringLiteral("Строка 2, столбец 2: «x» — не число"));
        QCOMPARE(Current(), Edit().GridModel().index(1, 1));
        // and in the window that says the analysis failed
        const auto* Cause = Windows_->ProgrForm->findChild<QLabel*>(QStringLiteral("CauseLabel"));
        QVERIFY(Cause && Cause->isVisibleTo(Windows_->ProgrForm.get()));
        QCOMPARE(Cause->text(), QStringLiteral("Строка 2, столбец 2: «x» — не число"));
        // the next analysis starts without it
        SetCell(2, 2, "3");
        Trigger("AnalyzeItem");
        QVERIFY(WaitFor([&] { return !Edit().CalculationRunning(); }));
        QVERIFY(!Cause->isVisibleTo(Windows_->ProgrForm.get()));
    }

    // The portrait names the cell under the pointer and a click makes it current.
    void portraitHoverAndClick() {
        constexpr int n = 400;
        Edit().SetOrder(n);
        for (int R = 1; R <= n; ++R) SetCell(R, R, "4");
        SetCell(300, 120, "1");
        Trigger("PortraitItem");
        auto* Form = Child<TPortraitForm>(Edit(), "PortraitForm");
        QVERIFY(QTest::qWaitForWindowExposed(Form));
        TPortraitView& View = Form->View();
        QCOMPARE(View.Portrait().Nonzeros, static_cast<std::uint64_t>(n + 1));
        // the middle of the pixel that holds cell (300, 120)
        const QRect Square = QRect(QPoint(0, 0), View.size());
        const int Side = std::min(Square.width(), Square.height()) - 2;
        const QPoint Origin((View.width() - Side) / 2, (View.height() - Side) / 2);
        const QPoint At = Origin + QPoint((119 * Side + Side / 2) / n, (299 * Side + Side / 2) / n);
        std::int32_t Row = 0;
        std::int32_t Col = 0;
        QVERIFY(View.CellAtPoint(At, Row, Col));
        QVERIFY2(std::abs(Row - 300) <= n / Side + 1 && std::abs(Col - 120) <= n / Side + 1,
                 qPrintable(QStringLiteral("%1, %2").arg(Row).arg(Col)));
        // a move with no button down, as the pointer passing over
        QMouseEvent Move(QEvent::MouseMove, QPointF(At), QPointF(View.mapToGlobal(At)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&View, &Move);
        QVERIFY(Child<QLabel>(*Form, "PortraitInfo")->text().startsWith(QStringLiteral("Строка %1, столбец %2").arg(Row).arg(Col)));
        QTest::mouseClick(&View, Qt::LeftButton, {}, At);
        QCOMPARE(Current(), Edit().GridModel().index(Row - 1, Col - 1));
    }

    // The residuals with the "X" column as it stands, largest first; a sort by
    // equation and a double click that goes to the row.
    void residualsLargestFirst() {
        // 2·x + 4 = 0, x₂ − 3 = 0 with x = (−2, 5): residuals 0 and 2
        Edit().SetOrder(2);
        SetCell(1, 1, "2");
        SetCell(1, 3, "4");
        SetCell(2, 2, "1");
        SetCell(2, 3, "-3");
        SetCell(1, 4, "-2");
        SetCell(2, 4, "5");
        Trigger("ResidualsItem");
        auto* Form = Child<TResidualsForm>(Edit(), "ResidualsForm");
        QVERIFY(Form->isVisible());
        TResidualModel& Model = Form->Model();
        QCOMPARE(Model.rowCount(), 2);
        QCOMPARE(Model.data(Model.index(0, 0)).toInt(), 2);
        QCOMPARE(Model.data(Model.index(0, 1)).toString(), QStringLiteral("2"));
        QCOMPARE(Model.data(Model.index(1, 1)).toString(), QStringLiteral("0"));
        auto* Table = Child<QTableView>(*Form, "ResidualsTable");
        Table->sortByColumn(0, Qt::AscendingOrder);
        QCOMPARE(Model.data(Model.index(0, 0)).toInt(), 1);
        const QModelIndex Second = Model.index(1, 0);
        emit Table->doubleClicked(Second);
        QCOMPARE(Current().row(), 1);
    }

private:
    std::unique_ptr<Sandbox> Sandbox_;
    std::unique_ptr<ScriptedDialogs> Dialogs_;
    std::unique_ptr<TZYNTWindows> Windows_;
};

QTEST_MAIN(AnalysisTest)
#include "tst_analysis.moc"
