// The iteration settings ("Итерации…": the dialog, its checks, the settings
// store) and the convergence plot of methods 8 and 9.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>

#include "UiTestSupport.h"
#include "ui/Application.h"
#include "ui/ConvergencePlot.h"
#include "ui/IterationsDialog.h"
#include "ui/ZYNTEdit.h"
#include "ui/ZYNTGrid.h"
#include "ui/ZYNTProgr.h"

using namespace zynt;
using namespace zynt::test;

namespace {

/// Answers the modal dialogs of the program with a script that fills them in.
class FillingDialogs final : public TDialogs {
public:
    // The object registers itself as the program's dialog handler for as long as it lives, so it
    // must exist before an action opens a dialog.
    FillingDialogs() { SetDialogs(this); }
    ~FillingDialogs() override { SetDialogs(nullptr); }
    // Fills in the dialog and returns its result code. While it is empty, Exec answers Rejected,
    // so a dialog that no test scripted counts as cancelled.
    std::function<int(QDialog&)> OnExec;

    void ShowMessage(QWidget*, const QString&, const QString&) override {}
    void ShowError(QWidget*, const QString& Text) override { Errors.append(Text); }
    bool Confirm(QWidget*, const QString&) override { return true; }
    SaveChoice AskSaveChanges(QWidget*, const QString&) override { return SaveChoice::Discard; }
    bool GetOpenFileName(QWidget*, FileDialogRequest&) override { return false; }
    bool GetSaveFileName(QWidget*, FileDialogRequest&) override { return false; }
    int Exec(QDialog& Dialog) override { return OnExec ? OnExec(Dialog) : QDialog::Rejected; }
    QStringList Errors;
};

// Compares 10 bytes because an x86 80-bit long double fills only those; the rest of its storage is
// padding with unspecified content.
bool SameBits(long double A, long double B) { return std::memcmp(&A, &B, 10) == 0; }

} // namespace

class IterationsTest : public QObject {
    Q_OBJECT
    TZYNTEditForm& Edit() { return *Windows_->EditForm; }
    TZYNTProgrForm& Progr() { return *Windows_->ProgrForm; }
    // Kept out of init() because some tests need only the dialog, and the settings test must
    // destroy and rebuild the windows to see what a new start reads.
    void StartWindows() { Windows_ = std::make_unique<TZYNTWindows>(); }

    std::unique_ptr<Sandbox> Sandbox_;
    std::unique_ptr<FillingDialogs> Dialogs_;
    std::unique_ptr<TZYNTWindows> Windows_;

private slots:
    void initTestCase() { SetApplicationTitle(); }

    void init() {
        Sandbox_ = std::make_unique<Sandbox>();
        Dialogs_ = std::make_unique<FillingDialogs>();
    }
    // The reverse of init(): the windows go while the dialog handler and the sandbox still exist.
    void cleanup() {
        Windows_.reset();
        Dialogs_.reset();
        Sandbox_.reset();
    }

    // Qt moves the focus to a label's buddy when its access key is pressed, so the key works only
    // with both the buddy and the '&' in place.
    void everyFieldHasALabelWithAnAccessKey() {
        TIterationsDialog Dialog(',');
        for (const char* Name : {"OmegaEdit", "ToleranceEdit", "MaxSweepsEdit"}) {
            QWidget* Field = Child<QWidget>(Dialog, Name);
            const auto Labels = Dialog.findChildren<QLabel*>();
            const auto It = std::find_if(Labels.begin(), Labels.end(), [&](QLabel* L) { return L->buddy() == Field; });
            QVERIFY2(It != Labels.end(), Name);
            QVERIFY2((*It)->text().contains(QLatin1Char('&')), qPrintable((*It)->text()));
        }
        QVERIFY(Child<QCheckBox>(Dialog, "RelativeCheck")->text().contains(QLatin1Char('&')));
    }

    void theDialogRefusesWhatNoIterationCanTake_data() {
        QTest::addColumn<QString>("Omega");
        QTest::addColumn<QString>("Tolerance");
        QTest::addColumn<bool>("Acceptable");
        QTest::addColumn<QString>("Reason");
        QTest::newRow("defaults") << "1" << "0,00001" << true << "";
        QTest::newRow("over-relaxation") << "1,5" << "1e-8" << true << "";
        QTest::newRow("omega two") << "2" << "0,00001" << false << "Параметр релаксации ω должен быть больше 0 и меньше 2";
        QTest::newRow("omega zero") << "0" << "0,00001" << false << "Параметр релаксации ω должен быть больше 0 и меньше 2";
        // The dialog is built with ',' as its separator, so "1.5" fails as text and never reaches
        // the range check, although 1.5 itself would be allowed.
        QTest::newRow("omega with a point") << "1.5" << "0,00001" << false << "Параметр релаксации ω — не число";
        QTest::newRow("tolerance text") << "1" << "мало" << false << "Точность — не число";
        QTest::newRow("tolerance zero") << "1" << "0" << false << "Точность итераций должна быть положительным числом";
        QTest::newRow("tolerance negative") << "1" << "-1e-5" << false << "Точность итераций должна быть положительным числом";
    }
    void theDialogRefusesWhatNoIterationCanTake() {
        QFETCH(QString, Omega);
        QFETCH(QString, Tolerance);
        QFETCH(bool, Acceptable);
        QFETCH(QString, Reason);
        TIterationsDialog Dialog(',');
        Child<QLineEdit>(Dialog, "OmegaEdit")->setText(Omega);
        Child<QLineEdit>(Dialog, "ToleranceEdit")->setText(Tolerance);
        QCOMPARE(Dialog.Acceptable(), Acceptable);
        // Only setText has run, so the button and the label must follow the fields by themselves.
        // For the accepted rows Reason is empty, and the label must be empty too.
        QCOMPARE(Child<QDialogButtonBox>(Dialog, "Buttons")->button(QDialogButtonBox::Ok)->isEnabled(), Acceptable);
        QCOMPARE(Child<QLabel>(Dialog, "ErrorLabel")->text(), Reason);
    }

    void theDialogShowsTheSettingsInTheUsersNotationAndRestoresTheDefaults() {
        TIterationsDialog Dialog(',');
        TIterationSettings Settings;
        Settings.Omega = 1.9;  // a double with a long binary tail, shown as typed
        Settings.Tolerance = 1e-9L;
        Settings.RelativeTolerance = true;
        Settings.MaxSweeps = 5000;
        Dialog.SetSettings(Settings);
        QCOMPARE(Child<QLineEdit>(Dialog, "OmegaEdit")->text(), QStringLiteral("1,9"));
        // The settings return by way of the texts, so "1,9" must parse to the same double that was
        // shown.
        QVERIFY(Dialog.Settings() == Settings);
        // the default tolerance shown and read back is the very number of the classic run
        Child<QDialogButtonBox>(Dialog, "Buttons")->button(QDialogButtonBox::RestoreDefaults)->click();
        QCOMPARE(Child<QLineEdit>(Dialog, "ToleranceEdit")->text(), QStringLiteral("0,00001"));
        QCOMPARE(Child<QSpinBox>(Dialog, "MaxSweepsEdit")->text(), QStringLiteral("без предела"));
        QVERIFY(Dialog.Settings() == TIterationSettings{});
        // 1e-5 has no exact binary form. A tolerance that had passed through double would differ
        // from the long double in its low bits and fail here.
        QVERIFY(SameBits(Dialog.Settings().Tolerance, 0.00001L));
    }

    void theSettingsAreSavedAndReadBack() {
        StartWindows();
        QVERIFY(Edit().IterationSettings() == TIterationSettings{});
        Dialogs_->OnExec = [](QDialog& Dialog) {
            // The window hands its dialog the sandbox's separator, a point, unlike the ',' passed
            // in by the tests above.
            Child<QLineEdit>(Dialog, "OmegaEdit")->setText(QStringLiteral("1.7"));
            Child<QLineEdit>(Dialog, "ToleranceEdit")->setText(QStringLiteral("1e-7"));
            Child<QCheckBox>(Dialog, "RelativeCheck")->setChecked(true);
            Child<QSpinBox>(Dialog, "MaxSweepsEdit")->setValue(400);
            return int(QDialog::Accepted);
        };
        Child<QAction>(Edit(), "IterationsItem")->trigger();
        QCOMPARE(Edit().IterationSettings().Omega, 1.7);
        QVERIFY(SameBits(Edit().IterationSettings().Tolerance, 1e-7L));
        QVERIFY(Edit().IterationSettings().RelativeTolerance);
        QCOMPARE(Edit().IterationSettings().MaxSweeps, 400u);
        const TIterationSettings Chosen = Edit().IterationSettings();
        // a cancelled dialog changes nothing
        Dialogs_->OnExec = [](QDialog& Dialog) {
            Child<QLineEdit>(Dialog, "OmegaEdit")->setText(QStringLiteral("1.1"));
            return int(QDialog::Rejected);
        };
        Child<QAction>(Edit(), "IterationsItem")->trigger();
        QVERIFY(Edit().IterationSettings() == Chosen);
        Edit().SaveSettings();
        // The old windows are gone before new ones are built, so Chosen can come back only through
        // the settings store.
        Windows_.reset();
        StartWindows();
        QVERIFY(Edit().IterationSettings() == Chosen);
        // a hand-edited value no iteration can take gives way to the defaults
        Windows_.reset();
        {
            // The inner scope matters: QSettings writes its pending changes when destroyed, which
            // must happen before the new windows read the file.
            QSettings Store(Sandbox_->SettingsFile(), QSettings::IniFormat);
            Store.setValue(QStringLiteral("AutoSave/IterationOmega"), QStringLiteral("2.5"));
        }
        StartWindows();
        // One bad value discards the whole group: the stored tolerance 1e-7 and limit 400 are
        // dropped along with ω.
        QVERIFY(Edit().IterationSettings() == TIterationSettings{});
    }

    void anIterativeRunDrawsItsSweepsAndALimitSaysWhyItFailed() {
        StartWindows();
        // x_0 + 0.99·x_1 − 1 = 0 twice over: some 600 sweeps at ω = 1
        Edit().SetOrder(2);
        // Free terms stand on the left side, hence −1 in column 3. At ω = 1 a sweep multiplies the
        // error by 0.99 · 0.99 = 0.9801, which is why hundreds are needed, well over the limit of
        // 50 set further down.
        for (auto [R, C, T] : {std::tuple{1, 1, "1"}, {1, 2, "0.99"}, {1, 3, "-1"}, {2, 1, "0.99"}, {2, 2, "1"}, {2, 3, "-1"}})
            Edit().GridModel().SetCellText(R, C, QString::fromLatin1(T));
        Child<QComboBox>(Edit(), "MethodComboBox")->setCurrentIndex(9);
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitFor([&] { return !Edit().CalculationRunning(); }));
        TConvergenceForm* Form = Edit().ConvergenceForm();
        QVERIFY2(Form && Form->isVisible(), "an iterative run shows the convergence plot");
        const std::size_t Sweeps = Progr().Model().Sweeps().size();
        QVERIFY2(Sweeps > 300, qPrintable(QString::number(Sweeps)));
        // The plot may lag behind the end of the run, so its summary is waited for. The comma
        // closes the number: without it 60 would also match 600.
        QVERIFY(WaitFor([&] { return Form->Summary().startsWith(QStringLiteral("Итераций: %1,").arg(Sweeps)); }));
        // grab() makes the form paint itself, so the drawing code runs as well.
        QVERIFY(!Form->grab().isNull());

        // a limit ends the next run; the plot keeps what it drew
        Dialogs_->OnExec = [](QDialog& Dialog) {
            Child<QSpinBox>(Dialog, "MaxSweepsEdit")->setValue(50);
            return int(QDialog::Accepted);
        };
        Child<QAction>(Edit(), "IterationsItem")->trigger();
        Child<QAction>(Edit(), "CalculItem")->trigger();
        QVERIFY(WaitFor([&] { return !Edit().CalculationRunning(); }));
        QCOMPARE(Progr().LogLines().last(), QStringLiteral("Ошибка решения ZYNT"));
        QVERIFY2(Edit().StatusText().startsWith(QStringLiteral("Достигнут предел в 50 итераций")),
                 qPrintable(Edit().StatusText()));
        // The sweeps done before the limit stay in the model although the run failed; the plot has
        // them to draw.
        QCOMPARE(Progr().Model().Sweeps().size(), std::size_t{50});
        QVERIFY(WaitFor([&] { return Form->Summary().startsWith(QStringLiteral("Итераций: 50,")); }));
    }
};

QTEST_MAIN(IterationsTest)
#include "tst_iterations.moc"
