// File commands, the recent-file list and the settings store of the main window.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QtTest>

#include <string>

#include "UiTestSupport.h"
#include "files/FileFormats.h"
#include "storage/Items.h"
#include "ui/Application.h"
#include "ui/RecentFiles.h"
#include "ui/ZYNTEdit.h"
#include "ui/ZYNTGrid.h"
#include "ui/ZYNTProgr.h"

using namespace zynt;
using namespace zynt::test;

namespace {

// The tests compare these texts whole, so a reworded message in the program has to be changed here
// as well.
const QString kSaved = QStringLiteral("Файл сохранен");
const QString kWriteError = QStringLiteral("Ошибка записи в файл");
const QString kUnknown = QStringLiteral("Неизвестный формат");

// A file that cannot be opened yields the marker "<missing>" and not an empty array, so a
// comparison can tell a lost file from an empty one.
QByteArray Contents(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
}

// The file is opened without the Text flag, so "\r\n" reaches the disk byte for byte. On a failed
// open QVERIFY records the failure and returns from this helper only; the calling test runs on.
void WriteBytes(const QString& Path, const QByteArray& Bytes) {
    QFile File(Path);
    QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(Bytes);
}

} // namespace

// Drives the main window through its named menu actions and checks the outcome in the grid, the
// caption, the recent entries, the settings store and the files on disk. Each test starts with a
// new sandbox, new scripted dialogs and a new window. A test queues dialog answers in Dialogs_
// first, triggers a command, then reads what the dialogs recorded. Restart() replaces just the
// window, so the files, the stored settings and the dialog records carry over to the next start.
class FilesSettingsTest : public QObject {
    Q_OBJECT

    TZYNTEditForm& Edit() { return *Windows_->EditForm; }
    QString Cell(int Row, int Col) { return Edit().GridModel().CellText(Row, Col); }
    void SetCell(int Row, int Col, const QString& Text) { Edit().GridModel().SetCellText(Row, Col, Text); }
    QString Current() { return QString::fromStdString(Edit().Files().CurrentFileName()); }
    QMenu* FileMenu() { return Child<QMenu>(Edit(), "FileMenu"); }
    QAction* Separator0() { return Child<QAction>(Edit(), "FileSepItem0"); }
    // Captions come in the order RecentEntries returns them, and the tests expect the newest save
    // first.
    QStringList RecentCaptions() {
        QStringList Captions;
        for (QAction* A : RecentEntries(FileMenu(), Separator0())) Captions << A->text();
        return Captions;
    }
    // The checks that follow a call rely on the command having run by the time this returns. A
    // calculation is the exception: it goes on afterwards and has to be waited for.
    void Trigger(const char* Name) { Child<QAction>(Edit(), Name)->trigger(); }
    /// Recent-entry captions "&k name" with each name made absolute in the sandbox, as entries are kept.
    QStringList InSandbox(const QStringList& Captions) {
        QStringList Absolute;
        // The first three characters are taken as the "&k " prefix: "&1 a.mt" splits into "&1 "
        // and "a.mt". This holds for numbers 1 to 9 only; "&10 p10.mt" would be cut in the wrong
        // place.
        for (const QString& Caption : Captions) Absolute << Caption.left(3) + Sandbox_->File(Caption.mid(3));
        return Absolute;
    }

    void Restart() {
        // The old window must be gone before the new one is built; assigning straight from
        // make_unique would have both alive at once. Nothing is closed here, so a test that needs
        // stored settings closes the window or triggers ConfigSaveItem first.
        Windows_.reset();
        Windows_ = std::make_unique<TZYNTWindows>();
    }

    // Fills a system of order 2 whose column 3 is the "B" column; cells (1,2) and (2,1) stay
    // empty. The solution expected elsewhere is -2 and 3, which makes each row plus its B cell
    // zero: 2*(-2) + 4 = 0 and 1*3 + (-3) = 0.
    void FillExample() {
        SetCell(1, 1, "2");
        SetCell(1, 3, "4");
        SetCell(2, 2, "1");
        SetCell(2, 3, "-3");
    }

    void SaveAs(const QString& Name) {
        // Assigning the list, instead of appending to it, drops a name that an earlier command
        // left unused, so the dialog can only return this one.
        Dialogs_->SaveNames = {Sandbox_->File(Name)};
        Trigger("SaveAsItem");
    }
    void Open(const QString& Name) {
        Dialogs_->OpenNames = {Sandbox_->File(Name)};
        Trigger("OpenItem");
    }
    // Only these four records are emptied. SaveQuestions, OpenRequests and SaveRequests keep
    // growing through a test, and queued answers and names stay queued.
    void ClearRecords() {
        Dialogs_->Messages.clear();
        Dialogs_->Details.clear();
        Dialogs_->Errors.clear();
        Dialogs_->Questions.clear();
    }

    // Opens the store anew on each call, under the title as organisation name and with no
    // application name. QSettings cannot be copied, so returning it by value relies on the object
    // being built directly in the caller.
    QSettings Store() { return QSettings(QSettings::IniFormat, QSettings::UserScope, kTitle); }

private slots:
    void initTestCase() {
        SetApplicationTitle();
        // With an interval of zero, two clicks in quick succession are not joined into a double
        // click.
        QApplication::setDoubleClickInterval(0); // scripted clicks may follow a caption at once
    }

    // The order matters: the window reads the stored settings and may reopen the last file while
    // it is being built, so the sandbox and the dialogs that catch its messages must exist before
    // it.
    void init() {
        Sandbox_ = std::make_unique<Sandbox>();
        Dialogs_ = std::make_unique<ScriptedDialogs>();
        Windows_ = std::make_unique<TZYNTWindows>();
    }
    // Takes things down in the reverse order of init(), so the window never outlives the dialogs
    // or the folder it works with.
    void cleanup() {
        Windows_.reset();
        Dialogs_.reset();
        Sandbox_.reset();
    }

    // ---- File commands ----

    void stateAfterEachFileEvent_data() {
        // Event is the key that the test body matches against its list of actions; the other
        // columns give the state expected after it.
        QTest::addColumn<QString>("Event");
        QTest::addColumn<QString>("ExpectCurrent");   // relative to the sandbox; "" for none
        QTest::addColumn<QString>("ExpectCaption");
        QTest::addColumn<QStringList>("ExpectRecent");
        QTest::addColumn<QStringList>("ExpectMessages");
        QTest::addColumn<QStringList>("ExpectErrors");
        const QString Start = kTitle + ": start.mt";
        const QStringList Recent{"&1 start.mt"};
        // The recent list still holds only start.mt: opening a file does not add an entry, saving
        // under a name does.
        QTest::newRow("successful open") << "open ok" << "other.mt" << kTitle + ": other.mt" << Recent
                                         << QStringList{} << QStringList{};
        // A failed read still makes the file current, while the caption falls back to the bare
        // title.
        QTest::newRow("failed read") << "open short" << "short.mt" << kTitle << Recent << QStringList{kReadError}
                                     << QStringList{};
        QTest::newRow("missing file") << "open missing" << "missing.txt" << kTitle << Recent
                                      << QStringList{kReadError} << QStringList{};
        // data.dat is never created, yet the error is the unknown format and not a read error: the
        // extension is judged before the file is looked for. The refusal leaves the current file
        // and the caption alone.
        QTest::newRow("unrecognised extension on open") << "open dat" << "data.dat" << Start << Recent
                                                        << QStringList{} << QStringList{kUnknown};
        QTest::newRow("successful Save") << "save ok" << "start.mt" << Start << Recent << QStringList{kSaved}
                                         << QStringList{};
        // The new name goes to the front and start.mt moves down to number 2.
        QTest::newRow("successful Save As") << "save as ok" << "new.lmt" << kTitle + ": new.lmt"
                                            << QStringList{"&1 new.lmt", "&2 start.mt"} << QStringList{kSaved}
                                            << QStringList{};
        // The "*" comes from the edit to cell (1,2), made just before saving; a failed write must
        // not clear it.
        QTest::newRow("failed write in Save") << "save bad cell" << "start.mt" << Start + "*" << Recent
                                              << QStringList{kWriteError} << QStringList{};
        // The name has a known extension but belongs to a folder, so the command gets past the
        // format check and fails at the write. Unlike a failed read, this leaves the former file
        // current.
        QTest::newRow("failed write in Save As") << "save as folder" << "folder.mt" << Start << Recent
                                                 << QStringList{kWriteError} << QStringList{};
        QTest::newRow("unrecognised extension on save") << "save as noext" << "start.mt" << Start << Recent
                                                        << QStringList{} << QStringList{kUnknown};
        QTest::newRow("upper-case extension on save") << "save as MT" << "start.mt" << Start << Recent
                                                      << QStringList{} << QStringList{kUnknown};
        // The empty expected name stands for no current file. New leaves the recent list as it
        // was.
        QTest::newRow("New") << "new" << "" << kTitle << Recent << QStringList{} << QStringList{};
    }
    void stateAfterEachFileEvent() {
        QFETCH(QString, Event);
        QFETCH(QString, ExpectCurrent);
        QFETCH(QString, ExpectCaption);
        QFETCH(QStringList, ExpectRecent);
        QFETCH(QStringList, ExpectMessages);
        QFETCH(QStringList, ExpectErrors);

        FillExample();
        SaveAs("start.mt");
        QCOMPARE(Dialogs_->Messages, QStringList{kSaved});
        {
            // Written directly to disk and not through the editor, so neither the current file nor
            // the recent list notices. Order 3 tells it apart from the example, which has order 2.
            SystemGrid Other(3);
            Other.SetCell(3, 3, "9");
            WriteSystemFile(Sandbox_->File("other.mt").toStdString(), Other);
        }
        WriteBytes(Sandbox_->File("short.mt"), QByteArray(5, 'x'));
        // A folder with this name makes the later Save As fail at the write.
        QDir(Sandbox_->Path()).mkdir("folder.mt");
        // Taken after the first save, as the reference for the last check. It also holds for "save
        // ok", since saving the unchanged system again must give the same bytes.
        const QByteArray StartBytes = Contents(Sandbox_->File("start.mt"));
        // Drops the "saved" message of the preparation, so the lists compared below hold only what
        // the event caused.
        ClearRecords();

        if (Event == "open ok") Open("other.mt");
        if (Event == "open short") Open("short.mt");
        if (Event == "open missing") Open("missing.txt");
        if (Event == "open dat") Open("data.dat");
        if (Event == "save ok") Trigger("SaveItem");
        if (Event == "save as ok") SaveAs("new.lmt");
        if (Event == "save bad cell") {
            SetCell(1, 2, "not a number");
            Trigger("SaveItem");
        }
        if (Event == "save as folder") SaveAs("folder.mt");
        if (Event == "save as noext") SaveAs("noext");
        if (Event == "save as MT") SaveAs("upper.MT");
        if (Event == "new") Trigger("NewItem");

        // An empty expectation is compared as an empty string, because passing "" to File() would
        // ask for a path inside the sandbox.
        QCOMPARE(Current(), ExpectCurrent.isEmpty() ? QString() : Sandbox_->File(ExpectCurrent));
        QCOMPARE(ShownTitle(Edit()), ExpectCaption);
        QCOMPARE(RecentCaptions(), InSandbox(ExpectRecent));
        QCOMPARE(Dialogs_->Messages, ExpectMessages);
        QCOMPARE(Dialogs_->Errors, ExpectErrors);
        // a failed read or write says why under the box's fixed text, as the status bar does
        const bool Failed = ExpectMessages == QStringList{kReadError} || ExpectMessages == QStringList{kWriteError};
        if (Failed) QVERIFY(!Edit().StatusText().isEmpty());
        // Without a failure each message box must have an empty detail text: "save ok" has one
        // message and expects one empty string, "open ok" has none and expects an empty list.
        QCOMPARE(Dialogs_->Details, Failed ? QStringList{Edit().StatusText()}
                                           : QStringList(Dialogs_->Messages.size(), QString()));
        // the busy cursor of the read or write is gone, and no box came up under it
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(Dialogs_->BoxesUnderBusyCursor, 0);

        // What the editor holds: the file read, or the system as it was.
        if (Event == "open ok") {
            QCOMPARE(Edit().Grid().LayoutOrder(), 3);
            QCOMPARE(Cell(3, 3), QStringLiteral("9"));
        } else if (Event == "new") {
            QVERIFY(Cell(1, 1).isEmpty());
        } else {
            // Covers the failed and refused commands as well as the saves. The "save bad cell"
            // event changes cell (1,2) only, so the 2 in cell (1,1) must survive there too.
            QCOMPARE(Edit().Grid().LayoutOrder(), 2);
            QCOMPARE(Cell(1, 1), QStringLiteral("2"));
        }
        // A failed write never damages the file that was there.
        QCOMPARE(Contents(Sandbox_->File("start.mt")), StartBytes);
        // The name "noext.mt" is in the list to show that a missing extension is not silently
        // completed.
        for (const char* NotWritten : {"noext", "upper.MT", "noext.mt"})
            QVERIFY(!QFile::exists(Sandbox_->File(NotWritten)));
    }

    // No names are queued, so both dialogs only record what they were asked for. The current name
    // is set directly, and cur.txt need not exist to be offered.
    void dialogsOfferTheirFilters() {
        Edit().Files().SetCurrentFileName(Sandbox_->File("cur.txt").toStdString());
        Trigger("OpenItem");
        Trigger("SaveAsItem");
        QCOMPARE(Dialogs_->OpenRequests.size(), 1);
        QCOMPARE(Dialogs_->SaveRequests.size(), 1);
        const QStringList Formats{"Матрица ZYNT (*.mt)", "Ленточная матрица ZYNT (*.lmt)",
                                  "Разреженная матрица ZYNT (*.rmt)", "Текстовый файл (*.txt)",
                                  "Matrix Market (*.mtx)"};
        // Only the open dialog offers "all files". A save has to end in one of the known
        // extensions, so its list stops at the formats.
        QCOMPARE(Dialogs_->OpenRequests[0].Filters, Formats + QStringList{"Все файлы (*.*)"});
        QCOMPARE(Dialogs_->SaveRequests[0].Filters, Formats);
        // The initial filter stays at 1 in both dialogs even though the current file is a .txt.
        QCOMPARE(Dialogs_->OpenRequests[0].InitialFilter, 1);
        QCOMPARE(Dialogs_->SaveRequests[0].InitialFilter, 1);
        QCOMPARE(Dialogs_->OpenRequests[0].FileName, Sandbox_->File("cur.txt"));
        QCOMPARE(Dialogs_->SaveRequests[0].FileName, Sandbox_->File("cur.txt"));
    }

    void saveWithoutANameIsSaveAs() {
        FillExample();
        Dialogs_->SaveNames = {Sandbox_->File("first.txt")};
        // Triggers SaveItem and not the SaveAs() helper: with no current file the Save command
        // itself must bring up the save dialog and take its name.
        Trigger("SaveItem");
        QCOMPARE(Dialogs_->SaveRequests.size(), 1);
        QCOMPARE(Current(), Sandbox_->File("first.txt"));
        QVERIFY(QFile::exists(Sandbox_->File("first.txt")));
    }

    // The name held by the save dialog and the current file are separate. Save copies the current
    // name into the dialog, while Save As leaves the dialog's name alone whether it is cancelled,
    // succeeds or is refused. At the end the dialog still holds a.mt although b.rmt is current.
    void theSaveDialogKeepsItsOwnName() {
        FillExample();
        SaveAs("a.mt");
        Trigger("SaveItem"); // Save puts the current name into the save dialog
        const QString Own = Edit().SaveDialogName();
        QCOMPARE(Own, Sandbox_->File("a.mt"));
        Trigger("SaveAsItem"); // cancelled
        QCOMPARE(Edit().SaveDialogName(), Own);
        SaveAs("b.rmt");       // saved
        QCOMPARE(Edit().SaveDialogName(), Own);
        SaveAs("b.bad");       // refused with an exception
        QCOMPARE(Edit().SaveDialogName(), Own);
        QCOMPARE(Current(), Sandbox_->File("b.rmt"));
    }

    void afterAReadFailureSaveWritesTheEditorToThatFile() {
        FillExample();
        // A single row with two values is not a complete system, so the read fails although the
        // extension is known.
        WriteBytes(Sandbox_->File("broken.txt"), "1\t2\n");
        Open("broken.txt");
        QCOMPARE(Dialogs_->Messages, QStringList{kReadError});
        QCOMPARE(ShownTitle(Edit()), kTitle + "*"); // the typed system is still unsaved
        // No name is queued: the failed read has already made broken.txt the current file, so Save
        // writes there without a dialog.
        Trigger("SaveItem");
        QCOMPARE(Dialogs_->Messages.last(), kSaved);
        // Emptying the editor first proves that the -3 checked below comes from the file and not
        // from the typed cells.
        Trigger("NewItem");
        Open("broken.txt");
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
    }

    void caseOfTheExtensionMatters() {
        FillExample();
        SaveAs("A.mt");
        // B.MT is a byte copy of a readable file, so only its upper-case extension can be the
        // reason for the refusal.
        QVERIFY(QFile::copy(Sandbox_->File("A.mt"), Sandbox_->File("B.MT")));
        Trigger("NewItem");
        ClearRecords();
        Open("B.MT");
        QCOMPARE(Dialogs_->Errors, QStringList{kUnknown});
        QVERIFY(Cell(1, 1).isEmpty());
        Open("A.mt");
        QCOMPARE(Cell(1, 1), QStringLiteral("2"));
    }

    void aFileInASubfolderShowsItsRelativePath() {
        FillExample();
        QDir(Sandbox_->Path()).mkdir("sub");
        SaveAs("sub/a.mt");
        QCOMPARE(ShownTitle(Edit()), kTitle + ": sub/a.mt");
        QCOMPARE(RecentCaptions(), InSandbox({"&1 sub/a.mt"}));
        Trigger("NewItem");
        // The entry holds the absolute path while the caption shows the relative one; reopening
        // through the entry must arrive at the same current file and the same caption.
        RecentEntries(FileMenu(), Separator0()).first()->trigger();
        QCOMPARE(Current(), Sandbox_->File("sub/a.mt"));
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
        QCOMPARE(ShownTitle(Edit()), kTitle + ": sub/a.mt");
    }

    // ---- Unsaved changes ----

    void unsavedChangesAreAskedAbout_data() {
        QTest::addColumn<QString>("Command");
        QTest::addColumn<int>("Choice");       // SaveChoice
        QTest::addColumn<bool>("Goes");        // whether the command goes on
        // Pairs each of the five commands with each of the three choices, 15 rows in all. Only
        // Cancel stops the command.
        for (const char* Command : {"new", "open", "recent", "reset", "close"}) {
            QTest::addRow("%s, save", Command) << Command << int(SaveChoice::Save) << true;
            QTest::addRow("%s, discard", Command) << Command << int(SaveChoice::Discard) << true;
            QTest::addRow("%s, cancel", Command) << Command << int(SaveChoice::Cancel) << false;
        }
    }
    // Two values of cell (1,1) tell the outcomes apart: the file holds 2 and the editor holds 5.
    // Afterwards the file shows whether the edit was saved, and the editor shows whether the
    // command went on.
    void unsavedChangesAreAskedAbout() {
        QFETCH(QString, Command);
        QFETCH(int, Choice);
        QFETCH(bool, Goes);
        FillExample();
        SaveAs("sys.mt");
        QCOMPARE(ShownTitle(Edit()), kTitle + ": sys.mt");
        {
            SystemGrid Other(3);
            Other.SetCell(3, 3, "9");
            WriteSystemFile(Sandbox_->File("other.mt").toStdString(), Other);
        }
        SetCell(1, 1, "5"); // an edit the file does not hold yet
        QCOMPARE(ShownTitle(Edit()), kTitle + ": sys.mt*");
        ClearRecords();
        Dialogs_->SaveChoices = {SaveChoice(Choice)};
        Dialogs_->OpenNames = {Sandbox_->File("other.mt")};
        // The window has to be shown, or the visibility checks after closing and after Cancel
        // would say nothing.
        Edit().show();

        if (Command == "new") Trigger("NewItem");
        if (Command == "open") Trigger("OpenItem");
        // The first entry is sys.mt itself, so this command reloads the very file being edited: 5
        // after Save, 2 after Discard.
        if (Command == "recent") RecentEntries(FileMenu(), Separator0()).first()->trigger();
        if (Command == "reset") Trigger("ConfigFaultItem");
        if (Command == "close") Edit().close();

        // ClearRecords() does not empty SaveQuestions, so this single entry also shows that the
        // first SaveAs() asked nothing about unsaved changes.
        QCOMPARE(Dialogs_->SaveQuestions, QStringList{"Система изменена. Сохранить изменения?"});
        // the closing and the reset keep their own question: a user is asked at most twice
        const QStringList Own = Command == "close"   ? QStringList{"Желаете завершить работу в программе?"}
                                : Command == "reset" ? QStringList{"Хотите сбросить текущую конфигурацию системы?"}
                                                     : QStringList{};
        // The save question comes first, so after Cancel the command's own question must not
        // appear at all.
        QCOMPARE(Dialogs_->Questions, Goes ? Own : QStringList{});
        // "save" writes the edit to the file before the command goes on
        const SystemGrid Saved = ReadSystemFile(Sandbox_->File("sys.mt").toStdString());
        // Read straight from disk, without the editor. Discard and Cancel must both leave the old
        // 2 in the file.
        QCOMPARE(QString::fromStdString(std::string(Saved.Cell(1, 1))),
                 QString(SaveChoice(Choice) == SaveChoice::Save ? "5" : "2"));
        if (!Goes) {
            QCOMPARE(Cell(1, 1), QStringLiteral("5"));
            QCOMPARE(ShownTitle(Edit()), kTitle + ": sys.mt*");
            QVERIFY(Edit().isVisible());
            return;
        }
        if (Command == "close") {
            QVERIFY(!Edit().isVisible());
        } else if (Command == "open") {
            QCOMPARE(Cell(3, 3), QStringLiteral("9"));
        } else if (Command == "recent") {
            QCOMPARE(Cell(1, 1), QString(SaveChoice(Choice) == SaveChoice::Save ? "5" : "2"));
        } else {
            // Reached by New and by the reset, which both leave the cells empty.
            QVERIFY(Cell(1, 1).isEmpty());
        }
        if (Command != "close") QVERIFY(!Edit().isWindowModified());
    }

    void anUnchangedSystemIsNotAskedAbout() {
        FillExample();
        SaveAs("sys.mt");
        // a finished run writes "X" but does not change the system a file holds
        Child<QComboBox>(Edit(), "MethodComboBox")->setCurrentIndex(0);
        Trigger("CalculItem");
        // The calculation runs on after the command returns, so the result may be read only once
        // the editor reports that it has ended.
        QVERIFY(WaitFor([&] { return !Edit().CalculationRunning(); }));
        QCOMPARE(Cell(1, 4), QStringLiteral("-2"));
        QVERIFY(!Edit().isWindowModified());
        Trigger("NewItem");
        Open("sys.mt");
        // No question may have come up in the whole sequence of Save As, run, New and Open; the
        // result in column 4 does not count as an edit.
        QVERIFY(Dialogs_->SaveQuestions.isEmpty());
        // a new order is an edit
        Edit().SetOrder(3);
        QVERIFY(Edit().isWindowModified());
    }

    void aSaveThatFailsKeepsTheCommandFromThrowingAwayTheEdits() {
        FillExample();
        SaveAs("sys.mt");
        SetCell(1, 2, "not a number"); // the save of this system fails
        ClearRecords();
        Dialogs_->SaveChoices = {SaveChoice::Save};
        // New asks about the edits, Save is chosen, and the write fails on cell (1,2). The command
        // must then be given up, since going on would empty the grid and lose edits that exist
        // nowhere else.
        Trigger("NewItem");
        QCOMPARE(Dialogs_->Messages, QStringList{kWriteError});
        QCOMPARE(Cell(1, 2), QStringLiteral("not a number"));
        QVERIFY(Edit().isWindowModified());
    }

    void saveAsAsksBeforeReplacingAnotherFile_data() {
        QTest::addColumn<bool>("Replace");
        QTest::newRow("replace") << true;
        QTest::newRow("keep") << false;
    }
    // Replacing a file other than the current one needs a yes. A no must leave the file's bytes,
    // the current name and the caption untouched.
    void saveAsAsksBeforeReplacingAnotherFile() {
        QFETCH(bool, Replace);
        // The prepared values 1 to 6 differ from the example's, so a replaced file cannot have the
        // same bytes by chance.
        WriteBytes(Sandbox_->File("there.txt"), "1\t2\t3\t\r\n4\t5\t6\t\r\n");
        const QByteArray Before = Contents(Sandbox_->File("there.txt"));
        FillExample();
        SaveAs("mine.txt");
        ClearRecords();
        // saving the current file again asks nothing
        SaveAs("mine.txt");
        QVERIFY(Dialogs_->Questions.isEmpty());

        Dialogs_->Answers = {Replace};
        SaveAs("there.txt");
        QCOMPARE(Dialogs_->Questions,
                 QStringList{QStringLiteral("Файл «%1» уже существует.\nЗаменить его?").arg(Sandbox_->File("there.txt"))});
        // True for both rows: the bytes equal the old ones exactly when replacing was refused.
        QCOMPARE(Contents(Sandbox_->File("there.txt")) == Before, !Replace);
        QCOMPARE(Current(), Sandbox_->File(Replace ? "there.txt" : "mine.txt"));
        QCOMPARE(ShownTitle(Edit()), kTitle + (Replace ? ": there.txt" : ": mine.txt"));
    }

    void theRecentListAndTheLastFileDoNotDependOnTheStartFolder() {
        FillExample();
        QDir(Sandbox_->Path()).mkdir("sub");
        QDir(Sandbox_->Path()).mkdir("elsewhere");
        SaveAs("sub/a.mt");
        Edit().show();
        QVERIFY(Edit().close()); // auto-save keeps the settings

        // the next start is in another folder
        QDir::setCurrent(Sandbox_->File("elsewhere"));
        // The folder is changed before this, so a stored relative path would now lead to
        // elsewhere/sub/a.mt and the window could not reopen its last file.
        Restart();
        QCOMPARE(Store().value("AutoSave/LoadedFile").toString(), Sandbox_->File("sub/a.mt"));
        // Restart() keeps the dialog records, so a read error during the second start would show
        // up as a second message.
        QVERIFY(Dialogs_->Messages.size() == 1); // only the "saved" of the first start
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
        // outside the start folder the caption shows the absolute path, not "../sub/a.mt"
        QCOMPARE(ShownTitle(Edit()), kTitle + ": " + Sandbox_->File("sub/a.mt"));
        Trigger("NewItem");
        RecentEntries(FileMenu(), Separator0()).first()->trigger();
        QCOMPARE(Current(), Sandbox_->File("sub/a.mt"));
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
        QVERIFY(!Dialogs_->Messages.contains(kReadError));
    }

    // ---- The recent-file list ----

    void recentListOrder_data() {
        QTest::addColumn<QStringList>("Saved");
        QTest::addColumn<QStringList>("Captions");
        // Saving a.mt again moves its entry to the front and does not add another: a, then b a,
        // then a b.
        QTest::newRow("a, b, a") << QStringList{"a.mt", "b.mt", "a.mt"} << QStringList{"&1 a.mt", "&2 b.mt"};
        QTest::newRow("same file twice") << QStringList{"a.mt", "a.mt"} << QStringList{"&1 a.mt"};
        // The fifth save pushes out the oldest entry, 1.mt.
        QTest::newRow("five keep four") << QStringList{"1.mt", "2.mt", "3.mt", "4.mt", "5.mt"}
                                        << QStringList{"&1 5.mt", "&2 4.mt", "&3 3.mt", "&4 2.mt"};
        // Names that differ only in letter case are separate entries.
        QTest::newRow("letter case differs") << QStringList{"a.mt", "A.mt"} << QStringList{"&1 A.mt", "&2 a.mt"};
    }
    void recentListOrder() {
        QFETCH(QStringList, Saved);
        QFETCH(QStringList, Captions);
        FillExample();
        for (const QString& Name : Saved) SaveAs(Name);
        QCOMPARE(RecentCaptions(), InSandbox(Captions));
        // The separator is hidden while the list is empty and must appear with the first entry.
        QVERIFY(Separator0()->isVisible());
    }

    // Commas and blanks both separate paths, double quotes hold a path together, and a doubled
    // quote inside them stands for one quote character.
    void storedListsSplit_data() {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QStringList>("Paths");
        QTest::newRow("quoted blank") << "sub/x.mt,\"my file.mt\"" << QStringList{"sub/x.mt", "my file.mt"};
        QTest::newRow("unquoted blank splits") << "sub/x.mt,my file.mt" << QStringList{"sub/x.mt", "my", "file.mt"};
        QTest::newRow("blanks around") << "  a.mt ,  b.mt  " << QStringList{"a.mt", "b.mt"};
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\".mt\"" << QStringList{"say \"hi\".mt"};
        QTest::newRow("quoted comma") << "\"a,b.mt\",c.mt" << QStringList{"a,b.mt", "c.mt"};
        // A trailing comma gives an extra empty path, while a text that is empty or all blanks
        // gives no path at all.
        QTest::newRow("trailing comma") << "a.mt," << QStringList{"a.mt", ""};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blanks only") << "   " << QStringList{};
    }
    void storedListsSplit() {
        QFETCH(QString, Text);
        QFETCH(QStringList, Paths);
        QCOMPARE(SplitRecentList(Text), Paths);
    }

    void storedListsRoundTrip() {
        // Holds the cases that need quoting: a blank, a comma, a quote character and a leading
        // blank, which would be lost without quotes. The plain names must come back unchanged too.
        const QStringList Paths{"a.mt", "my file.mt", "x,y.lmt", "q\"uote.rmt", "../up/b.txt", " lead.mt"};
        QCOMPARE(SplitRecentList(JoinRecentList(Paths)), Paths);
    }

    void loadRecentFilesBuildsNumberedEntries() {
        LoadRecentFiles(FileMenu(), Separator0(), false, "sub/x.mt,\"my file.mt\"", nullptr);
        // The extra parentheses are needed: braces do not shield their commas from the
        // preprocessor, and QCOMPARE would see too many arguments.
        QCOMPARE(RecentCaptions(), (QStringList{"&1 sub/x.mt", "&2 my file.mt"}));
        QVERIFY(Separator0()->isVisible());
        LoadRecentFiles(FileMenu(), Separator0(), false, "", nullptr);
        // Loading an empty text neither adds an entry nor removes the two that are there.
        QCOMPARE(RecentCaptions().size(), 2);
        // A later save still keeps at most one entry more than the limit away.
        FillExample();
        SaveAs("n.mt");
        // a save adds its absolute path; entries stored relative by an older version stay as they were
        QCOMPARE(RecentCaptions(), (InSandbox({"&1 n.mt"}) + QStringList{"&2 sub/x.mt", "&3 my file.mt"}));
    }

    void aHandWrittenStoredListIsRead() {
        // QSettings reads a value with a bare comma as a list of strings and strips the quotes, so
        // this line does not arrive as the single string that JoinRecentList() produces. Both
        // forms must give the same entries.
        WriteBytes(Sandbox_->SettingsFile(), "[AutoSave]\nFileMenu=sub/x.mt,\"my file.mt\"\n");
        Restart();
        QCOMPARE(RecentCaptions(), (QStringList{"&1 sub/x.mt", "&2 my file.mt"}));
    }

    // A stored list may be longer than the four entries that saving builds up, and loading it does
    // not shorten it. From number 10 on the caption prefix is four characters long, so a path
    // found by cutting off three would be wrong.
    void entriesTenAndAboveReopenTheirFiles() {
        QStringList Paths;
        for (int K = 1; K <= 11; ++K) Paths << QStringLiteral("p%1.mt").arg(K);
        {
            SystemGrid G(2);
            G.SetCell(1, 1, "10");
            WriteSystemFile(Sandbox_->File("p10.mt").toStdString(), G);
        }
        QSettings S = Store();
        S.setValue("AutoSave/FileMenu", JoinRecentList(Paths));
        // Writes the value out before the new window reads the store; S itself stays alive.
        S.sync();
        Restart();
        const QList<QAction*> Entries = RecentEntries(FileMenu(), Separator0());
        QCOMPARE(Entries.size(), 11);
        QCOMPARE(Entries[9]->text(), QStringLiteral("&10 p10.mt"));
        QCOMPARE(RecentFilePath(Entries[9]), QStringLiteral("p10.mt"));
        Entries[9]->trigger();
        QCOMPARE(Dialogs_->Messages, QStringList{});
        // The stored entry is relative and is resolved against the current folder, which is the
        // sandbox here.
        QCOMPARE(Current(), Sandbox_->File("p10.mt"));
        QCOMPARE(Cell(1, 1), QStringLiteral("10"));
        // A save renumbers and drops only the last entry.
        FillExample();
        SaveAs("new.mt");
        const QStringList Captions = RecentCaptions();
        QCOMPARE(Captions.size(), 11);
        QCOMPARE(Captions.first(), InSandbox({"&1 new.mt"}).first());
        // The eleven entries become new.mt, then p1 to p10: p11 drops out, and p10 moves from
        // number 10 to 11.
        QCOMPARE(Captions.last(), QStringLiteral("&11 p10.mt"));
    }

    // ---- Settings ----

    void firstStartUsesTheDefaults() {
        QCOMPARE(Edit().geometry(), QRect(213, 110, 572, 365));
        QVERIFY(Child<QAction>(Edit(), "AutoSaveItem")->isChecked());
        QCOMPARE(Child<QComboBox>(Edit(), "MethodComboBox")->currentIndex(), 1);
        QCOMPARE(Child<QComboBox>(Edit(), "PrecisComboBox")->currentText(), QStringLiteral("REAL"));
        // Precision is shared by the whole process and does not belong to the window, so it is
        // checked apart from the combo box.
        QCOMPARE(int(Precision.load()), 0);
        QCOMPARE(Child<QLineEdit>(Edit(), "SizeEdit")->text(), QStringLiteral("2"));
        QCOMPARE(Edit().Grid().LayoutOrder(), 2);
        QCOMPARE(Edit().Grid().FilledCount(), std::size_t{0});
        QVERIFY(RecentCaptions().isEmpty());
        QVERIFY(!Separator0()->isVisible());
        int VisibleSeparators = 0;
        // Each visible separator adds 1. With no recent entries their separator is hidden, which
        // leaves one.
        for (QAction* A : FileMenu()->actions()) VisibleSeparators += A->isSeparator() && A->isVisible();
        QCOMPARE(VisibleSeparators, 1);
        QCOMPARE(ShownTitle(Edit()), kTitle);
        QVERIFY(Dialogs_->Messages.isEmpty() && Dialogs_->Errors.isEmpty());
    }

    void settingsSurviveARestart() {
        FillExample();
        SaveAs("my \"kept\", file.txt"); // blanks, a comma and quotes survive the stored list
        SaveAs("last.lmt");
        Edit().setGeometry(50, 60, 700, 400);
        Child<QComboBox>(Edit(), "MethodComboBox")->setCurrentIndex(3);
        Child<QComboBox>(Edit(), "PrecisComboBox")->setCurrentIndex(2);
        // Writes the settings at once; the window is never closed in this test, so auto-save plays
        // no part.
        Trigger("ConfigSaveItem");

        QSettings S = Store();
        const QStringList Keys{"WindowState", "Top", "Left", "Height", "Width", "Method",
                               "Press", "LoadedFile", "AutoSave", "FileMenu"};
        for (const QString& Key : Keys) {
            const QVariant Value = S.value("AutoSave/" + Key);
            QVERIFY2(Value.isValid(), qPrintable(Key + " was not written"));
            // Numbers and flags must be stored as text as well: the top edge is "60", not an
            // integer.
            QCOMPARE(Value.typeId(), QMetaType::QString);
        }
        QCOMPARE(S.value("AutoSave/Top").toString(), QStringLiteral("60"));
        QCOMPARE(S.value("AutoSave/Method").toString(), QStringLiteral("3"));
        QCOMPARE(S.value("AutoSave/AutoSave").toString(), QStringLiteral("1"));

        // Puts the shared value back to 0, so the 2 found after the restart can only come from the
        // store.
        Precision.store(0);
        Restart();
        QCOMPARE(Edit().geometry(), QRect(50, 60, 700, 400));
        QCOMPARE(Child<QComboBox>(Edit(), "MethodComboBox")->currentIndex(), 3);
        QCOMPARE(Child<QComboBox>(Edit(), "PrecisComboBox")->currentIndex(), 2);
        QCOMPARE(int(Precision.load()), 2);
        QCOMPARE(Current(), Sandbox_->File("last.lmt"));
        QCOMPARE(ShownTitle(Edit()), kTitle + ": last.lmt");
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
        QCOMPARE(RecentCaptions(), InSandbox({"&1 last.lmt", "&2 my \"kept\", file.txt"}));
    }

    // Turning auto-save off and closing stores nothing, not even the off state, so the next start
    // has it ticked again. Only an explicit ConfigSaveItem makes the unticked state last.
    void autoSaveDecidesWhatClosingWrites() {
        Edit().show();
        Child<QAction>(Edit(), "AutoSaveItem")->trigger(); // off: closing writes nothing
        QVERIFY(!Child<QAction>(Edit(), "AutoSaveItem")->isChecked());
        QVERIFY(Edit().close());
        QVERIFY(Store().allKeys().isEmpty());
        Restart();
        QVERIFY(Child<QAction>(Edit(), "AutoSaveItem")->isChecked());

        Edit().show();
        Child<QComboBox>(Edit(), "MethodComboBox")->setCurrentIndex(4);
        QVERIFY(Edit().close()); // on: closing writes
        QCOMPARE(Store().value("AutoSave/Method").toString(), QStringLiteral("4"));

        Restart();
        Child<QAction>(Edit(), "AutoSaveItem")->trigger();
        Trigger("ConfigSaveItem"); // the unticked state is stored, so it stays off
        Edit().show();
        QVERIFY(Edit().close());
        Restart();
        QVERIFY(!Child<QAction>(Edit(), "AutoSaveItem")->isChecked());
    }

    void savingAMaximisedWindowStoresItsNormalBounds() {
        Edit().setGeometry(40, 50, 760, 380); // wider than the labelled fields need
        Edit().showMaximized();
        // The window system may apply the maximised state later than the call, so the test waits
        // before relying on it.
        QVERIFY(QTest::qWaitForWindowExposed(&Edit()));
        QVERIFY(Edit().isMaximized());
        Trigger("ConfigSaveItem");
        QSettings S = Store();
        QCOMPARE(S.value("AutoSave/WindowState").toString(), QStringLiteral("2"));
        // The stored bounds are those set before maximising, so a later start still knows the
        // normal size.
        QCOMPARE(S.value("AutoSave/Left").toString(), QStringLiteral("40"));
        QCOMPARE(S.value("AutoSave/Width").toString(), QStringLiteral("760"));
        // Saving the settings also takes the window out of its maximised state.
        QVERIFY(!Edit().isMaximized());
    }

    // Bad values are handled field by field. The number 12 is beyond the method list and ends as
    // -1, no selection, not as the default 1; "two" gives precision index 0; "high" leaves the
    // default top edge of 110. The valid "0" beside them still takes effect.
    void storedValuesThatMakeNoSense() {
        QSettings S = Store();
        S.setValue("AutoSave/Method", "12");
        S.setValue("AutoSave/Press", "two");
        S.setValue("AutoSave/Top", "high");
        S.setValue("AutoSave/AutoSave", "0");
        S.sync();
        Restart();
        QCOMPARE(Child<QComboBox>(Edit(), "MethodComboBox")->currentIndex(), -1);
        QCOMPARE(Child<QComboBox>(Edit(), "PrecisComboBox")->currentIndex(), 0);
        QCOMPARE(Edit().geometry().top(), 110);
        QVERIFY(!Child<QAction>(Edit(), "AutoSaveItem")->isChecked());
        // With no method selected a run ends with the error line.
        Edit().SetProgressForm(Windows_->ProgrForm.get());
        Trigger("CalculItem");
        QVERIFY(WaitFor([&] { return !Edit().CalculationRunning(); }));
        QCOMPARE(Windows_->ProgrForm->LogLines().last(), QStringLiteral("Ошибка решения ZYNT"));
    }

    void aLastFileThatCannotBeOpened_data() {
        QTest::addColumn<QString>("Stored");
        QTest::addColumn<QStringList>("Messages");
        QTest::addColumn<QStringList>("Errors");
        // The path is well formed but no such file was created, so the start reports an ordinary
        // read error. The next row is refused by its extension instead.
        QTest::newRow("no longer exists") << "gone.mt" << QStringList{kReadError} << QStringList{};
        QTest::newRow("unknown extension") << "notes.doc" << QStringList{} << QStringList{kUnknown};
    }
    void aLastFileThatCannotBeOpened() {
        QFETCH(QString, Stored);
        QFETCH(QStringList, Messages);
        QFETCH(QStringList, Errors);
        QSettings S = Store();
        S.setValue("AutoSave/LoadedFile", Sandbox_->File(Stored));
        S.sync();
        ClearRecords();
        // The messages arise while the window is being built, and the start must still end with a
        // usable empty system of order 2.
        Restart();
        QCOMPARE(Dialogs_->Messages, Messages);
        QCOMPARE(Dialogs_->Errors, Errors);
        QCOMPARE(Edit().Grid().LayoutOrder(), 2);
        QCOMPARE(Edit().Grid().FilledCount(), std::size_t{0});
        // Sections count from 0, so section 2 is the third column: with order 2 the "B" column
        // follows the two coefficient columns.
        QCOMPARE(Edit().GridModel().headerData(2, Qt::Horizontal).toString(), QStringLiteral("B"));
    }

    void resetEmptiesTheStore_data() {
        QTest::addColumn<bool>("Answer");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void resetEmptiesTheStore() {
        QFETCH(bool, Answer);
        FillExample();
        SaveAs("r.mt");
        // Moves the order away from the default 2, as the next lines do for the other settings, so
        // a reset that skips one of them is noticed.
        Edit().SetOrder(3);
        Child<QComboBox>(Edit(), "MethodComboBox")->setCurrentIndex(5);
        Child<QComboBox>(Edit(), "PrecisComboBox")->setCurrentIndex(1);
        Child<QAction>(Edit(), "AutoSaveItem")->trigger();
        Trigger("ConfigSaveItem");
        ClearRecords();
        Dialogs_->Answers = {Answer};
        Trigger("ConfigFaultItem");
        QCOMPARE(Dialogs_->Questions, QStringList{"Хотите сбросить текущую конфигурацию системы?"});
        if (!Answer) {
            // A refused reset must leave both the store and the open system as they were.
            QCOMPARE(Store().value("AutoSave/Method").toString(), QStringLiteral("5"));
            QCOMPARE(Edit().Grid().LayoutOrder(), 3);
            return;
        }
        QVERIFY(Store().allKeys().isEmpty());
        QCOMPARE(Edit().Grid().LayoutOrder(), 2);
        QCOMPARE(Edit().Grid().FilledCount(), std::size_t{0});
        QCOMPARE(ShownTitle(Edit()), kTitle);
        QVERIFY(Current().isEmpty());
        QCOMPARE(Child<QComboBox>(Edit(), "MethodComboBox")->currentIndex(), 1);
        QCOMPARE(Child<QComboBox>(Edit(), "PrecisComboBox")->currentIndex(), 0);
        QVERIFY(Child<QAction>(Edit(), "AutoSaveItem")->isChecked());
        // The entries in the menu outlive the reset although the stored list has been erased with
        // the other keys.
        QCOMPARE(RecentCaptions(), InSandbox({"&1 r.mt"}));
    }

    // ---- End to end ----

    void saveReopenSolveAndRestart() {
        // Index 0 differs from the default 1, so the check at the end shows that the method was
        // really stored.
        Child<QComboBox>(Edit(), "MethodComboBox")->setCurrentIndex(0);
        FillExample();
        SaveAs("sys.lmt");
        QCOMPARE(Dialogs_->Messages, QStringList{kSaved});
        Trigger("NewItem");
        // Confirms that the grid is empty, so the values checked next must come from the file.
        QVERIFY(Cell(1, 1).isEmpty());
        RecentEntries(FileMenu(), Separator0()).first()->trigger();
        QCOMPARE(Cell(1, 1), QStringLiteral("2"));
        Trigger("CalculItem");
        QVERIFY(WaitFor([&] { return !Edit().CalculationRunning(); }));
        // Column 4 receives the solution: -2 and 3 make both rows of the example come to zero.
        QCOMPARE(Cell(1, 4), QStringLiteral("-2"));
        QCOMPARE(Cell(2, 4), QStringLiteral("3"));

        Edit().show();
        QVERIFY(Edit().close()); // auto-save writes the settings
        Restart();
        QCOMPARE(ShownTitle(Edit()), kTitle + ": sys.lmt");
        QCOMPARE(Cell(2, 3), QStringLiteral("-3"));
        QCOMPARE(RecentCaptions(), InSandbox({"&1 sys.lmt"}));
        QCOMPARE(Child<QComboBox>(Edit(), "MethodComboBox")->currentIndex(), 0);
    }

private:
    // Members are destroyed from the last to the first, so even without cleanup() the window goes
    // first and the sandbox last. Keep this order.
    std::unique_ptr<Sandbox> Sandbox_;
    std::unique_ptr<ScriptedDialogs> Dialogs_;
    std::unique_ptr<TZYNTWindows> Windows_;
};

// Creates the application object and runs the private slots as tests. The class is defined in this
// source file, so its moc output has to be included after it.
QTEST_MAIN(FilesSettingsTest)
#include "tst_files_settings.moc"
