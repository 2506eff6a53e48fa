#pragma once
// The desktop program's start: the application and its three windows.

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
    TZYNTWindows();
    ~TZYNTWindows();
    TZYNTWindows(const TZYNTWindows&) = delete;
    TZYNTWindows& operator=(const TZYNTWindows&) = delete;

    std::unique_ptr<TZYNTEditForm> EditForm;
    std::unique_ptr<TZYNTProgrForm> ProgrForm;
    std::unique_ptr<TAboutBox> AboutBox;
};

/// Sets the application title on the running QApplication.
void SetApplicationTitle();

/// Runs the program until its main window has closed; the process's exit code.
int Run(int argc, char** argv);

} // namespace zynt
