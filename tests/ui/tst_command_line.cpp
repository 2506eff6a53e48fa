// The desktop program's command line: "zynt [--help | --version] [FILE]",
// and FILE opened at start-up in place of the settings' last loaded file.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include "UiTestSupport.h"
#include "files/FileFormats.h"
#include "ui/Application.h"
#include "ui/ZYNTEdit.h"
#include "ui/ZYNTGrid.h"

using namespace zynt;
using namespace zynt::test;

namespace {

/// Writes a system of order N whose last cell holds Mark, so each file is told apart.
void WriteSystem(const QString& Path, int N, const char* Mark) {
    // Cells are counted from 1, so (N, N) is the last coefficient, not the constant term to its
    // right.
    SystemGrid Grid(N);
    Grid.SetCell(N, N, Mark);
    // No format is passed; the extension of Path is all that tells the formats apart.
    WriteSystemFile(Path.toStdString(), Grid);
}

} // namespace

// Tests build the windows themselves instead of in init, because the start file is a constructor
// argument and the files and settings must exist before it runs.
class CommandLineTest : public QObject {
    Q_OBJECT

    TZYNTEditForm& Edit() { return *Windows_->EditForm; }
    QString Current() { return QString::fromStdString(Edit().Files().CurrentFileName()); }
    // Resolves to the sandbox folder only after Sandbox has redirected the settings path, so call
    // it while Sandbox_ is alive. QSettings cannot be copied; returning it works because the
    // temporary is built directly in the caller's object.
    QSettings Store() { return QSettings(QSettings::IniFormat, QSettings::UserScope, kTitle); }

    std::unique_ptr<Sandbox> Sandbox_;
    std::unique_ptr<ScriptedDialogs> Dialogs_;
    // Stays null until a test creates it; Edit() and Current() dereference it and must not be
    // called earlier.
    std::unique_ptr<TZYNTWindows> Windows_;

private slots:
    void initTestCase() { SetApplicationTitle(); }

    // Runs before each data row too, so rows share neither folder nor settings.
    void init() {
        Sandbox_ = std::make_unique<Sandbox>();
        Dialogs_ = std::make_unique<ScriptedDialogs>();
        // the settings name a last loaded file of order 2
        WriteSystem(Sandbox_->File("last.mt"), 2, "2");
        QSettings Settings = Store();
        Settings.setValue("AutoSave/LoadedFile", Sandbox_->File("last.mt"));
        // Writes the value to disk at once, before a test opens the windows that read it.
        Settings.sync();
    }
    // The windows go first, while the scripted dialogs and the settings folder they may use still
    // exist. Tests that never made windows reset a null pointer, which does nothing.
    void cleanup() {
        Windows_.reset();
        Dialogs_.reset();
        Sandbox_.reset();
    }

    // The results are independent of each other: "--bogus --help" sets both Help and Error, and
    // "-x a.mt" reports an error yet keeps the file. Two files, however, leave File empty. After
    // "--" a leading dash belongs to the name.
    void arguments_data() {
        QTest::addColumn<QStringList>("Args");
        QTest::addColumn<bool>("Help");
        QTest::addColumn<bool>("Version");
        QTest::addColumn<QString>("File"); // relative to the current folder
        QTest::addColumn<bool>("Error");
        QTest::newRow("nothing") << QStringList{} << false << false << "" << false;
        QTest::newRow("a file") << QStringList{"a.lmt"} << false << false << "a.lmt" << false;
        QTest::newRow("an absolute file") << QStringList{"/tmp/a.mt"} << false << false << "/tmp/a.mt" << false;
        QTest::newRow("a file after --") << QStringList{"--", "-a.mt"} << false << false << "-a.mt" << false;
        QTest::newRow("--version") << QStringList{"--version"} << false << true << "" << false;
        QTest::newRow("--version beside a file") << QStringList{"a.mt", "--version"} << false << true << "a.mt" << false;
        QTest::newRow("-h") << QStringList{"-h"} << true << false << "" << false;
        QTest::newRow("--help beside an unknown option") << QStringList{"--bogus", "--help"} << true << false << ""
                                                         << true;
        QTest::newRow("an unknown option") << QStringList{"-x", "a.mt"} << false << false << "a.mt" << true;
        QTest::newRow("--version=1 is no --version") << QStringList{"--version=1"} << false << false << "" << true;
        QTest::newRow("two files") << QStringList{"a.mt", "b.mt"} << false << false << "" << true;
    }
    void arguments() {
        QFETCH(QStringList, Args);
        QFETCH(bool, Help);
        QFETCH(bool, Version);
        QFETCH(QString, File);
        QFETCH(bool, Error);
        const StartArguments Parsed = ParseStartArguments(Args);
        QCOMPARE(Parsed.Help, Help);
        QCOMPARE(Parsed.Version, Version);
        // A relative name is resolved against the current folder, here the sandbox, and an
        // absolute one stays as it is. The empty case is separate because absoluteFilePath of an
        // empty name would give the folder itself.
        QCOMPARE(Parsed.File, File.isEmpty() ? QString() : QDir::current().absoluteFilePath(File));
        // Holds when exactly one is true: an empty message, or an expected error.
        QVERIFY2(Parsed.Error.isEmpty() != Error, qPrintable("error: '" + Parsed.Error + "'"));
    }

    void theWindowIconIsBuiltIn() {
#ifndef ZYNT_ICONS_BUILT_IN
        QSKIP("this build renders no icons (sanitizer or fuzz build)");
#endif
        // no theme holds it here, so the sizes built into the program stand in
        const QList<QSize> Sizes = ApplicationIcon().availableSizes();
        for (int Size : {16, 32, 48, 256})
            QVERIFY2(Sizes.contains(QSize(Size, Size)), qPrintable(QStringLiteral("no %1 px icon").arg(Size)));
    }

    void withoutAFileTheLastLoadedFileOpens() {
        Windows_ = std::make_unique<TZYNTWindows>();
        QCOMPARE(Current(), Sandbox_->File("last.mt"));
        // A new, empty system has order 2 as well, as the reset test shows, so it is the name
        // check above that proves the file was opened.
        QCOMPARE(Edit().Grid().LayoutOrder(), 2);
    }

    void aFileGivenOpensInsteadOfTheLastLoadedOne_data() {
        QTest::addColumn<QString>("Name");
        QTest::newRow("dense") << "given.mt";
        QTest::newRow("band") << "given.lmt";
        QTest::newRow("sparse") << "given.rmt";
        QTest::newRow("text") << "given.txt";
    }
    void aFileGivenOpensInsteadOfTheLastLoadedOne() {
        QFETCH(QString, Name);
        // Order 3 and the mark "7" differ from the last loaded file's order 2 and "2", so the
        // checks below cannot pass on the wrong file.
        WriteSystem(Sandbox_->File(Name), 3, "7");
        // Goes through the parser as at a real start, which turns the bare name into a full path
        // in the sandbox.
        Windows_ = std::make_unique<TZYNTWindows>(ParseStartArguments({Name}).File);
        QCOMPARE(Current(), Sandbox_->File(Name));
        QCOMPARE(Edit().Grid().LayoutOrder(), 3);
        QCOMPARE(Edit().GridModel().CellText(3, 3), QStringLiteral("7"));
        QCOMPARE(ShownTitle(Edit()), kTitle + ": " + Name);
        QVERIFY2(Dialogs_->Errors.isEmpty() && Dialogs_->Messages.isEmpty(),
                 qPrintable((Dialogs_->Errors + Dialogs_->Messages).join("; ")));
        // the settings keep their own last file until they are saved
        QCOMPARE(Store().value("AutoSave/LoadedFile").toString(), Sandbox_->File("last.mt"));
    }

    void aFileThatCannotBeReadIsReportedAndTheLastOneStaysShut() {
        Windows_ = std::make_unique<TZYNTWindows>(Sandbox_->File("missing.mt"));
        // The failure must arrive once, as a plain message box and not as an error box.
        QCOMPARE(Dialogs_->Messages, QStringList{kReadError});
        QVERIFY2(Current() != Sandbox_->File("last.mt"), qPrintable(Current()));
    }

    void theFileGivenIsOpenedOnceNotAfterAReset() {
        WriteSystem(Sandbox_->File("given.mt"), 3, "7");
        Windows_ = std::make_unique<TZYNTWindows>(Sandbox_->File("given.mt"));
        QCOMPARE(Current(), Sandbox_->File("given.mt"));
        // "Сбросить" empties the settings and reads them again: a new, empty system,
        // and no second attempt at the file, which has gone meanwhile
        QVERIFY(QFile::remove(Sandbox_->File("given.mt")));
        Dialogs_->Answers = {true};
        Edit().findChild<QAction*>("ConfigFaultItem")->trigger();
        // A second attempt at the removed file would have added the read error to this list.
        QCOMPARE(Dialogs_->Messages, QStringList{});
        QCOMPARE(Current(), QString());
        // The order falls from 3 to 2, so the grid itself was replaced and not just the file name
        // cleared.
        QCOMPARE(Edit().Grid().LayoutOrder(), 2);
    }
};

QTEST_MAIN(CommandLineTest)
#include "tst_command_line.moc"
