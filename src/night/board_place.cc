/*
 * Judges from two file probes whether the run started in a board's directory. The first answer is
 * carried in a bool across readSystemPaths, because afterwards the paths file exists either way.
 */
#include "night/board_place.h"

#include <string>

#include "files/dos_files.h"
#include "format/run_error.h"
#include "questions/board_file_names.h"

namespace kwz {

namespace {

constexpr const char* kPathsFile = "syspaths.cfg";

// A RunError while resolving yields a general phrase, so the wording of an alert does not end the
// run.
std::string workingDirectory(RunContext& ctx) {
    try {
        return ctx.files.resolve(kPathsFile).hostDir;
    } catch (const RunError&) {
        return "the working directory";
    }
}

}  // namespace

// A negative size means no file; an empty syspaths.cfg gives 0 and counts as present.
bool pathsFileMissing(RunContext& ctx) { return fileSizeProbe(ctx.files, kPathsFile) < 0; }

std::optional<std::string> alertIfNotTheBoardsDirectory(RunContext& ctx, bool pathsFileWasMissing) {
    if (!pathsFileWasMissing) return std::nullopt;
    const std::string directory = workingDirectory(ctx);
    ctx.observer.onAlert("paths-file-missing",
                         "syspaths.cfg was missing in " + directory +
                             ": created it empty, so every file of the board is taken from that directory");
    if (fileSizeProbe(ctx.files, questionFileName(ctx)) < 0) {
        ctx.observer.onAlert("question-file-missing",
                             "no KWZVOTE.QTN in " + directory +
                                 " either: is this the board's directory? (there were no questions to maintain)");
        return "no board in " + directory +
               ": neither syspaths.cfg nor KWZVOTE.QTN was there, so nothing was maintained";
    }
    // With a question file there, the alert is enough: no value means the run isn't reported as
    // boardless.
    return std::nullopt;
}

}  // namespace kwz
