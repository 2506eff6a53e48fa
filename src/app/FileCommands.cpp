#include "app/FileCommands.h"

#include <new>

#include "files/Paths.h"

namespace zynt {

FileCommands::FileCommands(std::string StartDir, char Separator)
    : startDir_(std::move(StartDir)), separator_(Separator), caption_(ApplicationTitle) {}

std::string FileCommands::Resolve(const std::string& Name) const {
    // the dialogs give absolute names; a relative one (a hand-edited setting)
    // is taken from the start directory, as the process would open it
    if (Name.empty() || Name.front() == '/') return Name;
    if (startDir_.empty() || startDir_.back() == '/') return startDir_ + Name;
    return startDir_ + "/" + Name;
}

std::string FileCommands::CaptionFor(const std::string& Name) const {
    // a file inside the start directory is shown relative to it; any other by
    // its absolute path, which reads better than a chain of "../"
    const bool inside = !startDir_.empty() && Name.size() > startDir_.size() &&
                        Name.compare(0, startDir_.size(), startDir_) == 0 &&
                        (startDir_.back() == '/' || Name[startDir_.size()] == '/');
    return std::string(ApplicationTitle) + ": " + (inside ? RelativePath(startDir_, Name) : Name);
}

std::string FileCommands::SaveTarget(const std::string& Name) const {
    const std::string name = Resolve(Name);
    return ReplaceExt(name, ExtensionOf(FileFormatOf(name)));
}

void FileCommands::SetCurrentFileName(const std::string& Name) { currentFileName_ = Resolve(Name); }

void FileCommands::RestoreCurrentFile(const std::string& Name) {
    currentFileName_ = Resolve(Name);
    caption_ = currentFileName_.empty() ? std::string(ApplicationTitle) : CaptionFor(currentFileName_);
}

OpenResult FileCommands::OpenFile(SystemGrid& Grid) {
    const FileFormat format = FileFormatOf(currentFileName_);  // unknown: leaves the command
    try {
        // the editor's system is replaced only by a file read to its end
        SystemGrid fresh = ReadSystemFile(format, currentFileName_, separator_);
        std::string caption = CaptionFor(currentFileName_);
        Grid = std::move(fresh);
        caption_ = std::move(caption);
        return OpenResult{true, {}, {}};
    } catch (const std::bad_alloc&) {
        // the system does not fit: refused before the read or run out of during it
        caption_ = ApplicationTitle;
        return OpenResult{false, OutOfMemoryText, {}};
    } catch (const std::exception& error) {
        caption_ = ApplicationTitle;
        return OpenResult{false, ReadErrorText, error.what()};
    } catch (...) {
        caption_ = ApplicationTitle;
        return OpenResult{false, ReadErrorText, {}};
    }
}

OpenResult FileCommands::Open(const std::string& Name, SystemGrid& Grid) {
    SetCurrentFileName(Name);
    return OpenFile(Grid);
}

OpenResult FileCommands::OpenRecent(const std::string& RecentPath, SystemGrid& Grid) {
    // entries are absolute; one stored relative by an older version is taken from the start directory
    currentFileName_ = !RecentPath.empty() && RecentPath.front() == '/' ? RecentPath : AbsolutePath(startDir_, RecentPath);
    return OpenFile(Grid);
}

SaveResult FileCommands::SaveFile(std::string& SaveName, const SystemGrid& Grid) {
    SaveName = SaveTarget(SaveName);  // unknown format: nothing is written
    const FileFormat format = FileFormatOf(SaveName);
    try {
        WriteSystemFile(format, SaveName, Grid, separator_);
        SaveResult result{true, FileSavedText, SaveName, {}};
        caption_ = CaptionFor(SaveName);
        return result;
    } catch (const std::exception& error) {
        return SaveResult{false, WriteErrorText, {}, error.what()};
    } catch (...) {
        return SaveResult{false, WriteErrorText, {}, {}};
    }
}

std::optional<SaveResult> FileCommands::Save(const SystemGrid& Grid) {
    if (currentFileName_.empty()) return std::nullopt;
    std::string name = currentFileName_;
    return SaveFile(name, Grid);
}

SaveResult FileCommands::SaveAs(const std::string& ChosenName, const SystemGrid& Grid) {
    std::string name = ChosenName;
    SaveResult result = SaveFile(name, Grid);  // EUnknownFormat: the current name stays
    currentFileName_ = name;
    return result;
}

void FileCommands::New(SystemGrid& Grid) {
    Grid.ClearCells();
    currentFileName_.clear();
    caption_ = ApplicationTitle;
}

} // namespace zynt
