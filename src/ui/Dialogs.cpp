/*
 * Shows the program's modal boxes with Qt widgets behind a replaceable answerer. Confirm and
 * Guarded reach a box through Dialogs(), which returns the installed replacement or, when there is
 * none, the one QtDialogs object. Guarded runs a command, turns an exception into text with
 * ExceptionText and shows it by the same route, so a replacement receives error reports too. The
 * file dialogs share one routine that writes the chosen name back into the request only after the
 * user accepts.
 */
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QSize>
#include <QTreeView>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <new>

#include "storage/MemoryGuard.h"
#include "ui/QtText.h"

namespace zynt {

namespace {

QString BoxTitle() { return QApplication::applicationDisplayName(); }

/// Widens a box with a short text so that a window manager's title bar shows
/// its whole title beside its buttons (a box as narrow as "Файл сохранен"
/// showed "Z... 0"): the title's width in a bold face, as title bars use, and
/// room for the icon and the buttons.
void FitTitle(QMessageBox& Box) {
    // QMessageBox computes its own size from its layout, so the width is forced from inside: an
    // empty spacer spans all columns of a new row below the present ones. A title 200 pixels wide
    // gives a spacer of 350. Callers therefore fit the title last, once the texts and buttons are
    // in place.
    QFont Bold = Box.font();
    Bold.setBold(true);
    constexpr int kTitleBarRoom = 150;
    const int Width = QFontMetrics(Bold).horizontalAdvance(Box.windowTitle()) + kTitleBarRoom;
    if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout()))
        Grid->addItem(new QSpacerItem(Width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), Grid->rowCount(), 0, 1,
                      Grid->columnCount());
}

class QtDialogs final : public TDialogs {
public:
    void ShowMessage(QWidget* Parent, const QString& Text, const QString& Detail) override {
        QMessageBox Box(QMessageBox::NoIcon, BoxTitle(), Text, QMessageBox::Ok, Parent);
        // Goes in before FitTitle, which adds its row after the rows present at that moment.
        if (!Detail.isEmpty()) Box.setInformativeText(Detail);
        FitTitle(Box);
        Box.exec();
    }

    void ShowError(QWidget* Parent, const QString& Text) override {
        QMessageBox Box(QMessageBox::Critical, BoxTitle(), Text, QMessageBox::Ok, Parent);
        FitTitle(Box);
        Box.exec();
    }

    bool Confirm(QWidget* Parent, const QString& Text) override {
        QMessageBox Box(QMessageBox::Question, QStringLiteral("Подтверждение"), Text,
                        QMessageBox::Ok | QMessageBox::Cancel, Parent);
        Box.setDefaultButton(QMessageBox::Ok);
        // Esc and the close box return the escape button, so they count as a refusal.
        Box.setEscapeButton(QMessageBox::Cancel);
        Box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
        FitTitle(Box);
        return Box.exec() == QMessageBox::Ok;
    }

    SaveChoice AskSaveChanges(QWidget* Parent, const QString& Text) override {
        QMessageBox Box(QMessageBox::Question, BoxTitle(), Text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, Parent);
        Box.button(QMessageBox::Save)->setText(QStringLiteral("Сохранить"));
        Box.button(QMessageBox::Discard)->setText(QStringLiteral("Не сохранять"));
        Box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
        Box.setDefaultButton(QMessageBox::Save);
        Box.setEscapeButton(QMessageBox::Cancel);
        FitTitle(Box);
        switch (Box.exec()) {
        case QMessageBox::Save: return SaveChoice::Save;
        case QMessageBox::Discard: return SaveChoice::Discard;
        // Cancel and any result not named above end here, so nothing is saved or discarded without
        // an explicit answer.
        default: return SaveChoice::Cancel;
        }
    }

    bool GetOpenFileName(QWidget* Parent, FileDialogRequest& Request) override {
        return Run(Parent, Request, QFileDialog::AcceptOpen);
    }

    bool GetSaveFileName(QWidget* Parent, FileDialogRequest& Request) override {
        return Run(Parent, Request, QFileDialog::AcceptSave);
    }

    int Exec(QDialog& Dialog) override { return Dialog.exec(); }

private:
    // Neither dialog checks that the file exists or asks before overwriting:
    // the commands behind them report what goes wrong.
    static bool Run(QWidget* Parent, FileDialogRequest& Request, QFileDialog::AcceptMode Mode) {
        // A cancelled dialog returns before Request is touched, so the caller's name survives a
        // cancel.
        QFileDialog Dialog(Parent, Request.Title);
        // The QTreeView looked up below exists only in Qt's own dialog; a native one has no such
        // child widget.
        Dialog.setOption(QFileDialog::DontUseNativeDialog);
        Dialog.setOption(QFileDialog::DontConfirmOverwrite);
        Dialog.setAcceptMode(Mode);
        Dialog.setFileMode(QFileDialog::AnyFile);
        // The detail view's size, type and date columns fit their contents
        // ("100.9 MiB", not "100...MiB"); the name takes the rest.
        if (auto* View = Dialog.findChild<QTreeView*>()) {
            QHeaderView* Header = View->header();
            // A stretched last section would ignore its own resize mode, so this goes off before
            // the modes are set.
            Header->setStretchLastSection(false);
            Header->setSectionResizeMode(0, QHeaderView::Stretch);
            for (int Section = 1; Section < Header->count(); ++Section)
                Header->setSectionResizeMode(Section, QHeaderView::ResizeToContents);
        }
        // expandedTo takes the larger value of each dimension: a hint of 600 by 500 becomes 760 by
        // 500.
        Dialog.resize(Dialog.sizeHint().expandedTo(QSize(760, 480)));
        if (!Request.Filters.isEmpty()) {
            Dialog.setNameFilters(Request.Filters);
            // An index outside the list leaves the dialog's own choice of filter; with three
            // filters, 0 to 2 are accepted.
            if (Request.InitialFilter >= 0 && Request.InitialFilter < Request.Filters.size())
                Dialog.selectNameFilter(Request.Filters[Request.InitialFilter]);
        }
        if (!Request.DefaultSuffix.isEmpty()) Dialog.setDefaultSuffix(Request.DefaultSuffix);
        if (!Request.FileName.isEmpty()) {
            const QFileInfo Info(Request.FileName);
            // The folder is set first and the bare name selected in it. A relative name is
            // resolved against the current working directory.
            Dialog.setDirectory(Info.absolutePath());
            Dialog.selectFile(Info.fileName());
        }
        if (Dialog.exec() != QDialog::Accepted) return false;
        const QStringList Chosen = Dialog.selectedFiles();
        // Acceptance without a file counts as a cancel, because first() needs a non-empty list.
        if (Chosen.isEmpty()) return false;
        Request.FileName = Chosen.first();
        return true;
    }
};

// Built on first use and kept until the program ends, so the reference handed out stays valid.
QtDialogs& QtAnswerer() {
    static QtDialogs Instance;
    return Instance;
}

// Null means the Qt boxes. A replacement must stay alive until SetDialogs is called again, because
// Dialogs() dereferences this pointer at each call.
TDialogs* Current = nullptr;

} // namespace

TDialogs& Dialogs() { return Current ? *Current : QtAnswerer(); }

void SetDialogs(TDialogs* Replacement) { Current = Replacement; }

bool Confirm(const QString& Message, QWidget* Parent) { return Dialogs().Confirm(Parent, Message); }

// The what() of bad_alloc is a library's technical name, so running out of memory gets the
// program's own text. Other messages are read as UTF-8.
QString ExceptionText(const std::exception& Error) {
    if (dynamic_cast<const std::bad_alloc*>(&Error)) return Q(OutOfMemoryText);
    return QString::fromUtf8(Error.what());
}

// What the handler did before it threw is not undone; only the exception stops here. An empty
// Handler throws std::bad_function_call, which is reported like any other standard exception.
// Types not derived from std::exception carry no known text and get the general word.
void Guarded(QWidget* Parent, const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& Error) {
        Dialogs().ShowError(Parent, ExceptionText(Error));
    } catch (...) {
        Dialogs().ShowError(Parent, QStringLiteral("Ошибка"));
    }
}

} // namespace zynt
