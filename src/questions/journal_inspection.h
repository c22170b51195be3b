#pragma once

#include <optional>
#include <string>
#include <vector>

#include "questions/compaction_journal_file.h"
#include "questions/run_context.h"

namespace kwz {

// What stands where the compaction keeps its journal, and whether the
// journal may be carried out here. A journal that does not fit the board
// would delete and move the files of live questions.
enum class JournalVerdict {
    None,              // no journal
    Torn,              // a KWZVOTE.JNL cut short while written, no file set aside yet: discarded
    Pending,           // a whole journal that fits the board: finished before anything else
    Damaged,           // a KWZVOTE.JN2, or a KWZVOTE.JNL beside staging files, that does not decode
    PlannedElsewhere,  // planned from another question file than KWZVOTE.QTN holds now
    ForeignNames,      // names a directory or a file that is not the compaction's own
    StepsDiffer,       // deletes or moves other files than its records call for (or was planned from none)
    AddedBlocked,      // a question the door added since cannot take its files along (shared above 999)
    TakenByDirectory,  // a directory (or no ordinary file) under one of the compaction's own names
};

struct JournalInspection {
    JournalVerdict verdict = JournalVerdict::None;
    std::string name;                          // the DOS name concerned, as the run forms it
    std::string why;                           // what is wrong and what the sysop can do; empty for None and Pending
    std::optional<PendingCompaction> pending;  // for Pending
    bool questionFileInstalled = false;        // for Pending: KWZVOTE.QTN is the copy already
    // For Pending: records the door added to KWZVOTE.QTN after those planned
    // from; their files are to follow them.
    std::int32_t added = 0;
    // For Pending: the journal's directories that are not the run's (the
    // board was moved); the plan names the run's own in their place.
    std::vector<std::string> madeUnder;
};

// The operation of the RunError that refuses a journal.
inline constexpr const char* kJournalRefused = "carry out the compaction journal";

// Reads and checks; changes nothing.
JournalInspection inspectJournal(RunContext& ctx);

// The verdicts that stop the run before anything changed.
bool stopsTheRun(JournalVerdict verdict);
// While one of these is on disk the board may be half renumbered: the lock stays.
bool leavesTheBoardHalfDone(JournalVerdict verdict);

}  // namespace kwz
