// The main window: menu, controls, the system editor, the calculation
// command and closing.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QUndoStack>
#include <QtTest>

#include <string>

#include "UiTestSupport.h"
#include "app/CalculationRunner.h"
#include "files/FileFormats.h"
#include "solvers/MethodRegistry.h"
#include "storage/Items.h"
#include "text/NumberText.h"
#include "ui/About.h"
#include "ui/Application.h"
#include "ui/ZYNTEdit.h"
#include "ui/ZYNTGrid.h"
#include "ui/ZYNTProgr.h"

using namespace zynt;
using namespace zynt::test;

namespace {

// Logged for the 2-by-2 example, whose integer unknowns −2 and 3 leave no rounding error. Finding
// it shows that a run got through to its result.
const QString kRms0 = QStringLiteral("Среднеквадратичная погрешность 0");
// A cancelled run must show this text in two places: as the last log line and in StepNameLabel.
const QString kBroken = QStringLiteral("Расчет преран");

// What a user sees of one menu entry. The shortcut is held as QKeySequence's portable text, so
// comparisons don't depend on the platform's own key names.
struct MenuLine {
    QString Caption;
    QString Shortcut;
    bool Separator = false;
    bool Visible = true;
};

// Separators and hidden entries are kept, so a position in the result is the same as the position
// in the menu.
QList<MenuLine> Lines(const QList<QAction*>& Actions) {
    QList<MenuLine> Result;
    for (QAction* A : Actions)
        Result.append({A->text(), A->shortcut().toString(), A->isSeparator(), A->isVisible()});
    return Result;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    TZYNTEditForm& Edit() { return *Windows_->EditForm; }
    TZYNTProgrForm& Progr() { return *Windows_->ProgrForm; }
    QLineEdit* SizeEdit() { return Child<QLineEdit>(Edit(), "SizeEdit"); }
    TZYNTGridView* GridView() { return Child<TZYNTGridView>(Edit(), "ZYNTGrid"); }
    // Rows and columns count from 1 here, with the free term in column N + 1 and the unknown in
    // column N + 2. Model indexes count from 0, so cell (1, 4) is index(0, 3).
    QString Cell(int Row, int Col) { return Edit().GridModel().CellText(Row, Col); }
    // Goes through the model, as an edit does, so the change can be undone and can turn the
    // unknowns stale. Writing to Grid() directly is a different path, used by FillLongSystem.
    void SetCell(int Row, int Col, const QString& Text) { Edit().GridModel().SetCellText(Row, Col, Text); }

    // Key presses and focus checks need an active window, so tests that type or press Tab call
    // this first.
    void ShowActive() {
        Edit().show();
        Edit().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Edit()));
    }

    /// Types Text into grid cell (Row, Col) as a user does; the editor stays open.
    void Type(int Row, int Col, const QString& Text) {
        TZYNTGridView* View = GridView();
        View->setFocus();
        View->setCurrentIndex(Edit().GridModel().index(Row - 1, Col - 1));
        // The first key opens the cell's editor, which takes the rest.
        QWidget* Target = View;
        // The target is looked up again after each key: for "12" the view receives the 1 and the
        // editor that it opens receives the 2. Characters are sent as Latin-1, so Text must stay
        // within that set.
        for (const QChar C : Text) {
            QTest::keyClick(Target, C.toLatin1());
            Target = QApplication::focusWidget();
        }
    }
    void PressInFocus(Qt::Key Key) {
        // The focus can be nowhere, for example after an editor has closed; the key then goes to
        // the main window, where shortcuts still work.
        QWidget* Target = QApplication::focusWidget() ? QApplication::focusWidget() : &Edit();
        QTest::keyClick(Target, Key);
        QCoreApplication::processEvents(); // a closed editor goes away
    }

    // The index in the box is the method's number, the same as in MethodNames: 0 is Gauss, 8 is
    // Gauss-Seidel.
    void SelectMethod(int Index) { Child<QComboBox>(Edit(), "MethodComboBox")->setCurrentIndex(Index); }

    // Free terms stand on the left side: 2·x_0 + 4 = 0 and x_1 − 3 = 0, so the unknowns are −2 and
    // 3. Cells (1, 2) and (2, 1) are not touched; they count as 0 only while they are empty.
    void FillTwoByTwoExample() {
        SetCell(1, 1, "2");
        SetCell(1, 3, "4");
        SetCell(2, 2, "1");
        SetCell(2, 3, "-3");
    }

    /// A dense, diagonally dominant system that takes a while to solve.
    void FillLongSystem(int N) {
        Edit().SetOrder(N);
        // The cells are written straight into the grid within one ChangeSystem call. At order 800
        // there are 800 · 802 = 641,600 of them, too many to send through the model one by one.
        Edit().GridModel().ChangeSystem([&] {
            // Off the diagonal the values run from 1 to 10: for R = 1, C = 2 it is (7 + 6) % 10 +
            // 1 = 4. A row's N − 1 such values add up to at most 10·(N − 1), less than the 10·N on
            // the diagonal, so no pivot vanishes.
            for (int R = 1; R <= N; ++R) {
                for (int C = 1; C <= N; ++C)
                    Edit().Grid().SetCell(R, C, R == C ? std::to_string(10 * N) : std::to_string((R * 7 + C * 3) % 10 + 1));
                Edit().Grid().SetCell(R, N + 1, "1");
                // A marker in the "X" column. A test that cancels the run looks for this 7 to
                // prove that no unknown was written.
                Edit().Grid().SetCell(R, N + 2, "7");
            }
            return false;
        });
    }

    // The worker depends on this thread to show its window, so the wait must let events through;
    // simply blocking until the worker ended would hold up both. False means that time ran out, so
    // callers check the result.
    bool WaitForRunEnd() { return WaitFor([&] { return !Edit().CalculationRunning(); }); }

private slots:
    void initTestCase() {
        SetApplicationTitle();
        QApplication::setDoubleClickInterval(0); // scripted clicks may follow a caption at once
    }

    // Everything is new for each test, so files, settings and undo steps of one test don't reach
    // the next. The windows are built last, when the sandbox and the dialog handler are in place.
    void init() {
        Sandbox_ = std::make_unique<Sandbox>();
        Dialogs_ = std::make_unique<ScriptedDialogs>();
        Windows_ = std::make_unique<TZYNTWindows>();
    }
    // Takes things down in the reverse order, so the windows never outlive the dialogs and the
    // sandbox they were built on.
    void cleanup() {
        Windows_.reset();
        Dialogs_.reset();
        Sandbox_.reset();
    }

    void menuTreeCaptionsAndShortcuts() {
        QMenuBar* Bar = Edit().menuBar();
        const QList<QAction*> Top = Bar->actions();
        QStringList TopCaptions;
        for (QAction* A : Top) TopCaptions << A->text();
        // The captions are compared with their '&', so this also pins the access keys. A changed
        // letter fails the test even if the menu looks the same.
        QCOMPARE(TopCaptions,
                 (QStringList{"&Файл", "&Правка", "&Расчет", "&Анализ", "&Конфигурация", "&Помощь", "&Выход"}));
        QVERIFY2(!Top[2]->menu() && !Top[6]->menu(), "\"&Расчет\" and \"&Выход\" are commands on the bar");
        QStringList AnalysisCaptions;
        for (QAction* A : Top[3]->menu()->actions()) AnalysisCaptions << A->text();
        QCOMPARE(AnalysisCaptions, (QStringList{"&Анализ системы", "&Портрет матрицы", "&Невязки", "&График сходимости"}));
        QCOMPARE(Top[2]->shortcut(), QKeySequence(Qt::Key_F9));
        QStringList EditCaptions;
        for (QAction* A : Top[1]->menu()->actions()) EditCaptions << A->text();
        QCOMPARE(EditCaptions, (QStringList{"&Отменить", "&Повторить", "", "Вы&резать", "&Копировать", "Вст&авить",
                                            "&Удалить", "", "Выделить &всё"}));

        const QList<MenuLine> File = Lines(Top[0]->menu()->actions());
        QCOMPARE(File.size(), 8);
        QCOMPARE(File[0].Caption, QStringLiteral("Новый"));
        QCOMPARE(File[1].Caption, QStringLiteral("&Открыть"));
        QCOMPARE(File[1].Shortcut, QKeySequence(Qt::Key_F3).toString());
        QCOMPARE(File[2].Caption, QStringLiteral("&Сохранить"));
        QCOMPARE(File[2].Shortcut, QKeySequence(Qt::CTRL | Qt::Key_S).toString());
        QCOMPARE(File[3].Caption, QStringLiteral("&Сохранить как"));
        QCOMPARE(File[4].Caption, QStringLiteral("Сохранить &решение…"));
        // The hidden separator still occupies position 5. The menu therefore has 8 entries, of
        // which a user sees 7, and "Закрыть" is number 7 counting from 0.
        QVERIFY(File[5].Separator && !File[5].Visible);
        QVERIFY(File[6].Separator && File[6].Visible);
        QCOMPARE(File[7].Caption, QStringLiteral("Закрыть"));
        QCOMPARE(Top[0]->menu()->actions()[5]->objectName(), QStringLiteral("FileSepItem0"));
        QCOMPARE(Top[0]->menu()->actions()[6]->objectName(), QStringLiteral("FileSepItem1"));

        const QList<QAction*> Config = Top[4]->menu()->actions();
        QCOMPARE(Config.size(), 6);
        QCOMPARE(Config[0]->text(), QStringLiteral("&Сохранить"));
        QCOMPARE(Config[1]->text(), QStringLiteral("Сб&росить"));
        QVERIFY(Config[2]->isSeparator());
        QCOMPARE(Config[3]->text(), QStringLiteral("&Автосохранение"));
        // The sandbox starts without saved settings, so this checks the default: autosave is on
        // until the user turns it off.
        QVERIFY(Config[3]->isCheckable() && Config[3]->isChecked());
        QVERIFY(Config[4]->isSeparator());
        QCOMPARE(Config[5]->text(), QStringLiteral("&Итерации…"));

        const QList<QAction*> Help = Top[5]->menu()->actions();
        QCOMPARE(Help.size(), 1);
        QCOMPARE(Help[0]->text(), QStringLiteral("&О программе"));

        // F9, F3 and Ctrl+S have to work from the program's other windows too, such as the log
        // window. Qt's default context would tie them to the window that owns the action.
        for (QAction* A : {Top[2], Top[0]->menu()->actions()[1], Top[0]->menu()->actions()[2]})
            QCOMPARE(A->shortcutContext(), Qt::ApplicationShortcut);
    }

    void controlsAndTheirItems() {
        QCOMPARE(ShownTitle(Edit()), QStringLiteral("ZYNT 2.0"));
        auto* Methods = Child<QComboBox>(Edit(), "MethodComboBox");
        QCOMPARE(Methods->count(), MethodCount);
        // The order matters as much as the names, since the box's index is what selects the method
        // to run.
        for (int I = 0; I < MethodCount; ++I) QCOMPARE(Methods->itemText(I), QString::fromStdString(MethodNames[I]));
        QVERIFY(!Methods->isEditable());
        auto* Precis = Child<QComboBox>(Edit(), "PrecisComboBox");
        QCOMPARE(Precis->count(), 3);
        QCOMPARE(Precis->itemText(0), QStringLiteral("REAL"));
        QCOMPARE(Precis->itemText(1), QStringLiteral("DOUBLE"));
        QCOMPARE(Precis->itemText(2), QStringLiteral("EXTENDED"));
        QCOMPARE(SizeEdit()->text(), QStringLiteral("2"));
        QCOMPARE(SizeEdit()->toolTip(), QStringLiteral("Порядок ZYNT"));
        QVERIFY(Edit().findChild<QWidget*>("Panel1"));

        // The labels of row 0 and column 0.
        QHeaderView* Columns = GridView()->horizontalHeader();
        // Order 2 gives two coefficient columns plus "B" and "X". The label row and label column
        // belong to the headers and are not counted by the model.
        QCOMPARE(Edit().GridModel().columnCount(), 4);
        QCOMPARE(Edit().GridModel().rowCount(), 2);
        QStringList Labels;
        for (int C = 0; C < 4; ++C) Labels << Edit().GridModel().headerData(C, Qt::Horizontal).toString();
        QCOMPARE(Labels, (QStringList{"1", "2", "B", "X"}));
        QCOMPARE(Edit().GridModel().headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
        QVERIFY(Columns->defaultSectionSize() >= 40);
    }

    void tabOrderInThePanel() {
        ShowActive();
        SizeEdit()->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SizeEdit"));
        PressInFocus(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("MethodComboBox"));
        PressInFocus(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("PrecisComboBox"));
        PressInFocus(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(GridView()));
        // Tab walks the cells; from the last cell it leaves the grid, Ctrl+Tab at once
        GridView()->setCurrentIndex(Edit().GridModel().index(1, 3));
        // The current cell is row 2, column "X", the last one of the 2-by-4 grid, so this Tab has
        // no next cell to go to and moves on to the first field of the panel.
        PressInFocus(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SizeEdit"));
        GridView()->setFocus(Qt::TabFocusReason);
        GridView()->setCurrentIndex(Edit().GridModel().index(0, 0));
        PressInFocus(Qt::Key_Tab);
        QCOMPARE(GridView()->currentIndex(), Edit().GridModel().index(0, 1));
        // The current cell is now (1, 2), with cells still to come, so leaving the grid here is
        // the work of Ctrl and not of reaching the end.
        QTest::keyClick(GridView(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SizeEdit"));
    }

    void everyFieldHasALabelWithAnAccessKey() {
        // The buddy makes the access key move the focus to the field. Without it the underlined
        // letter would show but lead nowhere.
        for (const auto& [Label, Field] : {std::pair{"SizeLabel", "SizeEdit"}, std::pair{"MethodLabel", "MethodComboBox"},
                                           std::pair{"PrecisLabel", "PrecisComboBox"}}) {
            auto* L = Child<QLabel>(Edit(), Label);
            QCOMPARE(L->buddy()->objectName(), QLatin1String(Field));
            QVERIFY2(L->text().contains(QLatin1Char('&')), Label);
        }
        // the method box is as wide as its longest name
        auto* Methods = Child<QComboBox>(Edit(), "MethodComboBox");
        // The layout gives the box its final width only when the window is shown, so the measuring
        // has to come after this.
        Edit().show();
        int Longest = 0;
        for (int I = 0; I < Methods->count(); ++I)
            Longest = std::max(Longest, Methods->fontMetrics().horizontalAdvance(Methods->itemText(I)));
        QVERIFY2(Methods->width() > Longest, qPrintable(QString("%1 <= %2").arg(Methods->width()).arg(Longest)));
    }

    void precisionFollowsTheBox() {
        auto* Precis = Child<QComboBox>(Edit(), "PrecisComboBox");
        Precis->setCurrentIndex(2);
        QCOMPARE(int(Precision.load()), 2);
        Precis->setCurrentIndex(1);
        QCOMPARE(int(Precision.load()), 1);
        // An index of −1 means that nothing is selected. The precision must then stay at 1, the
        // value just set, and not take −1 as a number.
        Precis->setCurrentIndex(-1);
        QCOMPARE(int(Precision.load()), 1);
        Precis->setCurrentIndex(0);
        QCOMPARE(int(Precision.load()), 0);
    }

    void applyOrderRejectsABadValue_data() {
        QTest::addColumn<QString>("Typed");
        QTest::addColumn<bool>("ByEnter");
        QTest::addColumn<QString>("Message");
        QTest::newRow("1 by Enter") << "1" << true << "Недопустимое значение порядка системы";
        QTest::newRow("1 by leaving the field") << "1" << false << "Недопустимое значение порядка системы";
        QTest::newRow("abc by Enter") << "abc" << true << "'abc' is not a valid integer value";
        // The largest order is 65532, so this is the first value above the range. It parses well
        // and fails only on the range, hence the same message as for 1.
        QTest::newRow("beyond the largest order") << "65533" << true << "Недопустимое значение порядка системы";
    }
    void applyOrderRejectsABadValue() {
        QFETCH(QString, Typed);
        QFETCH(bool, ByEnter);
        QFETCH(QString, Message);
        ShowActive();
        FillTwoByTwoExample();
        SizeEdit()->setFocus(Qt::TabFocusReason);
        // Selecting the old "2" makes the typed text replace it; otherwise "1" would be added to
        // it and form a two-digit order that is allowed.
        SizeEdit()->selectAll();
        QTest::keyClicks(SizeEdit(), Typed);
        // Enter applies the order while the field keeps the focus, Tab applies it on leaving. The
        // list compared below holds exactly one message, so a second one raised by the focus
        // change would fail the test.
        if (ByEnter)
            QTest::keyClick(SizeEdit(), Qt::Key_Return);
        else
            QTest::keyClick(SizeEdit(), Qt::Key_Tab);
        // the message names the allowed range
        QCOMPARE(Dialogs_->Messages,
                 QStringList{Message + QStringLiteral("\nПорядок системы — целое число от 2 до 65532.")});
        // A refused order has no lasting effect: the field shows the order in force again, and the
        // grid keeps both its size and its cells.
        QCOMPARE(SizeEdit()->text(), QStringLiteral("2"));
        QVERIFY2(SizeEdit()->hasFocus(), "the field takes the focus back");
        QCOMPARE(Edit().Grid().LayoutOrder(), 2);
        QCOMPARE(Cell(1, 1), QStringLiteral("2"));
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
    }

    void resizeKeepsWhatFits() {
        ShowActive();
        // Types the order and presses Enter, as a user does, and expects no message. The old text
        // is selected first so that it is replaced.
        const auto Apply = [&](const QString& Order) {
            SizeEdit()->setFocus(Qt::TabFocusReason);
            SizeEdit()->selectAll();
            QTest::keyClicks(SizeEdit(), Order);
            QTest::keyClick(SizeEdit(), Qt::Key_Return);
            QVERIFY(Dialogs_->Messages.isEmpty());
        };
        // The texts name their own places, so a value that lands in the wrong column is noticed.
        // None of them is a number: resizing moves texts and does not parse them.
        SetCell(1, 1, "a00");
        SetCell(1, 2, "a01");
        SetCell(2, 1, "a10");
        SetCell(2, 2, "a11");
        SetCell(1, 3, "b0");
        SetCell(2, 3, "b1");
        SetCell(1, 4, "x0");
        SetCell(2, 4, "x1");

        // The leading zeros are accepted, and the field is then rewritten with the plain number.
        Apply("004");
        QCOMPARE(SizeEdit()->text(), QStringLiteral("4"));
        QCOMPARE(Edit().GridModel().columnCount(), 6);
        QCOMPARE(Edit().GridModel().rowCount(), 4);
        QStringList Labels;
        for (int C = 0; C < 6; ++C) Labels << Edit().GridModel().headerData(C, Qt::Horizontal).toString();
        QCOMPARE(Labels, (QStringList{"1", "2", "3", "4", "B", "X"}));
        QCOMPARE(Cell(1, 1), QStringLiteral("a00"));
        QCOMPARE(Cell(2, 2), QStringLiteral("a11"));
        // "B" and "X" move with the order: from columns 3 and 4 at order 2 to columns 5 and 6 at
        // order 4. Coefficients keep their row and column.
        QCOMPARE(Cell(1, 5), QStringLiteral("b0"));
        QCOMPARE(Cell(2, 6), QStringLiteral("x1"));
        // These columns held "B" and "X" at order 2. As coefficient columns they must start empty,
        // with no copies of the old texts left behind.
        for (int C : {3, 4}) QVERIFY(Cell(1, C).isEmpty() && Cell(2, C).isEmpty());
        for (int C = 1; C <= 6; ++C) QVERIFY(Cell(3, C).isEmpty() && Cell(4, C).isEmpty());

        // Both cells lie outside the coefficients of order 2, so the next step drops them. At
        // order 2 column 4 is "X" again, which must show x0 and not this "q".
        SetCell(3, 3, "z");
        SetCell(1, 4, "q");
        Apply("2");
        QCOMPARE(Edit().GridModel().columnCount(), 4);
        QCOMPARE(Cell(1, 2), QStringLiteral("a01"));
        QCOMPARE(Cell(1, 3), QStringLiteral("b0"));
        QCOMPARE(Cell(2, 4), QStringLiteral("x1"));

        Apply("4");
        QVERIFY2(Cell(3, 3).isEmpty() && Cell(1, 4).isEmpty(), "cells that come back into view are empty");
        QCOMPARE(Cell(1, 5), QStringLiteral("b0"));
        QCOMPARE(Cell(2, 6), QStringLiteral("x1"));
    }

    void theLargestOrderOpensAndScrolls() {
        ShowActive();
        SizeEdit()->setFocus(Qt::TabFocusReason);
        SizeEdit()->selectAll();
        QTest::keyClicks(SizeEdit(), "65532");
        QTest::keyClick(SizeEdit(), Qt::Key_Return);
        QVERIFY(Dialogs_->Messages.isEmpty());
        QCOMPARE(Edit().GridModel().rowCount(), 65532);
        QCOMPARE(Edit().GridModel().columnCount(), 65534);
        // Steps of 997 put text into 66 cells along the diagonal, spread over the whole height.
        // The full grid has about 4.3 billion cells, so work or memory for each one of them must
        // not be needed to open or scroll it.
        for (int K = 1; K <= 65532; K += 997) SetCell(K, K, "1");
        SetCell(65532, 65533, "5");
        TZYNTGridView* View = GridView();
        // Row 65532, column 65533: the free term of the last equation, just filled with "5".
        const QModelIndex Corner = Edit().GridModel().index(65531, 65532);
        View->scrollTo(Corner);
        // grab() paints the view at the far end, so the drawing code has to cope with the largest
        // rows and columns. The check after it proves that scrolling really got there.
        View->grab();
        QVERIFY(View->viewport()->rect().intersects(View->visualRect(Corner)));
        QCOMPARE(Edit().GridModel().headerData(65533, Qt::Horizontal).toString(), QStringLiteral("X"));
        QCOMPARE(Edit().GridModel().headerData(65531, Qt::Vertical).toString(), QStringLiteral("65532"));
        View->scrollToTop();
        View->grab();
        Edit().SetOrder(2);
        QCOMPARE(Edit().GridModel().columnCount(), 4);
    }

    void newEmptiesTheSystemWithoutAQuestion() {
        FillTwoByTwoExample();
        SetCell(1, 4, "x");
        // Only the name is set, no file is written: "Новый" has to forget the name, and the title
        // has to lose it.
        Edit().Files().SetCurrentFileName("a.mt");
        Child<QAction>(Edit(), "NewItem")->trigger();
        for (int R = 1; R <= 2; ++R)
            for (int C = 1; C <= 4; ++C) QVERIFY(Cell(R, C).isEmpty());
        QCOMPARE(SizeEdit()->text(), QStringLiteral("2"));
        QVERIFY(Edit().Files().CurrentFileName().empty());
        QCOMPARE(ShownTitle(Edit()), QStringLiteral("ZYNT 2.0"));
        // The system has unsaved changes at this point, and "Новый" still asks nothing.
        QVERIFY(Dialogs_->Questions.isEmpty());
    }

    void solvesTheTwoByTwoExampleTypedIntoTheGrid() {
        ShowActive();
        SelectMethod(0);
        Type(1, 1, "2");
        // Return closes the editor, so the next Type starts from the view again and not in the old
        // cell's editor.
        PressInFocus(Qt::Key_Return);
        Type(1, 3, "4");
        PressInFocus(Qt::Key_Return);
        Type(2, 2, "1");
        PressInFocus(Qt::Key_Return);
        Type(2, 3, "-3");
        PressInFocus(Qt::Key_Return);
        QCOMPARE(Cell(1, 1), QStringLiteral("2"));
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
        PressInFocus(Qt::Key_F9);
        // The run counts as going on as soon as the key press returns. The other tests rely on
        // this: if it were still false here, WaitForRunEnd would return before the run had begun.
        QVERIFY(Edit().CalculationRunning());
        QVERIFY(WaitForRunEnd());
        // 2·x_0 + 4 = 0 gives −2 and x_1 − 3 = 0 gives 3. Whole numbers appear without a decimal
        // part.
        QCOMPARE(Cell(1, 4), QStringLiteral("-2"));
        QCOMPARE(Cell(2, 4), QStringLiteral("3"));
        const QStringList Log = Progr().LogLines();
        QVERIFY2(Log.contains(kRms0), qPrintable(Log.join('|')));
        QCOMPARE(Log.first(), QStringLiteral("Решение ZYNT: ") + QString::fromStdString(MethodNames[0]));
        QCOMPARE(Log.last(), QString(47, QLatin1Char('-')));
        QVERIFY(Progr().isVisible());
        // The button has two roles: it cancels while a run goes on and closes the window
        // afterwards, and its caption tells which one applies.
        QCOMPARE(Child<QPushButton>(Progr(), "CancelBtn")->text(), QStringLiteral("Закрыть"));
    }

    void f9FromInsideACellEditorSeesTheTypedText() {
        ShowActive();
        SelectMethod(0);
        SetCell(1, 1, "2");
        SetCell(1, 3, "4");
        SetCell(2, 3, "-3");
        Type(2, 2, "1"); // the editor is still open
        // Makes sure that an editor really has the focus. If the key had not opened one, the test
        // would pass without touching the case it is meant for.
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        PressInFocus(Qt::Key_F9);
        QVERIFY2(Edit().CalculationRunning(), "F9 in a cell editor starts the calculation");
        QVERIFY(WaitForRunEnd());
        // The typed 1 at (2, 2) is the only coefficient of row 2. Had the run missed it, the row
        // would be all zeros and the run would have failed.
        QCOMPARE(Cell(1, 4), QStringLiteral("-2"));
        QCOMPARE(Cell(2, 4), QStringLiteral("3"));
    }

    void fileShortcutsWorkFromACellEditor() {
        ShowActive();
        Type(1, 1, "7");
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        PressInFocus(Qt::Key_F3);
        QCOMPARE(Dialogs_->OpenRequests.size(), 1);
        // Sent directly because PressInFocus has no way to pass a modifier. The target is still
        // whatever has the focus after the open dialog was dismissed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(Dialogs_->SaveRequests.size(), 1); // no current file: Save is Save As
        // Neither command may lose the text that was being typed, even though both of their
        // dialogs ended without a file.
        QCOMPARE(Cell(1, 1), QStringLiteral("7"));
    }

    void aBadCellEndsTheRunWithTheErrorLine() {
        SelectMethod(0);
        FillTwoByTwoExample();
        SetCell(2, 2, "one");
        SetCell(1, 4, "old");
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        QCOMPARE(Progr().LogLines().last(), QStringLiteral("Ошибка решения ZYNT"));
        // A failed run writes no unknowns, so the earlier text stays.
        QCOMPARE(Cell(1, 4), QStringLiteral("old"));
    }

    void aZeroUnknownEmptiesItsCell_data() {
        QTest::addColumn<int>("Method");
        QTest::newRow("Gauss") << 0;
        QTest::newRow("Gauss-Seidel") << 8;
    }
    void aZeroUnknownEmptiesItsCell() {
        QFETCH(int, Method);
        // 5·x_0 = 0, x_1 − 3 = 0, with the "X" texts of an earlier run in place
        SelectMethod(Method);
        SetCell(1, 1, "5");
        SetCell(2, 2, "1");
        SetCell(2, 3, "-3");
        // A leftover from before. If the run skipped unknowns that are 0 and wrote nothing, this
        // number would stay and pass for the result.
        SetCell(1, 4, "1.99999933028061");
        SetCell(2, 4, "old");
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        QCOMPARE(Cell(1, 4), QString()); // an empty cell means 0
        QCOMPARE(Cell(2, 4), QStringLiteral("3"));
    }

    void theStatusBarSaysWhyARunFailed_data() {
        QTest::addColumn<int>("Method");
        QTest::addColumn<QString>("OrderText");
        QTest::addColumn<QString>("Bad");      // "row,col=text;…" put into the example; empty: none
        QTest::addColumn<QString>("Status");
        QTest::addColumn<int>("Row");          // the cell selected afterwards; 0: none
        QTest::addColumn<int>("Col");
        QTest::newRow("cell not a number") << 0 << "" << "2,2=abc" << "Строка 2, столбец 2: «abc» — не число" << 2 << 2;
        // The message calls the free-term column by its header, "B", and not by its number 3.
        QTest::newRow("free term not a number") << 7 << "" << "1,3=4..2" << "Строка 1, столбец B: «4..2» — не число" << 1 << 3;
        // The order is not a cell of the grid, so there is nothing to select and Row is 0.
        QTest::newRow("order text not a number") << 0 << "x2" << "" << "Порядок системы «x2» — не целое число (допустимо от 2 до 65532)" << 0 << 0;
        // With (1, 1) set to 0 and (1, 2) empty, row 1 has no coefficient left, so the run can
        // name the row and call the system singular.
        QTest::newRow("zero pivot") << 0 << "" << "1,1=0" << "Строка 1: все коэффициенты нулевые — система вырождена" << 1 << 1;
        // Here the matrix has rows 0 1 and 1 1 with determinant −1, so the system does have a
        // solution; only the first pivot is 0. That is why the message offers a second
        // explanation, the choice of method, and names no row.
        QTest::newRow("the longest cause") << 0 << "" << "1,1=0;1,2=1;2,1=1"
                                           << "Деление на ноль: нулевой ведущий элемент — система вырождена или "
                                              "требует метода с выбором главного элемента"
                                           << 0 << 0;
        // The part after '=' is empty, which clears the cell. An empty cell counts as 0, so the
        // diagonal has a zero.
        QTest::newRow("zero diagonal in iteration") << 8 << "" << "2,2=" << "Строка 2, столбец 2: диагональный коэффициент равен нулю — итерации невозможны" << 2 << 2;
        // 1E999 is a well-formed number and would fit an 80-bit long double, but a double ends
        // near 1.8E308. The message therefore speaks of the range and not of the spelling.
        QTest::newRow("cell beyond the doubles") << 0 << "" << "2,2=1E999" << "Строка 2, столбец 2: «1E999» — вне диапазона чисел двойной точности" << 2 << 2;
    }
    void theStatusBarSaysWhyARunFailed() {
        QFETCH(int, Method);
        QFETCH(QString, OrderText);
        QFETCH(QString, Bad);
        QFETCH(QString, Status);
        QFETCH(int, Row);
        QFETCH(int, Col);
        SelectMethod(Method);
        FillTwoByTwoExample();
        // Each piece is split at '=' and then at the comma: "1,3=4..2" puts "4..2" into row 1,
        // column 3. An empty Bad gives no pieces and leaves the example as it is.
        for (const QString& Put : Bad.split(';', Qt::SkipEmptyParts)) {
            const QStringList Where = Put.section('=', 0, 0).split(',');
            SetCell(Where[0].toInt(), Where[1].toInt(), Put.section('=', 1));
        }
        // setText without Enter does not apply the order, so it is the run itself that meets "x2"
        // and has to report it.
        if (!OrderText.isEmpty()) SizeEdit()->setText(OrderText);
        // Starts from row 2, column 1, a cell that none of the data rows expects, so the check
        // below proves that the failure moved the selection.
        GridView()->setCurrentIndex(Edit().GridModel().index(1, 0));
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        QCOMPARE(Edit().StatusText(), Status);
        QCOMPARE(Child<QStatusBar>(Edit(), "StatusBar")->toolTip(), Status);  // whole, however narrow the bar
        if (Row > 0) QCOMPARE(GridView()->currentIndex(), Edit().GridModel().index(Row - 1, Col - 1));
        // the log keeps its one closing line, as zynt-solve prints it
        QCOMPARE(Progr().Model().Log().back(), std::string("Ошибка решения ZYNT"));
        // the window that says the run failed says why, whole, above its button
        auto* Cause = Child<QLabel>(Progr(), "CauseLabel");
        auto* Button = Child<QPushButton>(Progr(), "CancelBtn");
        // Taken while the cause is shown, and compared at the end with the normal height to prove
        // that the window had grown to make room.
        const QSize Size = Progr().size();
        // isVisibleTo() asks whether the label would show if its window did, so the answer does
        // not depend on the window being on screen.
        QVERIFY(Cause->isVisibleTo(&Progr()));
        QCOMPARE(Cause->text(), Status);
        // The label wraps its text. heightForWidth() tells the height needed at the present width,
        // so a smaller label would cut off the last line.
        QVERIFY(Cause->height() >= Cause->heightForWidth(Cause->width()));
        QVERIFY(Cause->geometry().bottom() < Button->y());
        QVERIFY(Child<QPlainTextEdit>(Progr(), "Memo")->geometry().bottom() < Cause->y());
        QVERIFY(Button->geometry().bottom() < Progr().height());
        // the next run clears it, and the window has its own size again
        SelectMethod(1);
        // The example rewrites just its own four cells, so the order text and cell (1, 2) are put
        // back by hand. A 1 left in (2, 1) may stay: x_0 = −2 and x_1 = 5 still solve the system.
        FillTwoByTwoExample();
        SizeEdit()->setText("2");
        SetCell(1, 2, "");
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        QCOMPARE(Edit().StatusText(), QStringLiteral("Расчет закончен"));
        QVERIFY(!Cause->isVisibleTo(&Progr()));
        QCOMPARE(Progr().size(), QSize(423, 248));
        QVERIFY(Size.height() > 248);
    }

    void staleUnknownsAreGreyUntilTheNextRun() {
        SelectMethod(0);
        FillTwoByTwoExample();
        // ColCount() includes the label column: at order 2 it is 5, so "X" is at model index 5 − 2
        // = 3. It is read on every call, because the test later changes the order to 3. A stale
        // cell needs both the colour and a tooltip.
        const auto Stale = [&](int Row) {
            const QModelIndex X = Edit().GridModel().index(Row - 1, Edit().Grid().ColCount() - 2);
            return X.data(Qt::ForegroundRole).isValid() && !X.data(Qt::ToolTipRole).toString().isEmpty();
        };
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        QCOMPARE(Cell(1, 4), QStringLiteral("-2"));
        QVERIFY(!Stale(1) && !Stale(2));

        SetCell(2, 3, "-4"); // a free term changes: the values stay, drawn as stale
        QCOMPARE(Cell(2, 4), QStringLiteral("3"));
        QVERIFY(Stale(1) && Stale(2));
        SetCell(1, 4, "typed"); // typing into "X" is no change of the system
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        // The free term −4 gives x_1 = 4. The new run replaces the values and clears the mark.
        QCOMPARE(Cell(2, 4), QStringLiteral("4"));
        QVERIFY(!Stale(1) && !Stale(2));

        // a failed run leaves the old values stale
        SetCell(1, 1, "abc");
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        QVERIFY(Stale(2));
        // a new order makes them stale too
        SetCell(1, 1, "2");
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        QVERIFY(!Stale(2));
        // The old unknowns move along to the "X" column of order 3 but belong to the smaller
        // system, so they are drawn as stale.
        Edit().SetOrder(3);
        QVERIFY(Stale(2));
    }

    void aCellThatIsNoNumberIsMarkedAsItIsTyped() {
        ShowActive();
        Type(1, 2, "1,5");  // the sandbox's separator is "."
        const QModelIndex Typed = Edit().GridModel().index(0, 1);
        // Return has not been pressed yet, so the mark must appear while the editor is still open.
        QVERIFY(Typed.data(Qt::BackgroundRole).isValid());
        QCOMPARE(Typed.data(Qt::ToolTipRole).toString(), QStringLiteral("«1,5» — не число"));
        QCOMPARE(Cell(1, 2), QStringLiteral("1,5")); // kept as typed
        PressInFocus(Qt::Key_Return);
        // A leading blank is allowed, and an empty cell counts as 0, so neither is marked. The
        // first text differs from the refused one only in its separator.
        for (const char* Good : {"1.5", "-2E3", " 7", ""}) {
            SetCell(1, 2, Good);
            QVERIFY2(!Typed.data(Qt::BackgroundRole).isValid(), Good);
        }
        SetCell(2, 3, "b");  // the free term too
        QVERIFY(Edit().GridModel().index(1, 2).data(Qt::BackgroundRole).isValid());
    }

    // ---- Everyday editing ----

    void pasteFromASpreadsheet_data() {
        QTest::addColumn<QString>("Clip");
        QTest::addColumn<int>("Row");           // where the paste lands
        QTest::addColumn<int>("Col");
        QTest::addColumn<bool>("Enlarge");      // the answer to "enlarge the order?"
        QTest::addColumn<int>("Order");         // the order afterwards
        QTest::addColumn<QStringList>("Cells"); // "row,col=text" afterwards
        QTest::newRow("TAB block") << "2\t\t4\n\t1\t-3\n" << 1 << 1 << true << 2
                                   << QStringList{"1,1=2", "1,2=", "1,3=4", "2,2=1", "2,3=-3"};
        // The TAB after the 7 starts a second field, which is empty. It clears cell (2, 2), so an
        // empty field is a value to paste and not a gap to skip.
        QTest::newRow("empty cell empties") << "7\t\n" << 2 << 1 << true << 2 << QStringList{"2,1=7", "2,2="};
        QTest::newRow("semicolons") << "1;2;3\n4;5;6\n" << 1 << 1 << true << 2
                                    << QStringList{"1,1=1", "1,2=2", "1,3=3", "2,3=6"};
        // Three rows of four fields need order 3: three coefficients and a free term. The fourth
        // column then is "B", which is why 12 ends up at (3, 4), while "X" at (3, 5) stays empty.
        QTest::newRow("past the grid, enlarged") << "1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11\t12\n" << 1 << 1 << true
                                                 << 3 << QStringList{"1,4=4", "3,3=11", "3,4=12", "3,5="};
        // A refused enlargement cancels the whole paste. The part that would have fitted is not
        // written either, so the cells keep their 9.
        QTest::newRow("past the grid, kept") << "1\t2\t3\t4\n" << 1 << 1 << false << 2
                                             << QStringList{"1,1=9", "1,3=9"};
        // The comma in "1,5" is part of the text and does not separate fields.
        QTest::newRow("no number, kept as typed") << "abc\t1,5\n" << 1 << 1 << true << 2
                                                  << QStringList{"1,1=abc", "1,2=1,5"};
        // At order 2 column 4 is "X", which takes no paste, so the order grows to 3. Column 4
        // becomes "B" and receives the 5, and the old x1 moves on to column 5.
        QTest::newRow("into the X column") << "5\n" << 1 << 4 << true << 3 << QStringList{"1,4=5", "1,5=x1"};
    }
    void pasteFromASpreadsheet() {
        QFETCH(QString, Clip);
        QFETCH(int, Row);
        QFETCH(int, Col);
        QFETCH(bool, Enlarge);
        QFETCH(int, Order);
        QFETCH(QStringList, Cells);
        // The 9s make a cleared cell differ from an untouched one, which empty cells could not
        // show.
        for (int R = 1; R <= 2; ++R)
            for (int C = 1; C <= 3; ++C) SetCell(R, C, "9");
        SetCell(1, 4, "x1");
        QGuiApplication::clipboard()->setText(Clip);
        GridView()->setCurrentIndex(Edit().GridModel().index(Row - 1, Col - 1));
        Dialogs_->Answers = {Enlarge};
        Child<QAction>(Edit(), "PasteItem")->trigger();
        QCOMPARE(Edit().Grid().LayoutOrder(), Order);
        for (const QString& Expect : Cells) {
            const QStringList Where = Expect.section('=', 0, 0).split(',');
            QCOMPARE(Cell(Where[0].toInt(), Where[1].toInt()), Expect.section('=', 1));
        }
        // One question is expected when the order grew or was kept by refusal. A block that fits
        // must be pasted without asking.
        QCOMPARE(Dialogs_->Questions.size(), Order > 2 || !Enlarge ? 1 : 0);
        // a text that is no number is kept and marked
        if (Cell(1, 1) == "abc") QVERIFY(Edit().GridModel().index(0, 0).data(Qt::BackgroundRole).isValid());
    }

    void copyCutDeleteAndTheSolutionColumn() {
        FillTwoByTwoExample();
        SetCell(1, 4, "-2");
        SetCell(2, 4, "3");
        auto& Model = Edit().GridModel();
        auto* Selection = GridView()->selectionModel();
        // a block with an empty cell: TAB between cells, a newline after each row
        Selection->select(QItemSelection(Model.index(0, 0), Model.index(1, 2)), QItemSelectionModel::ClearAndSelect);
        Child<QAction>(Edit(), "CopyItem")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("2\t\t4\n\t1\t-3\n"));
        // the "X" column alone is the solution, one value per line
        Selection->select(QItemSelection(Model.index(0, 3), Model.index(1, 3)), QItemSelectionModel::ClearAndSelect);
        Child<QAction>(Edit(), "CopyItem")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("-2\n3\n"));
        // Delete leaves the unknowns alone; cut copies, then clears
        Selection->select(QItemSelection(Model.index(1, 0), Model.index(1, 3)), QItemSelectionModel::ClearAndSelect);
        Child<QAction>(Edit(), "CutItem")->trigger();
        // The copied row includes the unknown, 3, but the cut clears only the system's own cells.
        // "X" is still there in the check below.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\t1\t-3\t3\n"));
        QVERIFY(Cell(2, 2).isEmpty() && Cell(2, 3).isEmpty());
        QCOMPARE(Cell(2, 4), QStringLiteral("3"));
        // Cutting is a change of the system, so the window must show it as modified.
        QVERIFY(Edit().isWindowModified());
        // and the "X" column takes no typing
        QVERIFY(!(Model.flags(Model.index(0, 3)) & Qt::ItemIsEditable));
    }

    // Each field costs at least its TAB or newline, so the text would pass the limit however few
    // cells are filled. The size must be known before any text is built.
    void aBlockTooLongForTheClipboardIsNeitherCopiedNorCut() {
        Edit().SetOrder(SystemGrid::MaxOrder);
        SetCell(1, 1, "2");
        SetCell(SystemGrid::MaxOrder, SystemGrid::MaxOrder + 1, "5");
        QGuiApplication::clipboard()->setText("before");
        GridView()->selectAll(); // 65,532 rows of 65,534 fields: 4.3 billion of them
        for (const char* Command : {"CopyItem", "CutItem"}) {
            // Cleared for each command, so that copy and cut are both seen to give exactly one
            // message.
            Dialogs_->Messages.clear();
            Child<QAction>(Edit(), Command)->trigger();
            QCOMPARE(Dialogs_->Messages,
                     QStringList{QStringLiteral("Блок 65532 × 65534 слишком велик для буфера обмена: его текст длиннее "
                                                "256 МБ.\nВыделите блок поменьше.")});
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            // Matters most for the cut: clearing the cells without a copy on the clipboard would
            // lose them.
            QCOMPARE(Cell(1, 1), QStringLiteral("2"));
            QCOMPARE(Cell(SystemGrid::MaxOrder, SystemGrid::MaxOrder + 1), QStringLiteral("5"));
        }
    }

    void ctrlVWhileEditingPastesTheBlock() {
        ShowActive();
        QGuiApplication::clipboard()->setText("5\t6\n7\t8\n");
        Type(1, 1, "3");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        // The last cell of the block is waited for, after which the others can be compared at
        // once.
        QVERIFY(WaitFor([&] { return Cell(2, 2) == QStringLiteral("8"); }, 5000));
        // The block replaces the 3 that was being typed; it is not inserted into the editor's
        // text.
        QCOMPARE(Cell(1, 1), QStringLiteral("5"));
        QCOMPARE(Cell(1, 2), QStringLiteral("6"));
        // Ctrl+C in the order field copies the field's text, not the grid
        SizeEdit()->setFocus();
        SizeEdit()->selectAll();
        QTest::keyClick(SizeEdit(), Qt::Key_C, Qt::ControlModifier);
        // The field holds the order 2, while the grid's own copy would have ended in a newline.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("2"));
    }

    void escapeInACellPutsItsTextBack() {
        ShowActive();
        SetCell(1, 1, "12");
        Type(1, 1, "99");
        QCOMPARE(Cell(1, 1), QStringLiteral("99")); // keystrokes reach the grid at once
        // The grid holds 99 by now, so closing the editor is not enough: Escape has to write the
        // earlier text back.
        PressInFocus(Qt::Key_Escape);
        QCOMPARE(Cell(1, 1), QStringLiteral("12"));
    }

    void theSolutionGoesToAFile() {
        SelectMethod(0);
        SetCell(1, 1, "5");
        SetCell(2, 2, "4");
        SetCell(2, 3, "-10");
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        // The name has no extension; the program adds ".txt", as the file opened next shows.
        Dialogs_->SaveNames = {Sandbox_->File("x")};
        Child<QAction>(Edit(), "SaveSolutionItem")->trigger();
        QFile File(Sandbox_->File("x.txt"));
        QVERIFY(File.open(QIODevice::ReadOnly));
        // 5·x_0 = 0 leaves its cell empty, but the file gets a 0, so that line K still belongs to
        // unknown K. 4·x_1 − 10 = 0 gives 2.5. Lines end in CR LF.
        QCOMPARE(File.readAll(), QByteArray("0\r\n2.5\r\n"));
        File.close();
        QCOMPARE(Dialogs_->SaveRequests.last().Title, QStringLiteral("Сохранить решение"));
        QVERIFY(Dialogs_->Questions.isEmpty());

        // A file that is there is replaced only when the user says so: not the
        // system's own file, taken for the solution's name by mistake.
        Edit().Files().SetCurrentFileName(Sandbox_->File("system.txt").toStdString());
        QFile System(Sandbox_->File("system.txt"));
        QVERIFY(System.open(QIODevice::WriteOnly));
        System.write("5\t\t\n\t4\t-10\n");
        System.close();
        Dialogs_->SaveNames = {Sandbox_->File("system")};
        Dialogs_->Answers = {false};
        Child<QAction>(Edit(), "SaveSolutionItem")->trigger();
        // The question must name the full path with the added extension, since "system" as typed
        // would not tell the user which file is at stake.
        QCOMPARE(Dialogs_->Questions.size(), 1);
        QVERIFY(Dialogs_->Questions[0].contains(Sandbox_->File("system.txt")));
        QVERIFY(System.open(QIODevice::ReadOnly));
        QCOMPARE(System.readAll(), QByteArray("5\t\t\n\t4\t-10\n"));
        System.close();
        // the dialog opened in the system file's folder
        QCOMPARE(QFileInfo(Dialogs_->SaveRequests.last().FileName).absolutePath(),
                 QFileInfo(Sandbox_->File("system.txt")).absolutePath());
        // said yes, it is replaced; a link planted under the name is replaced
        // too, and what it points to is left alone
        QVERIFY(QFile::remove(Sandbox_->File("x.txt")));
        QVERIFY(QFile::link(Sandbox_->File("system.txt"), Sandbox_->File("x.txt")));
        Dialogs_->SaveNames = {Sandbox_->File("x")};
        Dialogs_->Answers = {true};
        Child<QAction>(Edit(), "SaveSolutionItem")->trigger();
        QCOMPARE(Dialogs_->Questions.size(), 2);
        // Opening the name for writing would have followed the link and overwritten system.txt. A
        // plain file here, and the unchanged content checked below, show that the link itself was
        // replaced.
        QVERIFY(!QFileInfo(Sandbox_->File("x.txt")).isSymLink());
        QVERIFY(File.open(QIODevice::ReadOnly));
        QCOMPARE(File.readAll(), QByteArray("0\r\n2.5\r\n"));
        QVERIFY(System.open(QIODevice::ReadOnly));
        QCOMPARE(System.readAll(), QByteArray("5\t\t\n\t4\t-10\n"));

        // a folder that is not there: the box says it failed, and under its
        // fixed text why, as the status bar does
        Dialogs_->Messages.clear();
        Dialogs_->Details.clear();
        Dialogs_->SaveNames = {Sandbox_->File("no folder/x")};
        Child<QAction>(Edit(), "SaveSolutionItem")->trigger();
        QCOMPARE(Dialogs_->Messages, QStringList{QStringLiteral("Ошибка записи в файл")});
        QVERIFY(Edit().StatusText().contains(Sandbox_->File("no folder/x.txt")));
        // The reason appears in two places, the box and the status bar, and the two must agree
        // word for word.
        QCOMPARE(Dialogs_->Details, QStringList{Edit().StatusText()});
    }

    void undoAndRedoEveryKindOfChange() {
        ShowActive();
        QUndoStack& Undo = Edit().GridModel().UndoStack();
        // Holds what undo has to bring back: the order, the coefficients with the free terms, and
        // the file name. The loop stops before the "X" column because the unknowns are results and
        // not part of the system.
        const auto Snapshot = [&] {
            QStringList Cells{SizeEdit()->text()};
            for (int R = 1; R < Edit().Grid().RowCount(); ++R)
                for (int C = 1; C < Edit().Grid().ColCount() - 1; ++C) Cells << Cell(R, C);
            return Cells.join('|') + "|" + QString::fromStdString(Edit().Files().CurrentFileName());
        };
        QStringList States{Snapshot()};
        // typing: one step per cell, however many keys
        Type(1, 1, "12");
        PressInFocus(Qt::Key_Return);
        States << Snapshot();
        QCOMPARE(Undo.count(), 1);
        // paste
        QGuiApplication::clipboard()->setText("3\t4\n");
        GridView()->setCurrentIndex(Edit().GridModel().index(1, 0));
        Child<QAction>(Edit(), "PasteItem")->trigger();
        States << Snapshot();
        // delete
        GridView()->setCurrentIndex(Edit().GridModel().index(0, 0));
        GridView()->selectionModel()->select(Edit().GridModel().index(0, 0), QItemSelectionModel::ClearAndSelect);
        Child<QAction>(Edit(), "DeleteItem")->trigger();
        States << Snapshot();
        // a new order
        Edit().SetOrder(3);
        States << Snapshot();
        // a file opened
        SystemGrid Other(2);
        Other.SetCell(2, 2, "9");
        WriteSystemFile(Sandbox_->File("o.mt").toStdString(), Other);
        Dialogs_->OpenNames = {Sandbox_->File("o.mt")};
        // The system has been changed by now, so opening a file asks about saving; the scripted
        // answer lets the changes go.
        Dialogs_->SaveChoices = {SaveChoice::Discard};
        Child<QAction>(Edit(), "OpenItem")->trigger();
        States << Snapshot();
        // A file just opened is the saved state, so the modified mark is off even though the undo
        // stack has grown.
        QVERIFY(!Edit().isWindowModified());
        // "Новый"
        Child<QAction>(Edit(), "NewItem")->trigger();
        States << Snapshot();
        // Seven states with six changes between them: typing, paste, delete, order, open and
        // "Новый". Any change that took two steps or none would break the walk below.
        QCOMPARE(Undo.count(), States.size() - 1);

        for (int K = States.size() - 2; K >= 0; --K) {
            // Sent as keys and not by calling undo(), so the shortcuts are covered too.
            QTest::keyClick(GridView(), Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(Snapshot(), States[K]);
        }
        QVERIFY(Edit().isWindowModified());
        for (int K = 1; K < States.size(); ++K) {
            QTest::keyClick(GridView(), Qt::Key_Y, Qt::ControlModifier);
            QCOMPARE(Snapshot(), States[K]);
        }
        // back at the state saved last (the file opened, then "Новый"): one undo from it is a change
        QVERIFY(!Edit().isWindowModified());
        Undo.undo();
        QVERIFY(Edit().isWindowModified());
        QCOMPARE(ShownTitle(Edit()), QStringLiteral("ZYNT 2.0: o.mt*"));
    }

    void undoOfTypingKeepsAFilesExactNumbers() {
        SystemGrid Saved(2);
        Saved.SetCell(1, 1, "0.30000000000000004"); // 15 digits show 0.3, which is another double
        Saved.SetCell(1, 2, "1");
        Saved.SetCell(2, 2, "1");
        WriteSystemFile(Sandbox_->File("e.mt").toStdString(), Saved);
        Dialogs_->OpenNames = {Sandbox_->File("e.mt")};
        Child<QAction>(Edit(), "OpenItem")->trigger();
        // The cell shows 0.3, but the grid also keeps the number that the file gave.
        QVERIFY(Edit().Grid().HasExactValue(1, 1));
        // The edit is to a neighbour. Its undo restores the row, and if it put back texts alone,
        // cell (1, 1) would turn into plain 0.3.
        SetCell(1, 2, "5"); // the same row
        Edit().GridModel().UndoStack().undo();
        QCOMPARE(Cell(1, 2), QStringLiteral("1"));
        QVERIFY2(Edit().Grid().HasExactValue(1, 1), "the row comes back whole, with the file's number");
        Edit().GridModel().UndoStack().redo();
        QCOMPARE(Cell(1, 2), QStringLiteral("5"));
    }

    void cutAndPasteKeepAFilesExactNumbers() {
        SystemGrid Saved(2);
        Saved.SetCell(1, 1, "0.30000000000000004"); // shown as 0.3, which is another double
        Saved.SetCell(1, 2, "1");
        Saved.SetCell(2, 2, "1");
        WriteSystemFile(Sandbox_->File("c.mt").toStdString(), Saved);
        Dialogs_->OpenNames = {Sandbox_->File("c.mt")};
        Child<QAction>(Edit(), "OpenItem")->trigger();
        QCOMPARE(Cell(1, 1), QStringLiteral("0.3"));
        auto& Model = Edit().GridModel();
        GridView()->selectionModel()->select(QItemSelection(Model.index(0, 0), Model.index(0, 1)),
                                             QItemSelectionModel::ClearAndSelect);
        Child<QAction>(Edit(), "CutItem")->trigger();
        // a spreadsheet reads the file's double from the clipboard
        const QStringList Fields = QGuiApplication::clipboard()->text().split('\t');
        QCOMPARE(Fields.size(), 2);
        // The copied text carries enough digits for strtod to arrive at the same double. The shown
        // "0.3" would not.
        QVERIFY2(std::strtod(Fields[0].toStdString().c_str(), nullptr) == 0.30000000000000004, qPrintable(Fields[0]));
        // This was the last field of the row, so it still has the row's newline.
        QCOMPARE(Fields[1], QStringLiteral("1\n"));
        // the cut undone brings the file's number back, not its text
        Edit().GridModel().UndoStack().undo();
        QVERIFY(Edit().Grid().HasExactValue(1, 1));
        Edit().GridModel().UndoStack().redo();
        QVERIFY(Cell(1, 1).isEmpty());
        // pasted back, the cell's text reads as the file's number, to the last of 80 bits
        Child<QAction>(Edit(), "PasteItem")->trigger();
        Extended Value = 0;
        QVERIFY(TryStrToFloat(Cell(1, 1).toStdString(), Value, '.'));
        // Stricter than the strtod check. The 17 digits of the literal round to this double, but
        // read in 80 bits they give a slightly different number, about 4E-18 away. The text needs
        // more digits to read back as the double itself.
        QVERIFY2(Value == static_cast<Extended>(0.30000000000000004), qPrintable(Cell(1, 1)));
        QCOMPARE(Cell(1, 2), QStringLiteral("1"));
    }

    void undoKeepsTheLastRunsUnknowns() {
        SelectMethod(0);
        FillTwoByTwoExample();
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitForRunEnd());
        const QModelIndex X = Edit().GridModel().index(1, 3);
        SetCell(2, 3, "-5");
        // The new free term makes the unknowns stale although their texts do not change.
        QVERIFY(Edit().GridModel().XStale());
        Edit().GridModel().UndoStack().undo();
        // the system the unknowns were computed for is back: they are current again
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
        QCOMPARE(Cell(2, 4), QStringLiteral("3"));
        QVERIFY(!Edit().GridModel().XStale());
        QVERIFY(!X.data(Qt::ForegroundRole).isValid());
    }

    void qtsOwnDialogsSpeakRussian() {
        // This test needs Qt's translation files on the machine and fails without them.
        QVERIFY2(InstallQtTranslations(), "Qt's Russian translations are installed (qt6-translations-l10n)");
        // The lookup goes by Qt's own context and source text, so both strings, the '&' included,
        // must match those in Qt exactly.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));
    }

    void theStatusBarShowsTheSystem() {
        FillTwoByTwoExample();
        // The count of filled cells is waited for, so it may be updated with a delay. The example
        // fills four: two coefficients and two free terms.
        QVERIFY(WaitFor([&] { return Child<QLabel>(Edit(), "FilledInfo")->text().endsWith(QStringLiteral(" 4")); }, 2000));
        QCOMPARE(Child<QLabel>(Edit(), "OrderInfo")->text(), QStringLiteral("Порядок: 2"));
        QCOMPARE(Child<QLabel>(Edit(), "FileInfo")->text(), QStringLiteral("Файл не сохранен"));
    }

    void cancelDuringALongRunLeavesXUnchanged() {
        SelectMethod(0);
        FillLongSystem(800);
        Child<QAction>(Edit(), "CalculItem")->trigger();
        // Waits until the run has really begun, so that the steps below meet a worker in the
        // middle of its job.
        QVERIFY(WaitFor([&] { return Progr().Model().Running.load(); }));

        // A second F9 starts nothing and brings the hidden window back.
        Progr().close();
        QVERIFY(!Progr().isVisible());
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(Progr().isVisible());

        Child<QPushButton>(Progr(), "CancelBtn")->click();
        QVERIFY(WaitForRunEnd());
        QCOMPARE(Progr().LogLines().last(), kBroken);
        // the run has ended: the clock stands, and the button closes the window
        QCOMPARE(Child<QPushButton>(Progr(), "CancelBtn")->text(), QStringLiteral("Закрыть"));
        QVERIFY(!Progr().Model().ClockOn());
        QCOMPARE(Child<QLabel>(Progr(), "StepNameLabel")->text(), kBroken);
        // Column 802 is "X" at order 800. The first, a middle and the last row keep their 7, so
        // the cancelled run wrote nothing there.
        for (int R : {1, 400, 800}) QCOMPARE(Cell(R, 802), QStringLiteral("7"));
        Child<QPushButton>(Progr(), "CancelBtn")->click();
        QVERIFY(!Progr().isVisible());
    }

    void unknownsGoOnlyIntoTheSystemTheyBelongTo_data() {
        QTest::addColumn<QString>("Change");
        QTest::newRow("order changed") << "order";
        QTest::newRow("New chosen") << "new";
        QTest::newRow("file opened") << "open";
    }
    void unknownsGoOnlyIntoTheSystemTheyBelongTo() {
        QFETCH(QString, Change);
        SelectMethod(0);
        FillTwoByTwoExample();
        const QString Other = Sandbox_->File("other.mt");
        {
            SystemGrid G(2);
            G.SetCell(1, 1, "5");
            G.SetCell(2, 2, "6");
            WriteSystemFile(Other.toStdString(), G);
        }
        Child<QAction>(Edit(), "CalculItem")->trigger();
        // The worker waits for this thread to show its window, so the change
        // below happens before any unknown can arrive.
        if (Change == "order")
            Edit().SetOrder(3);
        else if (Change == "new")
            Child<QAction>(Edit(), "NewItem")->trigger();
        else {
            Dialogs_->OpenNames = {Other};
            Child<QAction>(Edit(), "OpenItem")->trigger();
            QCOMPARE(Cell(1, 1), QStringLiteral("5"));
        }
        QVERIFY(WaitForRunEnd());
        // Without this check the empty "X" column could simply mean that the run had failed.
        QVERIFY2(Progr().LogLines().contains(kRms0), "the run itself succeeded");
        // The "X" column is ColCount() − 1, counting the label column as 0: column 4 at order 2
        // and column 5 after the change to order 3. Rows start at 1 for the same reason.
        const int Cols = Edit().Grid().ColCount();
        for (int R = 1; R < Edit().Grid().RowCount(); ++R)
            QVERIFY2(Cell(R, Cols - 1).isEmpty(), qPrintable(QStringLiteral("row %1 got an unknown").arg(R)));
    }

    void aboutBoxIsShownModally() {
        Child<QAction>(Edit(), "AboutItem")->trigger();
        // The box went through the dialog handler once, which is what lets a test open it without
        // blocking.
        QCOMPARE(Dialogs_->Shown, 1);
        QCOMPARE(Windows_->AboutBox->windowTitle(), QStringLiteral("О программе"));
        auto* Ok = Windows_->AboutBox->findChild<QPushButton*>("OKButton");
        QVERIFY(Ok && Ok->isDefault());
    }

    void closeAsksFirst_data() {
        QTest::addColumn<QString>("Way");
        QTest::addColumn<bool>("Answer");
        // Every way of leaving is tried with both answers, six rows in all, because the question
        // must not depend on how the user closes the window.
        for (const char* Way : {"close box", "CloseItem", "ExitItem"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, Cancel").arg(Way))) << Way << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, OK").arg(Way))) << Way << true;
        }
    }
    void closeAsksFirst() {
        QFETCH(QString, Way);
        QFETCH(bool, Answer);
        Edit().show();
        Dialogs_->Answers = {Answer};
        if (Way == "close box")
            Edit().close();
        else
            Child<QAction>(Edit(), Way.toLatin1().constData())->trigger();
        // The list must hold exactly one question: an action that asked and then closed the
        // window, which asked again, would fail here.
        QCOMPARE(Dialogs_->Questions, QStringList{"Желаете завершить работу в программе?"});
        QCOMPARE(Edit().isVisible(), !Answer);
    }

    void closingDuringARunStopsTheWorkerFirst_data() {
        QTest::addColumn<bool>("BeforeTheWindowShows");
        QTest::newRow("while the stages run") << false;
        QTest::newRow("before the run has shown its window") << true;
    }
    void closingDuringARunStopsTheWorkerFirst() {
        QFETCH(bool, BeforeTheWindowShows);
        Edit().show();
        SelectMethod(0);
        FillLongSystem(800);
        Child<QAction>(Edit(), "CalculItem")->trigger();
        // In the other case no event has been handled yet, and the worker still waits for this
        // thread to show its window. Closing must answer that wait while it stops the worker;
        // merely blocking until the worker ended would never return.
        if (!BeforeTheWindowShows) QVERIFY(WaitFor([&] { return Progr().Model().Running.load(); }));
        Edit().close();
        QVERIFY2(!Edit().CalculationRunning(), "close returned while the worker still ran");
        QVERIFY(!Edit().isVisible());
        QVERIFY(!Progr().isVisible());
        QCOMPARE(Progr().LogLines().last(), kBroken);
        // The last unknown's cell still has its marker, so nothing was written on the way out.
        QCOMPARE(Cell(800, 802), QStringLiteral("7"));
    }

    void destroyingTheWindowsDuringARunIsSafe() {
        SelectMethod(0);
        FillLongSystem(600);
        Child<QAction>(Edit(), "CalculItem")->trigger();
        // There is nothing to compare: the test passes if this returns without a crash or a hang.
        // The worker uses objects owned by the windows, so it has to end before they do. The reset
        // in cleanup() then finds an empty pointer.
        Windows_.reset();
    }

private:
    // Declared in the order of creation, so if cleanup() did not run, the members would still be
    // destroyed with the windows first.
    std::unique_ptr<Sandbox> Sandbox_;
    std::unique_ptr<ScriptedDialogs> Dialogs_;
    std::unique_ptr<TZYNTWindows> Windows_;
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
