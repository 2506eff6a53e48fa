/*
 * Cuts and joins paths as plain text. SplitPath and the four small part functions copy pieces out
 * of their argument, so results don't depend on the caller's buffer. RelativePath and AbsolutePath
 * build on them: one drops the leading folders two paths share and climbs out of the rest, the
 * other undoes such climbs against a base.
 */
#include "files/Paths.h"

#include <algorithm>

namespace zynt {

PathParts SplitPath(std::string_view P) {
    PathParts parts;
    std::string_view rest = P;
    if (const auto slash = P.rfind('/'); slash != std::string_view::npos) {
        parts.Dir = std::string(P.substr(0, slash));
        rest = P.substr(slash + 1);
    }
    // Searching only the rest keeps folder dots out: "/d.1/a.b.mt" gives "/d.1", "a.b" and "mt".
    if (const auto dot = rest.rfind('.'); dot != std::string_view::npos) {
        parts.Name = std::string(rest.substr(0, dot));
        parts.Ext = std::string(rest.substr(dot + 1));
    } else {
        parts.Name = std::string(rest);
    }
    return parts;
}

std::string ReplaceExt(std::string_view P, std::string_view E) {
    const PathParts parts = SplitPath(P);
    return parts.Dir + "/" + parts.Name + "." + std::string(E);
}

std::string FirstPart(std::string_view S) {
    const auto slash = S.find('/');
    return std::string(slash == std::string_view::npos ? S : S.substr(0, slash));
}

// "a" and "a/" both give an empty result, which ends the loops that peel folders off.
std::string RestAfterFirst(std::string_view S) {
    const auto slash = S.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(S.substr(slash + 1));
}

std::string ParentPart(std::string_view S) {
    const auto slash = S.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(S.substr(0, slash));
}

std::string LastPart(std::string_view S) {
    const auto slash = S.rfind('/');
    return std::string(slash == std::string_view::npos ? S : S.substr(slash + 1));
}

std::string RelativePath(std::string_view Base, std::string_view P) {
    PathParts parts = SplitPath(P);
    std::string dir = std::move(parts.Dir);
    std::string base(Base);
    std::string common;
    // The empty part before a leading "/" matches like a folder name, so two absolute paths share
    // at least that.
    while (!dir.empty() && FirstPart(dir) == FirstPart(base)) {
        common += "/" + FirstPart(dir);
        dir = RestAfterFirst(dir);
        base = RestAfterFirst(base);
    }
    if (!common.empty()) common.erase(0, 1);
    // Whatever is left of the base must be climbed out of, one ".." per
    // folder name. Only a base that is nothing but the root's "/" needs no
    // climb; a remaining folder that happens to share its name with the last
    // common one still does.
    const bool baseHasFolders = base.find_first_not_of('/') != std::string::npos;
    if (!base.empty() && (baseHasFolders || LastPart(common) != LastPart(base))) {
        dir = dir.empty() ? std::string("..") : "../" + dir;
        // A remainder with k slashes names k + 1 folders, and the first ".." is already in place:
        // base "/x/y/w" with "/x/a.mt" leaves "y/w", giving "../../a.mt".
        for (std::size_t k = std::count(base.begin(), base.end(), '/'); k > 0; --k) dir = "../" + dir;
    }
    std::string result = std::move(parts.Name);
    if (!parts.Ext.empty()) result += "." + parts.Ext;
    if (!dir.empty()) result = dir + "/" + result;
    return result;
}

std::string AbsolutePath(std::string_view Base, std::string_view R) {
    PathParts parts = SplitPath(R);
    std::string dir = std::move(parts.Dir);
    std::string base(Base);
    // Each leading ".." removes one folder from the base: "/x/y" with "../z/a.mt" gives
    // "/x/z/a.mt". A later ".." stays in the text.
    while (FirstPart(dir) == "..") {
        dir = RestAfterFirst(dir);
        base = ParentPart(base);
    }
    dir = dir.empty() ? base : base + "/" + dir;
    std::string result = dir + "/" + parts.Name;
    if (!parts.Ext.empty()) result += "." + parts.Ext;
    return result;
}

} // namespace zynt
