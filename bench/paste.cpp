// Paste and undo of a full order-2000 block in the desktop program's grid
// model, against the plainest way to fill the same cells into a grid (one
// SetRow per row), measured in the same run; and what the undo history of
// such a paste costs, against the bytes of the cells it replaced.
//
//   build/bench/bench_paste [ORDER]

#include <QApplication>
#include <QUndoStack>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/BlockText.h"
#include "model/SystemGrid.h"
#include "ui/ZYNTGrid.h"

using namespace zynt;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

/// Rows of N + 1 texts such as a spreadsheet holds: coefficients and a free term.
TextBlock MakeBlock(int N, int Salt) {
    TextBlock Block(static_cast<std::size_t>(N));
    for (int R = 0; R < N; ++R) {
        auto& Row = Block[static_cast<std::size_t>(R)];
        Row.reserve(static_cast<std::size_t>(N) + 1);
        for (int C = 0; C <= N; ++C) Row.push_back(std::to_string((R * 31 + C * 17 + Salt) % 1999 - 999) + ".25");
    }
    return Block;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const int N = argc > 1 ? std::atoi(argv[1]) : 2000;
    const TextBlock Old = MakeBlock(N, 1);
    const TextBlock New = MakeBlock(N, 2);

    // the peer: the same cells into a fresh grid, a row at a time
    auto Start = std::chrono::steady_clock::now();
    SystemGrid Peer(N);
    std::vector<CellRef> Cells;
    for (int R = 1; R <= N; ++R) {
        Cells.clear();
        const auto& Row = New[static_cast<std::size_t>(R - 1)];
        for (int C = 1; C <= N + 1; ++C) Cells.push_back(CellRef{C, Row[static_cast<std::size_t>(C - 1)]});
        Peer.SetRow(R, Cells);
    }
    const double PeerSeconds = Seconds(Start);
    const std::size_t HeapWithPeer = HeapInUse();
    Peer = SystemGrid(2);
    const std::size_t CellBytes = HeapWithPeer - HeapInUse();

    SystemGrid Grid(N);
    TZYNTGridModel Model(Grid);
    Model.SetBlock(1, 1, Old);
    Model.UndoStack().clear();

    // a paste reads the clipboard's text into cells, then puts them in
    const std::string Clipboard = JoinBlock(New);
    Start = std::chrono::steady_clock::now();
    const TextBlock Parsed = SplitBlock(Clipboard);
    const double ParseSeconds = Seconds(Start);
    const std::size_t HeapBeforePaste = HeapInUse();
    Start = std::chrono::steady_clock::now();
    Model.SetBlock(1, 1, Parsed);
    const double PasteSeconds = Seconds(Start);
    // the grid now holds the new cells; the history keeps the old ones
    const std::size_t HistoryBytes = HeapInUse() - HeapBeforePaste;

    Start = std::chrono::steady_clock::now();
    Model.UndoStack().undo();
    const double UndoSeconds = Seconds(Start);
    Start = std::chrono::steady_clock::now();
    Model.UndoStack().redo();
    const double RedoSeconds = Seconds(Start);

    const double Cells2 = static_cast<double>(N) * (N + 1);
    std::printf("order %d, %.0f cells\n", N, Cells2);
    std::printf("peer (SetRow per row)   %8.3f s\n", PeerSeconds);
    std::printf("clipboard text to cells %8.3f s   %.2f x peer\n", ParseSeconds, ParseSeconds / PeerSeconds);
    std::printf("cells into the grid     %8.3f s   %.2f x peer\n", PasteSeconds, PasteSeconds / PeerSeconds);
    std::printf("paste in all            %8.3f s   %.2f x peer\n", ParseSeconds + PasteSeconds,
                (ParseSeconds + PasteSeconds) / PeerSeconds);
    std::printf("undo                    %8.3f s   %.2f x peer\n", UndoSeconds, UndoSeconds / PeerSeconds);
    std::printf("redo                    %8.3f s   %.2f x peer\n", RedoSeconds, RedoSeconds / PeerSeconds);
    std::printf("history of the paste    %8.1f MB  %.2f x the replaced cells (%.1f MB)\n", HistoryBytes / 1e6,
                static_cast<double>(HistoryBytes) / static_cast<double>(CellBytes), CellBytes / 1e6);
    return 0;
}
