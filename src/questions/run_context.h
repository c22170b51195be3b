#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "files/dos_files.h"
#include "format/console.h"
#include "questions/question_record.h"
#include "questions/run_observer.h"

namespace kwz {

// What the steps of one run share. Built once for the board by the app's
// wiring (or by a test around the in-memory file system) and passed by
// reference; nothing here is global.
struct RunContext {
    RunContext(DosFiles& f, Console& c, RunObserver& o) : files(f), console(c), observer(o) {
        files.setWarningSink([&o](std::string_view code, std::string_view text) { o.onWarning(code, text); });
    }

    DosFiles& files;
    Console& console;
    RunObserver& observer;

    std::int16_t nodeNumber = 0;
    std::string dataDir;  // empty, or ending in a backslash
    std::string menuDir;
    std::int32_t questionCount = 0;
    // Whether the user file was looked for yet: the first tally of the night
    // tells the sysop when it had to be created.
    bool userFileSeen = false;
    QuestionRecord question;                      // the one question-record buffer
    std::array<std::uint8_t, 1048> userRecord{};  // the one user-record buffer
};

}  // namespace kwz
