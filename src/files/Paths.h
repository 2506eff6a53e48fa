#pragma once
// Path routines on plain text: "/" is the only separator, "." the only
// extension mark, comparisons are exact and case-sensitive, and nothing here
// touches the file system.

#include <string>
#include <string_view>

namespace zynt {

struct PathParts {
    std::string Dir;   // the text before the last "/" (empty when there is none)
    std::string Name;  // the rest up to its last "."
    std::string Ext;   // the rest after its last "." (empty when there is none)
};

/// Splits p at its last "/"; the rest is split at its last ".". Dots in the
/// directory part do not count.
PathParts SplitPath(std::string_view P);
/// Dir + "/" + Name + "." + E; the "/" is written even when Dir is empty.
std::string ReplaceExt(std::string_view P, std::string_view E);
/// The text before the first "/" of S; all of S when it has none.
std::string FirstPart(std::string_view S);
/// The text after the first "/" of S; empty when it has none.
std::string RestAfterFirst(std::string_view S);
/// The text before the last "/" of S; empty when it has none.
std::string ParentPart(std::string_view S);
/// The text after the last "/" of S; all of S when it has none.
std::string LastPart(std::string_view S);
/// P relative to the directory Base ("../a.mt" for a file beside Base).
std::string RelativePath(std::string_view Base, std::string_view P);
/// R resolved against the directory Base; leading ".." parts climb from Base.
std::string AbsolutePath(std::string_view Base, std::string_view R);

} // namespace zynt
