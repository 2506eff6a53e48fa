#pragma once
// Every box the desktop program shows goes through TDialogs, so that tests
// can put a scripted answerer in place of the modal boxes.

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QDialog;
class QWidget;

namespace zynt {

/// What a file dialog starts with and what it hands back.
struct FileDialogRequest {
    QString Title;
    QStringList Filters;     // "Описание (*.ext)" entries, in order; empty: no filter
    int InitialFilter = 0;   // index into Filters
    QString DefaultSuffix;   // added to a name typed without an extension
    QString FileName;        // in: the name the dialog opens on; out: the chosen name
};

/// The answers to "save the changes?".
enum class SaveChoice { Save, Discard, Cancel };

class TDialogs {
public:
    virtual ~TDialogs() = default;
    /// A plain message box with an OK button; Detail, when there is one,
    /// stands under Text and says why (the cause of a failed read or write).
    virtual void ShowMessage(QWidget* Parent, const QString& Text, const QString& Detail = QString()) = 0;
    /// The error box that reports an exception which left a command.
    virtual void ShowError(QWidget* Parent, const QString& Text) = 0;
    /// A confirmation box with OK and Cancel; true only for OK.
    virtual bool Confirm(QWidget* Parent, const QString& Text) = 0;
    /// The question before unsaved changes would be lost: save, discard or
    /// cancel (Esc and the close box cancel).
    virtual SaveChoice AskSaveChanges(QWidget* Parent, const QString& Text) = 0;
    /// The open and save file dialogs; false when the user cancels.
    virtual bool GetOpenFileName(QWidget* Parent, FileDialogRequest& Request) = 0;
    virtual bool GetSaveFileName(QWidget* Parent, FileDialogRequest& Request) = 0;
    /// Shows a modal dialog of the program (the About box) and returns its result.
    virtual int Exec(QDialog& Dialog) = 0;
};

/// The answerer in use: the real Qt boxes unless a test has installed its own.
TDialogs& Dialogs();
/// Installs Replacement (not owned); nullptr puts the Qt boxes back.
void SetDialogs(TDialogs* Replacement);

/// The confirmation box of every question the program asks.
bool Confirm(const QString& Message, QWidget* Parent = nullptr);

/// Runs a command handler; an exception that leaves it is shown in the error
/// box and the program goes on (no exception may leave a Qt slot).
void Guarded(QWidget* Parent, const std::function<void()>& Handler);

/// The text of an exception as the user sees it.
QString ExceptionText(const std::exception& Error);

} // namespace zynt
