#pragma once
// The recent-file list of a menu: entries "&k path" between a separator and
// the next separator, newest first.
//
// A separator action plays the part of a menu item whose caption is "-".

#include <QAction>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QMenu;
class QWidget;

namespace zynt {

/// A menu item that may name a window; the recent-file list leaves it empty.
class TWindowsMenuItem : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
    QPointer<QWidget> Window;
};

using TRecentHandler = std::function<void(TWindowsMenuItem*)>;

/// A new entry owned by Menu with the caption "&K Path"; not yet in the menu.
TWindowsMenuItem* NewRecentItem(QMenu* Menu, bool Radio, std::uint16_t K, const QString& Path,
                                const TRecentHandler& Handler);

/// The entry's path: its caption after the "&k " prefix, however many digits k has.
QString RecentFilePath(const QAction* Entry);

/// The entries between Separator and the next separator of Menu, top first.
QList<QAction*> RecentEntries(QMenu* Menu, QAction* Separator);

/// Gives the entries after Separator the captions "&1 …", "&2 …" from the top.
void RenumberRecentFiles(QMenu* Menu, QAction* Separator);

/// Puts Entry at the top of the list, drops an older entry with the same path
/// (exact comparison) unless KeepDuplicates, and removes the last entry when
/// the list would exceed Max.
void AddRecentFile(QMenu* Menu, QAction* Separator, std::uint16_t Max, bool KeepDuplicates, QAction* Entry);

/// Builds entries from a stored list (see SplitRecentList); an empty list
/// leaves the menu untouched.
void LoadRecentFiles(QMenu* Menu, QAction* Separator, bool Radio, const QString& Text,
                     const TRecentHandler& Handler);

/// A stored list: elements separated by commas; blanks and control characters
/// around an element are skipped and outside quotes a blank ends an element;
/// an element that begins with a double quote runs to the matching quote, a
/// doubled quote standing for one; a comma at the very end adds an empty element.
QStringList SplitRecentList(const QString& Text);
/// The stored form of Paths that SplitRecentList reads back unchanged.
QString JoinRecentList(const QStringList& Paths);

} // namespace zynt
