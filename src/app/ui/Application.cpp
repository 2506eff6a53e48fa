/*
 * Creates the application and its windows, links the main window to the other two, and runs the
 * event loop.
 */
#include "app/ui/Application.h"

#include <QApplication>

#include "app/FileCommands.h"
#include "app/ui/About.h"
#include "app/ui/ZYNTEdit.h"
#include "progress/ui/ZYNTProgr.h"

namespace zynt {

TZYNTWindows::TZYNTWindows() {
    EditForm = std::make_unique<TZYNTEditForm>();
    ProgrForm = std::make_unique<TZYNTProgrForm>();
    AboutBox = std::make_unique<TAboutBox>();
    EditForm->SetProgressForm(ProgrForm.get());
    EditForm->SetAboutBox(AboutBox.get());
}

// Members are destroyed in reverse order, which would leave EditForm until last; the explicit
// reset puts it first.
TZYNTWindows::~TZYNTWindows() { EditForm.reset(); }

void SetApplicationTitle() { QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle)); }

int Run(int argc, char** argv) {
    QApplication App(argc, argv);
    SetApplicationTitle();
    TZYNTWindows Windows;
    Windows.EditForm->show();
    return App.exec();
}

} // namespace zynt
