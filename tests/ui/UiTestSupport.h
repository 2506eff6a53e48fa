#pragma once
// What every GUI test needs: a scripted answerer in place of the modal boxes,
// a private folder that holds the settings store and is the current
// directory, so no test touches the user's settings or files, and the
// look-up of a child by its designed name.

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QList>
#include <QLocale>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>

#include "ui/Dialogs.h"

namespace zynt::test {

/// The program's title, the settings store's name.
inline const QString kTitle = QStringLiteral("ZYNT 2.0");
/// The message of a file that cannot be read.
inline const QString kReadError = QStringLiteral("Ошибка чтения файла");

/// The child of Parent with the designed object name Name; a missing one ends the test run.
template <class T>
T* Child(QObject& Parent, const char* Name) {
    T* Found = Parent.findChild<T*>(QLatin1String(Name));
    if (!Found) qFatal("no child %s", Name);
    return Found;
}

/// Answers every box from a script and records what was asked.
class ScriptedDialogs final : public TDialogs {
public:
    ScriptedDialogs() { SetDialogs(this); }
    ~ScriptedDialogs() override { SetDialogs(nullptr); }

    QStringList Messages;   // plain message boxes, in order
    QStringList Details;    // what each of them says under its text ("" for nothing)
    QStringList Errors;     // error boxes, in order
    QStringList Questions;  // confirmation boxes, in order
    QList<bool> Answers;    // answers to the next questions; OK when none is left
    QStringList OpenNames;  // names chosen in the next open dialogs; cancel when none is left
    QStringList SaveNames;  // the same for the save dialogs
    QList<FileDialogRequest> OpenRequests;
    QList<FileDialogRequest> SaveRequests;
    int Shown = 0;          // modal dialogs shown through Exec
    std::function<void()> OnConfirm; // runs while a question is "on screen"
    QStringList SaveQuestions;        // "save the changes?" questions, in order
    QList<SaveChoice> SaveChoices;    // answers to them; discard when none is left
    int BoxesUnderBusyCursor = 0;     // message and error boxes shown while the busy cursor was on

    void ShowMessage(QWidget*, const QString& Text, const QString& Detail) override {
        Messages.append(Text);
        Details.append(Detail);
        BoxesUnderBusyCursor += QGuiApplication::overrideCursor() != nullptr;
    }
    void ShowError(QWidget*, const QString& Text) override {
        Errors.append(Text);
        BoxesUnderBusyCursor += QGuiApplication::overrideCursor() != nullptr;
    }
    bool Confirm(QWidget*, const QString& Text) override {
        Questions.append(Text);
        if (OnConfirm) OnConfirm();
        return Answers.isEmpty() ? true : Answers.takeFirst();
    }
    SaveChoice AskSaveChanges(QWidget*, const QString& Text) override {
        SaveQuestions.append(Text);
        return SaveChoices.isEmpty() ? SaveChoice::Discard : SaveChoices.takeFirst();
    }
    bool GetOpenFileName(QWidget*, FileDialogRequest& Request) override {
        return Answer(Request, OpenRequests, OpenNames);
    }
    bool GetSaveFileName(QWidget*, FileDialogRequest& Request) override {
        return Answer(Request, SaveRequests, SaveNames);
    }
    int Exec(QDialog&) override {
        ++Shown;
        return 1;
    }

private:
    static bool Answer(FileDialogRequest& Request, QList<FileDialogRequest>& Asked, QStringList& Names) {
        Asked.append(Request);
        if (Names.isEmpty()) return false;
        Request.FileName = Names.takeFirst();
        return true;
    }
};

/// A window's title as the user sees it: "[*]" is the unsaved-changes mark.
inline QString ShownTitle(const QWidget& Window) {
    QString Title = Window.windowTitle();
    return Title.replace(QStringLiteral("[*]"), Window.isWindowModified() ? QStringLiteral("*") : QString());
}

/// A temporary folder that is the current directory and holds the settings store.
class Sandbox {
public:
    Sandbox() : Previous_(QDir::currentPath()) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir_.path());
        QDir::setCurrent(Dir_.path());
        QLocale::setDefault(QLocale::c());
    }
    ~Sandbox() { QDir::setCurrent(Previous_); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    QString Path() const { return Dir_.path(); }
    QString File(const QString& Name) const { return Dir_.filePath(Name); }
    /// The settings store as the program sees it.
    QString SettingsFile() const { return Dir_.filePath(QStringLiteral("ZYNT 2.0.ini")); }

private:
    QTemporaryDir Dir_;
    QString Previous_;
};

/// Processes events until Done holds or Ms milliseconds have passed.
inline bool WaitFor(const std::function<bool()>& Done, int Ms = 60000) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        if (Clock.elapsed() > Ms) return false;
        QTest::qWait(5);
    }
    return true;
}

/// Runs Fn on a thread of its own and waits for it, keeping this thread's
/// queue running (the progress channel's StartRun waits for it).
inline void OnWorker(const std::function<void()>& Fn) {
    std::atomic<bool> Done{false};
    std::thread Worker([&] {
        Fn();
        Done = true;
    });
    WaitFor([&] { return Done.load(); });
    Worker.join();
}

} // namespace zynt::test
