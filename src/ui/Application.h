#pragma once
// The desktop program's start: the application and its three windows.

#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

namespace zynt {

class TAboutBox;
class TZYNTEditForm;
class TZYNTProgrForm;

/// The three windows of the program, created in start-up order (main window,
/// progress window, About box). The main window goes first on the way out,
/// so a calculation it waits for still has its progress window.
class TZYNTWindows {
public:
    /// StartFile, when given, is opened in place of the settings' last loaded file.
    explicit TZYNTWindows(const QString& StartFile = QString());
    ~TZYNTWindows();
    TZYNTWindows(const TZYNTWindows&) = delete;
    TZYNTWindows& operator=(const TZYNTWindows&) = delete;

    std::unique_ptr<TZYNTEditForm> EditForm;
    std::unique_ptr<TZYNTProgrForm> ProgrForm;
    std::unique_ptr<TAboutBox> AboutBox;
};

/// What the command line "zynt [--help | --version] [FILE]" asks for.
struct StartArguments {
    bool Help = false;
    bool Version = false;
    QString File;  // absolute; empty when none was given
    QString Error; // a one-line reason for a usage error; empty when there is none
};

/// Parses the arguments after the program name (Qt's own options already
/// taken out by QApplication). Every argument is read, so --help and --version
/// are found even beside an error. "--" ends the options.
StartArguments ParseStartArguments(const QStringList& Args);

/// The text printed by --help.
QString StartUsage();

/// The window icon: the desktop theme's "zynt" when the program is installed,
/// else the PNG sizes built into the program.
QIcon ApplicationIcon();

/// Sets the application title on the running QApplication.
void SetApplicationTitle();

/// Loads Qt's own Russian translations (the file dialogs, the standard
/// buttons); false when they are not installed.
bool InstallQtTranslations();

/// Runs the program until its main window has closed; the process's exit code.
int Run(int argc, char** argv);

} // namespace zynt
