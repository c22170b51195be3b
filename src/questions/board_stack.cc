/*
 * Builds the stack's parts one upon another, choosing first whether an overlay takes the writes.
 */
#include "questions/board_stack.h"

#include <utility>

namespace kwz {

namespace {

std::unique_ptr<OverlayFileSystem> overlayFor(FileSystem& fs, BoardWrites writes) {
    if (writes == BoardWrites::ToFileSystem) return nullptr;
    return std::make_unique<OverlayFileSystem>(fs);
}

}  // namespace

BoardStack::BoardStack(FileSystem& fs, std::string workingDirectory, RunObserver& observer, BoardWrites writes)
    : BoardStack(fs, std::move(workingDirectory), writes) {
    listen(observer);
}

// Members are built in the order the class declares them, so overlay_ is set before fileSystem
// binds to it or, without one, to fs.
BoardStack::BoardStack(FileSystem& fs, std::string workingDirectory, BoardWrites writes)
    : overlay_(overlayFor(fs, writes)), fileSystem(overlay_ ? static_cast<FileSystem&>(*overlay_) : fs),
      drives(fileSystem, std::move(workingDirectory)), files(fileSystem, drives, trap),
      context(files, console, listeners_) {}

}  // namespace kwz
