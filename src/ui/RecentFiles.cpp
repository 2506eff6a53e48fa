/*
 * Keeps recently used files as numbered menu entries below a separator and converts such a list to
 * and from one line of text. The path lives in the entry's caption: RecentCaption writes it behind
 * the number, and RecentFilePath takes it out again for comparing and renumbering. LoadRecentFiles
 * fills the menu from text, and AddRecentFile puts one entry on top and trims the list.
 * JoinRecentList quotes whatever SplitRecentList would otherwise cut apart, so the two must change
 * together.
 */
#include "ui/RecentFiles.h"

#include <QMenu>

namespace zynt {

namespace {

// RecentFilePath parses this form, so both must agree. The path is inserted last, so a "%1" inside
// it is not taken for a placeholder.
QString RecentCaption(int K, const QString& Path) { return QStringLiteral("&%1 %2").arg(K).arg(Path); }

bool IsBlank(QChar C) { return C.unicode() >= 1 && C.unicode() <= ' '; }

bool NeedsQuotes(const QString& Path) {
    // Written as a pair of quotes; otherwise a list holding one empty path would read back as an
    // empty list.
    if (Path.isEmpty()) return true;
    for (const QChar C : Path)
        if (C.unicode() <= ' ' || C == QLatin1Char(',') || C == QLatin1Char('"')) return true;
    return false;
}

} // namespace

TWindowsMenuItem* NewRecentItem(QMenu* Menu, bool Radio, std::uint16_t K, const QString& Path,
                                const TRecentHandler& Handler) {
    // The menu becomes the parent and so owns the entry; the caller still has to insert it.
    auto* Entry = new TWindowsMenuItem(RecentCaption(K, Path), Menu);
    Entry->setCheckable(Radio);
    // With Entry as the context object, the connection ends when the entry is destroyed. An empty
    // Handler leaves the entry unconnected.
    if (Handler) QObject::connect(Entry, &QAction::triggered, Entry, [Entry, Handler] { Handler(Entry); });
    return Entry;
}

QString RecentFilePath(const QAction* Entry) {
    const QString Caption = Entry->text();
    // "&" and the number, then one blank: entries 10 and above have a longer prefix.
    int I = 0;
    if (I < Caption.size() && Caption[I] == QLatin1Char('&')) ++I;
    // Marks where the digits begin, to tell whether there were any. In "&12 /a b.txt" they start
    // at 1, the blank is at 3, and the result is "/a b.txt": later blanks belong to the path.
    const int Digits = I;
    while (I < Caption.size() && Caption[I].isDigit()) ++I;
    if (I > Digits && I < Caption.size() && Caption[I] == QLatin1Char(' ')) return Caption.mid(I + 1);
    return Caption.mid(3);
}

QList<QAction*> RecentEntries(QMenu* Menu, QAction* Separator) {
    const QList<QAction*> Items = Menu->actions();
    QList<QAction*> Entries;
    for (qsizetype I = Items.indexOf(Separator) + 1; I > 0 && I < Items.size(); ++I) {
        if (Items[I]->isSeparator()) break;
        Entries.append(Items[I]);
    }
    return Entries;
}

void RenumberRecentFiles(QMenu* Menu, QAction* Separator) {
    int K = 1;
    // The number comes from the position in the menu, and the path is carried over from the old
    // caption.
    for (QAction* Entry : RecentEntries(Menu, Separator)) Entry->setText(RecentCaption(K++, RecentFilePath(Entry)));
}

void AddRecentFile(QMenu* Menu, QAction* Separator, std::uint16_t Max, bool KeepDuplicates, QAction* Entry) {
    const QList<QAction*> Items = Menu->actions();
    const qsizetype P = Items.indexOf(Separator);
    // Null when the separator is the last item; insertAction then appends to the end of the menu.
    QAction* Top = P + 1 < Items.size() ? Items[P + 1] : nullptr;
    // The first entry ever: the separator appears with it.
    if (!Separator->isVisible()) {
        Separator->setVisible(true);
        Menu->insertAction(Top, Entry);
        return;
    }
    // the entries below the separator; an entry for the same path goes
    QList<QAction*> Entries = RecentEntries(Menu, Separator);
    if (!KeepDuplicates) {
        // Only the path is compared, so the numbers in the two captions do not matter. The search
        // ends at the first match.
        const QString Path = RecentFilePath(Entry);
        for (QAction* Old : Entries) {
            if (RecentFilePath(Old) == Path) {
                Menu->removeAction(Old);
                Entries.removeOne(Old);
                break;
            }
        }
    }
    // the new entry on top, all renumbered
    Menu->insertAction(Entries.isEmpty() ? Menu->actions().value(P + 1) : Entries.first(), Entry);
    // Entries has to mirror the menu, since the limit check below uses its size and its last item.
    // With Max 4 and four other entries, the fifth from the top is removed.
    Entries.prepend(Entry);
    RenumberRecentFiles(Menu, Separator);
    // Past the limit, at most one entry goes: the last.
    if (Entries.size() > Max) Menu->removeAction(Entries.last());
}

void LoadRecentFiles(QMenu* Menu, QAction* Separator, bool Radio, const QString& Text,
                     const TRecentHandler& Handler) {
    const QStringList Paths = SplitRecentList(Text);
    // An empty list returns here and leaves the separator's visibility as it is.
    if (Paths.isEmpty()) return;
    Separator->setVisible(true);
    const QList<QAction*> Items = Menu->actions();
    const qsizetype P = Items.indexOf(Separator);
    QAction* Before = P + 1 < Items.size() ? Items[P + 1] : nullptr;
    if (Before) Before->setVisible(true);
    // Before stays the same during the loop, so each path lands under the previous one: the text's
    // order is kept and the numbers run from 1.
    std::uint16_t K = 0;
    for (const QString& Path : Paths) Menu->insertAction(Before, NewRecentItem(Menu, Radio, ++K, Path, Handler));
}

// Elements are divided by commas or blanks, and quotes protect both. The text a.txt, "b
// ""1"".txt", gives three elements: a.txt, then b "1".txt, then an empty one for the final comma.
QStringList SplitRecentList(const QString& Text) {
    QStringList Elements;
    const qsizetype N = Text.size();
    qsizetype I = 0;
    while (I < N && IsBlank(Text[I])) ++I;
    while (I < N) {
        QString Element;
        if (Text[I] == QLatin1Char('"')) {
            ++I;
            while (I < N) {
                if (Text[I] == QLatin1Char('"')) {
                    // A doubled quote stands for one quote character; a single one closes the
                    // element. If none closes it, the element runs to the end of the text.
                    if (I + 1 < N && Text[I + 1] == QLatin1Char('"')) {
                        Element += QLatin1Char('"');
                        I += 2;
                        continue;
                    }
                    ++I;
                    break;
                }
                Element += Text[I++];
            }
        } else {
            const qsizetype Start = I;
            while (I < N && Text[I].unicode() > ' ' && Text[I] != QLatin1Char(',')) ++I;
            Element = Text.mid(Start, I - Start);
        }
        Elements.append(Element);
        while (I < N && IsBlank(Text[I])) ++I;
        if (I < N && Text[I] == QLatin1Char(',')) {
            // A comma as the very last character stands for one more, empty element, which the
            // outer loop would not reach.
            if (I + 1 == N) Elements.append(QString());
            do {
                ++I;
            } while (I < N && IsBlank(Text[I]));
        }
    }
    return Elements;
}

QString JoinRecentList(const QStringList& Paths) {
    QStringList Parts;
    for (const QString& Path : Paths) {
        if (!NeedsQuotes(Path)) {
            Parts.append(Path);
            continue;
        }
        QString Quoted = Path;
        // Inner quotes are doubled before the outer pair is added; in the reverse order the outer
        // pair would be doubled as well.
        Quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        Parts.append(QLatin1Char('"') + Quoted + QLatin1Char('"'));
    }
    return Parts.join(QLatin1Char(','));
}

} // namespace zynt
