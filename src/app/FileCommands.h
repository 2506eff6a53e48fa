#pragma once
// FileCommands: the file side of the main window without its dialogs.
//
// Holds the start directory, the current file name and the window caption,
// and runs Open, Save and Save As on a SystemGrid: the format by extension,
// the caption after each outcome, the current file name, and the path that a
// successful save hands to the recent-file list. The desktop program asks its
// dialogs for the names, shows Message in a plain OK box and adds RecentPath
// to the File menu; it resets its grid view around calls that take a
// SystemGrid& (the grid is replaced only after a complete read).
//
// An unrecognised extension is not caught here: EUnknownFormat leaves the
// command ("Неизвестный формат") and nothing changes but what the table of
// each command says.

#include <optional>
#include <string>

#include "files/FileFormats.h"
#include "model/SystemGrid.h"
#include "storage/MemoryGuard.h"

namespace zynt {

inline constexpr const char* ApplicationTitle = "ZYNT 2.0";
inline constexpr const char* FileSavedText = "Файл сохранен";
inline constexpr const char* WriteErrorText = "Ошибка записи в файл";
inline constexpr const char* ReadErrorText = "Ошибка чтения файла";

struct OpenResult {
    bool Opened = false;
    std::string Message;  // empty after a successful read, else "Ошибка чтения файла" or "Недостаточно памяти"
    std::string Cause;    // after a failure: what went wrong, in words
};

struct SaveResult {
    bool Saved = false;
    std::string Message;     // "Файл сохранен" or "Ошибка записи в файл"
    std::string RecentPath;  // after a successful save: the file's absolute path
    std::string Cause;       // after a failure: what went wrong, in words
};

class FileCommands {
public:
    /// StartDir: the process's current directory when the main window was created.
    explicit FileCommands(std::string StartDir, char Separator = '.');

    const std::string& StartDir() const { return startDir_; }
    char Separator() const { return separator_; }
    void SetSeparator(char Separator) { separator_ = Separator; }

    /// The file that Save writes to and the settings keep as the loaded file.
    const std::string& CurrentFileName() const { return currentFileName_; }
    /// A relative name is taken relative to StartDir.
    void SetCurrentFileName(const std::string& Name);
    /// Puts back a current file name with its caption (an undo step does); empty: no file.
    void RestoreCurrentFile(const std::string& Name);

    /// "ZYNT 2.0" alone or "ZYNT 2.0: " + the current file: relative to
    /// StartDir when it lies inside it, else its absolute path.
    const std::string& Caption() const { return caption_; }

    /// The name a save to Name writes: absolute, with its format's extension.
    /// Raises EUnknownFormat for a name whose extension names no format.
    std::string SaveTarget(const std::string& Name) const;

    /// Reads the current file. Success: Grid := the file's system, caption
    /// with the file. Failure: Grid unchanged, caption := title alone.
    OpenResult OpenFile(SystemGrid& Grid);
    /// The open dialog's or the settings' file: it becomes the current file
    /// name (also when its extension is refused), then OpenFile.
    OpenResult Open(const std::string& Name, SystemGrid& Grid);
    /// A recent-file entry's path (absolute; an older relative one is
    /// resolved against StartDir), then as Open.
    OpenResult OpenRecent(const std::string& RecentPath, SystemGrid& Grid);

    /// Writes Grid to SaveName (which may be given back normalised). Success:
    /// caption with the file, RecentPath := the absolute name. Failure: the old file intact,
    /// caption unchanged.
    SaveResult SaveFile(std::string& SaveName, const SystemGrid& Grid);
    /// Save: nothing when the current file name is empty (the caller then
    /// does Save As); else writes the current file.
    std::optional<SaveResult> Save(const SystemGrid& Grid);
    /// Save As with the name the user confirmed: writes it, and it becomes the
    /// current file name even when the write failed (not on EUnknownFormat).
    /// The save dialog opens on CurrentFileName().
    SaveResult SaveAs(const std::string& ChosenName, const SystemGrid& Grid);

    /// The "Новый" command: empties the cells, forgets the current file name,
    /// caption := title alone. The order stays.
    void New(SystemGrid& Grid);

private:
    std::string Resolve(const std::string& Name) const;
    std::string CaptionFor(const std::string& Name) const;

    std::string startDir_;
    char separator_;
    std::string currentFileName_;
    std::string caption_;
};

} // namespace zynt
