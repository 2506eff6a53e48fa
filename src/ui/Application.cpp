/*
 * Starts the desktop program: reads the command line, sets up the Qt application, creates the
 * windows and runs the event loop. Run drives the other functions and parses the arguments twice,
 * first raw for the answers that need no display, then again after QApplication has removed its
 * own options. TZYNTWindows owns the windows and hands the main one plain pointers to the other
 * two, so their order of destruction matters.
 */
#include "ui/Application.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

#include "app/FileCommands.h"
#include "ui/About.h"
#include "ui/ZYNTEdit.h"
#include "ui/ZYNTProgr.h"

namespace zynt {

namespace {

// The icon's name in the desktop theme, as installed with the desktop entry.
const QString kIconName = QStringLiteral("zynt");

constexpr int kExitUsage = 2;

void Print(std::FILE* Stream, const QString& Text) {
    const QByteArray Bytes = Text.toLocal8Bit();
    std::fwrite(Bytes.data(), 1, static_cast<std::size_t>(Bytes.size()), Stream);
    std::fflush(Stream);
}

} // namespace

// The built-in images are gathered into one icon, from which Qt picks the best size; it serves as
// the fallback when the theme has no icon of that name.
QIcon ApplicationIcon() {
    QIcon BuiltIn;
    for (const QFileInfo& Size : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files))
        BuiltIn.addFile(Size.filePath());
    return QIcon::fromTheme(kIconName, BuiltIn);
}

TZYNTWindows::TZYNTWindows(const QString& StartFile) {
    EditForm = std::make_unique<TZYNTEditForm>(nullptr, StartFile);
    ProgrForm = std::make_unique<TZYNTProgrForm>();
    AboutBox = std::make_unique<TAboutBox>();
    EditForm->SetProgressForm(ProgrForm.get());
    EditForm->SetAboutBox(AboutBox.get());
}

// Members would otherwise be destroyed in reverse order of declaration, the main window last,
// after the two windows it holds pointers to.
TZYNTWindows::~TZYNTWindows() { EditForm.reset(); }

// The first error wins and parsing goes on: "-x a b" reports the unknown option, not the two
// files. A lone "-" counts as a file name, and so does anything after "--", so "-- -a.mt" opens a
// file named "-a.mt".
StartArguments ParseStartArguments(const QStringList& Args) {
    StartArguments Result;
    QStringList Files;
    bool OptionsEnded = false;
    for (const QString& Arg : Args) {
        if (OptionsEnded || !Arg.startsWith(QLatin1Char('-')) || Arg == QLatin1String("-")) {
            Files.append(Arg);
        } else if (Arg == QLatin1String("--")) {
            OptionsEnded = true;
        } else if (Arg == QLatin1String("-h") || Arg == QLatin1String("--help")) {
            Result.Help = true;
        } else if (Arg == QLatin1String("--version")) {
            Result.Version = true;
        } else if (Result.Error.isEmpty()) {
            Result.Error = QStringLiteral("unknown option ") + Arg;
        }
    }
    if (Files.size() > 1 && Result.Error.isEmpty()) Result.Error = QStringLiteral("more than one file");
    // Made absolute at once, so a later change of the current directory cannot redirect it. An
    // empty argument leaves File empty, as if none had been given.
    if (Files.size() == 1 && !Files.front().isEmpty()) Result.File = QDir::current().absoluteFilePath(Files.front());
    return Result;
}

QString StartUsage() {
    return QStringLiteral("Usage: zynt [options] [FILE]\n"
                          "Edits and solves systems of linear equations. FILE (.mt, .lmt, .rmt, .txt or .mtx)\n"
                          "is opened in place of the last loaded file.\n"
                          "\n"
                          "  -h, --help     show this help\n"
                          "  --version      print the version\n"
                          "\n"
                          "Qt's own options (-platform, -style, ...) are accepted as well.\n");
}

void SetApplicationTitle() { QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle)); }

// Needs a running application object, which owns the translator. Run calls this before creating
// the windows and ignores the result, so missing translations only leave Qt's own texts
// untranslated.
bool InstallQtTranslations() {
    // The program speaks Russian whatever the desktop's language, and so do Qt's own dialogs and buttons.
    auto* Translator = new QTranslator(QCoreApplication::instance());
    if (!Translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete Translator;
        return false;
    }
    return QCoreApplication::installTranslator(Translator);
}

int Run(int argc, char** argv) {
    // --help and --version answer before Qt looks for a display, so they work without one.
    QStringList Raw;
    for (int i = 1; i < argc; ++i) Raw.append(QString::fromLocal8Bit(argv[i]));
    // Early.Error is not looked at, because Qt's options are still in the list: "-platform" would
    // count as unknown here.
    const StartArguments Early = ParseStartArguments(Raw);
    // Help takes precedence when both are given.
    if (Early.Help || Early.Version) {
        Print(stdout, Early.Help ? StartUsage() : QStringLiteral("zynt " ZYNT_VERSION "\n"));
        return 0;
    }

    QApplication App(argc, argv);
    SetApplicationTitle();
    InstallQtTranslations();
    QApplication::setApplicationVersion(QStringLiteral(ZYNT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zynt"));
    QApplication::setWindowIcon(ApplicationIcon());
    const StartArguments Arguments = ParseStartArguments(App.arguments().mid(1));
    if (!Arguments.Error.isEmpty()) {
        Print(stderr, QStringLiteral("zynt: %1\nTry 'zynt --help'.\n").arg(Arguments.Error));
        return kExitUsage;
    }
    // Declared after App and therefore destroyed before it, since widgets must not outlive the
    // QApplication.
    TZYNTWindows Windows(Arguments.File);
    Windows.EditForm->show();
    return App.exec();
}

} // namespace zynt
