// The progress window: its elements, a run reported from a worker thread,
// the cancel button and Esc, and the log's context menu.

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "ui/ZYNTProgr.h"

using namespace zynt;
using namespace zynt::test;

namespace {

// The 47 hyphens that close the log of a finished run. The test compares the whole string, so the
// length must match the window's separator exactly.
const QString kRule(47, QLatin1Char('-'));

} // namespace

// Each test builds its own form on the GUI thread and drives it in one of two ways: through
// Form.Channel() from a worker thread, as a calculation would, or through Form.Model() directly on
// the GUI thread. Results are read back from the child widgets, found by object name, so renaming
// a widget breaks these tests. Channel calls take effect in the window while the GUI thread
// handles events, hence the WaitFor around many checks.
class ProgressWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setDoubleClickInterval(0); } // scripted clicks may follow a caption at once
    // Qt Test runs this before every test function and every data row. The new ScriptedDialogs
    // starts with no recorded requests or errors, which lets saveLog expect exactly one request in
    // each of its three rows.
    void init() {
        Sandbox_ = std::make_unique<Sandbox>();
        Dialogs_ = std::make_unique<ScriptedDialogs>();
    }
    void cleanup() {
        Dialogs_.reset();
        Sandbox_.reset();
    }

    void startsHiddenWithItsDesignedElements() {
        TZYNTProgrForm Form;
        QCOMPARE(Form.windowTitle(), QStringLiteral("Решение ZYNT"));
        QCOMPARE(Form.size(), QSize(423, 248));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(Form.minimumSize(), Form.maximumSize());
        QVERIFY(Form.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!Form.isModal());
        QVERIFY(!Form.isVisible());
        QCOMPARE(Child<QLabel>(Form, "StepNameLabel")->text(), QStringLiteral("Этап расчета"));
        QCOMPARE(Child<QLabel>(Form, "ProgressLabel")->text(), QStringLiteral("0 %"));
        QCOMPARE(Child<QLabel>(Form, "TimeLabel")->text(), QStringLiteral("00:00"));
        auto* Bar = Child<QProgressBar>(Form, "ProgressBar");
        QCOMPARE(Bar->minimum(), 0);
        QCOMPARE(Bar->maximum(), 100);
        QCOMPARE(Bar->value(), 0);
        QCOMPARE(Child<QPushButton>(Form, "CancelBtn")->text(), QStringLiteral("Отмена"));
        auto* Memo = Child<QPlainTextEdit>(Form, "Memo");
        QVERIFY(Memo->toPlainText().isEmpty());
        QVERIFY(Memo->isReadOnly()); // a log, not a notepad
        QCOMPARE(Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        const QList<QAction*> Items = Child<QMenu>(Form, "MemoPopupMenu")->actions();
        QCOMPARE(Items.size(), 2);
        QCOMPARE(Items[0]->text(), QStringLiteral("Сохранить"));
        QCOMPARE(Items[1]->text(), QStringLiteral("Очистить"));
        QVERIFY(!Child<QTimer>(Form, "Timer")->isActive());
        QCOMPARE(Child<QTimer>(Form, "Timer")->interval(), 1000);
    }

    void workerCallsArriveInOrderAndStartRunWaitsForTheWindow() {
        TZYNTProgrForm Form;
        std::atomic<bool> RunningWhenStarted{false};
        std::atomic<bool> Done{false};
        std::thread Worker([&] {
            TProgressChannel& C = Form.Channel();
            C.StartRun(3);
            // Read on the worker directly after StartRun returns. If StartRun merely queued its
            // work, this could still be false.
            RunningWhenStarted = Form.Model().Running.load();
            C.AddLine("Решение ZYNT: test");
            C.BeginStage("Stage one");
            for (int I = 0; I < 3; ++I) C.StepProgress(0);
            C.AddLine("after the steps");
            C.FinishRun("Расчет закончен");
            Done = true;
        });
        // The wait must come before join(): StartRun blocks the worker until the GUI thread has
        // started the run, and a GUI thread stuck in join() could never do that.
        QVERIFY(WaitFor([&] { return Done.load(); }));
        Worker.join();
        // Done only says that the worker has made its calls. The caption changes when the window
        // has handled FinishRun, so the log and labels are read after that.
        QVERIFY(WaitFor([&] { return Child<QPushButton>(Form, "CancelBtn")->text() == QStringLiteral("Закрыть"); }));

        QVERIFY2(RunningWhenStarted, "StartRun returned before the window had started the run");
        QVERIFY(Form.isVisible());
        const QStringList Lines = Form.LogLines();
        // Two lines come from AddLine and two from the end of the run: the total time and the
        // rule. The stage name and the finishing text go to StepNameLabel, not to the log. The
        // time line is matched by its prefix because the duration varies.
        QCOMPARE(Lines.size(), 4);
        QCOMPARE(Lines[0], QStringLiteral("Решение ZYNT: test"));
        QCOMPARE(Lines[1], QStringLiteral("after the steps"));
        QVERIFY(Lines[2].startsWith(QStringLiteral("Общее время расчета: ")));
        QCOMPARE(Lines[3], kRule);
        QCOMPARE(Child<QLabel>(Form, "StepNameLabel")->text(), QStringLiteral("Расчет закончен"));
        QCOMPARE(Child<QProgressBar>(Form, "ProgressBar")->maximum(), 3);
        QVERIFY(!Child<QTimer>(Form, "Timer")->isActive());
    }

    void stepsShowOnTheBarWhileTheRunGoesOn() {
        TZYNTProgrForm Form;
        // Handshake between the threads: the worker sets 1 after its three steps, and the test
        // sets 2 to let it go. Until then the run stays open while the bar is checked.
        std::atomic<int> Stage{0};
        std::thread Worker([&] {
            Form.Channel().StartRun(8);
            Form.Channel().BeginStage("S");
            for (int I = 0; I < 3; ++I) Form.Channel().StepProgress(0);
            Stage = 1;
            while (Stage != 2) std::this_thread::yield();
        });
        QVERIFY(WaitFor([&] { return Stage.load() == 1; }));
        QVERIFY(WaitFor([&] { return Child<QProgressBar>(Form, "ProgressBar")->value() == 3; }, 5000));
        // 3 of 8 steps is 37.5 %, which the label shows rounded up to 38.
        QCOMPARE(Child<QLabel>(Form, "ProgressLabel")->text(), QStringLiteral("38 %"));
        Stage = 2;
        Worker.join();
    }

    // Above every window while a run goes on, and only then: a window that
    // shows a result (the analysis) may come in front of the finished log.
    void staysOnTopOnlyWhileARunGoesOn() {
        TZYNTProgrForm Form;
        // The second round reuses the same form, to prove that the hint returns after the first
        // run's end has removed it.
        for (int Run = 0; Run < 2; ++Run) {
            std::atomic<int> Stage{0};
            std::thread Worker([&] {
                Form.Channel().StartRun(2);
                Stage = 1;
                while (Stage != 2) std::this_thread::yield();
                Form.Channel().FinishRun("Расчет закончен");
            });
            QVERIFY(WaitFor([&] { return Stage.load() == 1; }));
            // windowHandle() is null until the native window exists, so this guards the calls
            // below. The flags are read from that QWindow, since they are what the shown window
            // really has.
            QVERIFY(Form.windowHandle() != nullptr);
            QVERIFY(Form.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
            Stage = 2;
            Worker.join();
            QVERIFY(WaitFor([&] { return !(Form.windowHandle()->flags() & Qt::WindowStaysOnTopHint); }));
            // QWidget::setWindowFlags hides a widget, so a window that drops the hint that way
            // must be shown again.
            QVERIFY(Form.isVisible());
        }
    }

    void theClockCountsSeconds() {
        TZYNTProgrForm Form;
        OnWorker([&] { Form.Channel().StartRun(1); });
        QVERIFY(Child<QTimer>(Form, "Timer")->isActive());
        // The timer ticks every 1000 ms, so the first tick should give 00:01; the longer limit
        // leaves room for a slow machine.
        QVERIFY(WaitFor([&] { return Child<QLabel>(Form, "TimeLabel")->text() == QStringLiteral("00:01"); }, 5000));
    }

    void aClickActsOnlyOnTheCaptionItWasAimedAt() {
        // The other tests run with 0, so that their clicks act at once. Here 300 ms makes the
        // delay visible, and each 350 ms wait outlasts it. The guard puts 0 back even when a
        // failed check returns early.
        QApplication::setDoubleClickInterval(300);
        const auto Restore = qScopeGuard([] { QApplication::setDoubleClickInterval(0); });
        TZYNTProgrForm Form;
        auto* Button = Child<QPushButton>(Form, "CancelBtn");
        QTest::qWait(350);

        // a press on "Закрыть" whose release comes after a new run turned the button: nothing happens
        OnWorker([&] { Form.Channel().StartRun(10); });
        OnWorker([&] { Form.Channel().FinishRun("Расчет закончен"); });
        QVERIFY(WaitFor([&] { return Button->text() == QStringLiteral("Закрыть"); }, 5000));
        QTest::qWait(350);
        // Press and release are sent separately so that the new run can start between them. The
        // release then lands on a changed caption and must neither hide the window nor cancel the
        // run.
        QTest::mousePress(Button, Qt::LeftButton);
        OnWorker([&] { Form.Channel().StartRun(10); });
        QTest::mouseRelease(Button, Qt::LeftButton);
        QVERIFY(Form.isVisible());
        QVERIFY(Form.Model().Running.load());

        // a click that comes right after the button turned to "Прервать" was aimed at the old caption
        OnWorker([&] { Form.Channel().StartRun(10); });
        QTest::mouseClick(Button, Qt::LeftButton);
        QVERIFY(Form.Model().Running.load());
        QVERIFY(Form.isVisible());

        // once the caption has stood, a click cancels; the run's end turns the button to "Закрыть",
        // and a second click hard on its heels (a double click) does not hide the window
        QTest::qWait(350);
        QTest::mouseClick(Button, Qt::LeftButton);
        // Cancelling clears Running at once, but the caption turns to "Закрыть" only after the
        // worker ends the run, here with EndRun.
        QVERIFY(!Form.Model().Running.load());
        OnWorker([&] { Form.Channel().EndRun("Расчет преран"); });
        QVERIFY(WaitFor([&] { return Button->text() == QStringLiteral("Закрыть"); }, 5000));
        QTest::mouseClick(Button, Qt::LeftButton);
        QVERIFY(Form.isVisible());
        // and Esc the same
        QTest::keyClick(&Form, Qt::Key_Escape);
        QVERIFY(Form.isVisible());

        // a deliberate click closes it
        QTest::qWait(350);
        QTest::mouseClick(Button, Qt::LeftButton);
        QVERIFY(!Form.isVisible());
    }

    void cancelButtonAndEscape() {
        TZYNTProgrForm Form;
        auto* Button = Child<QPushButton>(Form, "CancelBtn");

        // Before any run the button closes the window; so does Esc.
        Form.Model().SetVisible(true);
        QVERIFY(Form.isVisible());
        Button->click();
        QVERIFY(!Form.isVisible());
        Form.Model().SetVisible(true);
        QTest::keyClick(&Form, Qt::Key_Escape);
        QVERIFY(!Form.isVisible());

        // During a run Esc cancels: the next step raises, the window stays.
        OnWorker([&] { Form.Channel().StartRun(10); });
        QVERIFY(Form.Model().Running.load());
        QTest::keyClick(&Form, Qt::Key_Escape);
        QVERIFY(!Form.Model().Running.load());
        QVERIFY(Form.isVisible());
        // The run is cancelled but the worker has not ended it yet, so the caption stays as it
        // was.
        QCOMPARE(Button->text(), QStringLiteral("Прервать"));
        // The exception is caught on the worker and only noted here. The check is made afterwards
        // in the test function, because a failing QVERIFY merely returns from the function it
        // stands in.
        bool Raised = false;
        OnWorker([&] {
            try {
                Form.Channel().StepProgress(0);
            } catch (const EBreakCalcule&) {
                Raised = true;
            }
        });
        QVERIFY(Raised);

        // The close box only hides the window.
        Form.close();
        QVERIFY(!Form.isVisible());
        // Closing must also update the model, or it would go on reporting a visible window.
        QVERIFY(!Form.Model().Visible());
    }

    void saveLog_data() {
        // Lines fill the log, Typed is the name the scripted dialog returns, Written is the file
        // that must appear, and Bytes is its exact content.
        QTest::addColumn<QStringList>("Lines");
        QTest::addColumn<QString>("Typed");
        QTest::addColumn<QString>("Written");
        QTest::addColumn<QByteArray>("Bytes");
        // The last line gets its CR LF too. In UTF-8 "один" takes 8 bytes, so the file holds
        // 8+2+3+2+1+2 = 18 bytes.
        QTest::newRow("three lines, CR LF each") << QStringList{"один", "two", "3"} << "log.txt" << "log.txt"
                                                 << QByteArray("один\r\ntwo\r\n3\r\n");
        // No lines means no line ending either, but the file must still be created. The extension
        // .log is kept, not replaced by .txt.
        QTest::newRow("empty log, empty file") << QStringList{} << "empty.log" << "empty.log" << QByteArray();
        QTest::newRow("name without extension gets txt") << QStringList{"x"} << "plain" << "plain.txt"
                                                         << QByteArray("x\r\n");
    }
    void saveLog() {
        QFETCH(QStringList, Lines);
        QFETCH(QString, Typed);
        QFETCH(QString, Written);
        QFETCH(QByteArray, Bytes);
        TZYNTProgrForm Form;
        for (const QString& Line : Lines) Form.Model().AddLine(Line.toStdString());
        Dialogs_->SaveNames = {Sandbox_->File(Typed)};
        Child<QAction>(Form, "SaveMenuItem")->trigger();
        QCOMPARE(Dialogs_->SaveRequests.size(), 1);
        QCOMPARE(Dialogs_->SaveRequests[0].Title, QStringLiteral("Сохранить информацию"));
        QCOMPARE(Dialogs_->SaveRequests[0].DefaultSuffix, QStringLiteral("txt"));
        // Opened without QIODevice::Text, which would turn CR LF into LF and hide a wrong line
        // ending.
        QFile File(Sandbox_->File(Written));
        QVERIFY2(File.open(QIODevice::ReadOnly), qPrintable(Written + " was not written"));
        QCOMPARE(File.readAll(), Bytes);
        QVERIFY(Dialogs_->Errors.isEmpty());
    }

    // A link planted under the chosen name is replaced by the log, never followed.
    void saveLogReplacesAPlantedLink() {
        TZYNTProgrForm Form;
        Form.Model().AddLine("x");
        QFile Victim(Sandbox_->File("victim"));
        QVERIFY(Victim.open(QIODevice::WriteOnly));
        Victim.write("keep");
        // Closing flushes "keep" to disk before the save and lets the same object be reopened for
        // reading below.
        Victim.close();
        QVERIFY(QFile::link(Sandbox_->File("victim"), Sandbox_->File("log.txt")));
        Dialogs_->SaveNames = {Sandbox_->File("log.txt")};
        Child<QAction>(Form, "SaveMenuItem")->trigger();
        QVERIFY(Dialogs_->Errors.isEmpty());
        QVERIFY(!QFileInfo(Sandbox_->File("log.txt")).isSymLink());
        QFile Log(Sandbox_->File("log.txt"));
        QVERIFY(Log.open(QIODevice::ReadOnly));
        QCOMPARE(Log.readAll(), QByteArray("x\r\n"));
        // Had the save written through the link, this file would now hold "x\r\n".
        QVERIFY(Victim.open(QIODevice::ReadOnly));
        QCOMPARE(Victim.readAll(), QByteArray("keep"));
    }

    void saveLogToAFolderReportsTheError() {
        TZYNTProgrForm Form;
        Form.Model().AddLine("x");
        // The folder already carries the .txt extension, so the chosen name stays as it is and the
        // save runs into the folder.
        QDir(Sandbox_->Path()).mkdir(QStringLiteral("dir.txt"));
        Dialogs_->SaveNames = {Sandbox_->File(QStringLiteral("dir.txt"))};
        Child<QAction>(Form, "SaveMenuItem")->trigger();
        QCOMPARE(Dialogs_->Errors.size(), 1);
    }

    void clearDuringARunKeepsTheLaterLines() {
        TZYNTProgrForm Form;
        OnWorker([&] {
            Form.Channel().StartRun(5);
            Form.Channel().AddLine("before");
        });
        // AddLine may return before the log shows the line. Clearing earlier could let "before"
        // arrive afterwards and spoil the last check.
        QVERIFY(WaitFor([&] { return Form.LogLines() == QStringList{"before"}; }, 5000));
        Child<QAction>(Form, "ClearMenuItem")->trigger();
        QVERIFY(Form.LogLines().isEmpty());
        OnWorker([&] { Form.Channel().AddLine("after"); });
        // Comparing the whole list shows both that the new line arrives and that the cleared one
        // does not come back.
        QVERIFY(WaitFor([&] { return Form.LogLines() == QStringList{"after"}; }, 5000));
    }

private:
    std::unique_ptr<Sandbox> Sandbox_;
    // Declared after Sandbox_, so it is also destroyed first, the same order as in cleanup().
    std::unique_ptr<ScriptedDialogs> Dialogs_;
};

QTEST_MAIN(ProgressWindowTest)
#include "tst_progress_window.moc"
