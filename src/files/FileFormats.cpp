/*
 * Maps a file name's extension to one of five formats and hands reading or writing to that
 * format's own function. The overloads taking only a name find the format first, then call those
 * taking a format, which open the file and pass it as a byte stream to the stream-level dispatch.
 */
#include "files/FileFormats.h"

#include "files/AtomicFile.h"
#include "files/MatrixMarketFormat.h"
#include "files/Paths.h"

namespace zynt {

FileFormat FileFormatOf(std::string_view FileName) {
    const std::string ext = SplitPath(FileName).Ext;
    if (ext == "mt") return FileFormat::Dense;
    if (ext == "lmt") return FileFormat::Band;
    if (ext == "rmt") return FileFormat::Sparse;
    if (ext == "txt") return FileFormat::Text;
    if (ext == "mtx") return FileFormat::MatrixMarket;
    throw EUnknownFormat();
}

std::string_view ExtensionOf(FileFormat Format) {
    switch (Format) {
    case FileFormat::Dense: return "mt";
    case FileFormat::Band: return "lmt";
    case FileFormat::Sparse: return "rmt";
    case FileFormat::Text: return "txt";
    case FileFormat::MatrixMarket: return "mtx";
    }
    // The switch has no default, so only a value outside the five enumerators, such as a cast
    // integer, gets here.
    throw EUnknownFormat();
}

SystemGrid ReadSystem(FileFormat Format, ByteSource& In, char Separator) {
    switch (Format) {
    case FileFormat::Dense: return ReadDense(In, Separator);
    case FileFormat::Band: return ReadBand(In, Separator);
    case FileFormat::Sparse: return ReadSparse(In, Separator);
    case FileFormat::Text: return ReadText(In, Separator);
    case FileFormat::MatrixMarket: return ReadMatrixMarket(In, Separator);
    }
    throw EUnknownFormat();
}

void WriteSystem(FileFormat Format, const SystemGrid& Grid, ByteSink& Out, char Separator) {
    switch (Format) {
    case FileFormat::Dense: return WriteDense(Grid, Out, Separator);
    case FileFormat::Band: return WriteBand(Grid, Out, Separator);
    case FileFormat::Sparse: return WriteSparse(Grid, Out, Separator);
    case FileFormat::Text: return WriteText(Grid, Out, Separator);
    case FileFormat::MatrixMarket: return WriteMatrixMarket(Grid, Out, Separator);
    }
    throw EUnknownFormat();
}

SystemGrid ReadSystemFile(FileFormat Format, const std::string& FileName, char Separator) {
    // Needs the name, not just a stream: for an n × n matrix in "a.mtx" the free terms come from
    // "a_b.mtx", which ReadSystem would leave out.
    if (Format == FileFormat::MatrixMarket) return ReadMatrixMarketFile(FileName, Separator);
    FileSource source(FileName);
    return ReadSystem(Format, source, Separator);
}

void WriteSystemFile(FileFormat Format, const std::string& FileName, const SystemGrid& Grid,
                     char Separator) {
    AtomicFile file(FileName);
    WriteSystem(Format, Grid, file, Separator);
    // Reached only when WriteSystem returns; an exception skips it, and the target keeps its old
    // content.
    file.Commit();
}

SystemGrid ReadSystemFile(const std::string& FileName, char Separator) {
    return ReadSystemFile(FileFormatOf(FileName), FileName, Separator);
}

void WriteSystemFile(const std::string& FileName, const SystemGrid& Grid, char Separator) {
    // The extension is resolved before AtomicFile is constructed, so an unknown one throws without
    // creating a temporary file.
    WriteSystemFile(FileFormatOf(FileName), FileName, Grid, Separator);
}

} // namespace zynt
