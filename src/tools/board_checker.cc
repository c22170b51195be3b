/*
 * Examines the board step by step and records as findings what the run would meet: paths,
 * directories, locks, a pending journal, the question records, the files that go with them, and
 * links. An unusable syspaths.cfg or data directory ends the check early, while an unreadable
 * question file skips just the steps that need its records. The steps share ctx_, result_ and the
 * facts readQuestions gathers, so their order matters. Board files are read through ctx_, whereas
 * host_ serves for trial opens and for the permission and link checks.
 */
#include "tools/board_checker.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "files/host_error_map.h"
#include "format/error_codes.h"
#include "format/run_error.h"
#include "format/upper_case.h"
#include "night/lock_spellings.h"
#include "night/node_lock.h"
#include "night/question_file_length.h"
#include "night/run_lock.h"
#include "night/system_paths.h"
#include "questions/compaction_journal_file.h"
#include "questions/journal_inspection.h"
#include "questions/question_files.h"
#include "questions/question_store.h"
#include "questions/staging_files.h"
#include "results/user_file.h"
#include "tools/board_links.h"
#include "tools/board_permissions.h"

namespace kwz {

namespace {

using Severity = BoardFinding::Severity;

// A DOS extension holds three characters, so question 1000 would share KWZVANSR.100 with question
// 100.
constexpr std::int32_t kLastDistinctAnswersNumber = 999;

std::string stopsWith(const RunError& error) { return runWouldStopWith(error.code()); }

// The question number a per-question file name carries ("KWZV12.MNU" with
// prefix KWZV and suffix .MNU gives 12); none for any other name, and for
// digits with a leading zero, which no question number text has.
std::optional<std::int32_t> numberInName(const std::string& capitals, std::string_view prefix,
                                         std::string_view suffix) {
    // Strictly longer, so at least one digit is left for digits.front() below, and prefix and
    // suffix cannot overlap in a short name.
    if (capitals.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (!capitals.starts_with(prefix) || !capitals.ends_with(suffix)) return std::nullopt;
    const std::string digits = capitals.substr(prefix.size(), capitals.size() - prefix.size() - suffix.size());
    // Nine digits at most keep std::stoi within range: 999999999 fits a 32-bit int, while a
    // ten-digit number may not.
    if (digits.size() > 9 || digits.front() == '0') return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::stoi(digits);
}

// Whether the finding is about one of the files of the link check and only
// says that the host refused to open it for what that check says (a link,
// a file mounted over the name).
bool saysOnlyWhatALinkSays(const BoardFinding& finding, const std::vector<BoardFinding>& links,
                           const FileSystem& host) {
    // Refusals are recognised by their wording, so these texts must equal what the other checks
    // put into their findings. The first three come from errorText, which checkWritable uses as
    // well.
    const std::string refusals[] = {host.errorText(ELOOP), host.errorText(EMLINK), host.errorText(EXDEV),
                                    "another device than its directory"};
    const bool refused = std::any_of(std::begin(refusals), std::end(refusals), [&](const std::string& refusal) {
        return finding.text.find(refusal) != std::string::npos;
    });
    // The refusal alone is not enough: without a link finding for the same host path, dropping
    // this one would lose the only word on the problem.
    return refused && std::any_of(links.begin(), links.end(),
                                  [&](const BoardFinding& link) { return link.hostPath == finding.hostPath; });
}

// What the run will make of a pending journal beyond finishing it.
std::string pendingDetails(const JournalInspection& inspection) {
    // Stays empty when neither case applies, and each part brings its own "; ", so the caller can
    // append the result as it is.
    std::string out;
    if (!inspection.madeUnder.empty()) {
        std::string paths;
        for (const auto& d : inspection.madeUnder) paths += (paths.empty() ? "" : ", ") + d;
        out += "; it was made under other paths (" + paths +
               "), so the run finishes it in the directories of syspaths.cfg and leaves the old place alone";
    }
    if (inspection.added > 0) {
        out += "; the door added " + std::to_string(inspection.added) + " question" +
               (inspection.added > 1 ? "s" : "") + " since, whose files the run moves along with them";
    }
    return out;
}

// The link's text must begin with the phrase, while the other finding may carry it anywhere, as
// when an error text is quoted inside a longer message. Both must name the same host path.
bool saysADirectoryIsThere(const BoardFinding& link, const std::vector<BoardFinding>& findings) {
    constexpr std::string_view kIsADirectory = "is a directory";
    if (!link.text.starts_with(kIsADirectory)) return false;
    return std::any_of(findings.begin(), findings.end(), [&](const BoardFinding& f) {
        return f.hostPath == link.hostPath && f.text.find(kIsADirectory) != std::string::npos;
    });
}

}  // namespace

BoardCheck BoardChecker::run() {
    // Without the paths there is no directory to look in, so nothing further can be checked.
    if (!readPaths()) return result_;
    if (!directoryFound(ctx_.dataDir, "data directory", SystemPaths::kDataDirField)) return result_;
    // A missing display directory is an error but does not end the check: the data directory can
    // still be examined, and checkStrayFiles leaves the display side out.
    menuFound_ = directoryFound(ctx_.menuDir, "display directory", SystemPaths::kMenuDirField);
    checkLock();
    checkJournal();
    // The steps inside need questions_, keptCount_ and result_.questionCount, which are complete
    // only when readQuestions returns true.
    if (readQuestions()) {
        checkQuestionFileLength();
        checkUserFile();
        for (const auto& question : questions_) {
            // A newNumber of 0 marks a question the compaction removes; it is passed over here.
            if (question.newNumber != 0) checkQuestion(question);
        }
        checkStrayFiles();
        checkWhatTheRunMayDo();
    }
    // Also when the question file could not be read: it may be the link.
    checkLinkedDoorFiles();
    return result_;
}

bool BoardChecker::readPaths() {
    try {
        // Probed before readSystemPaths, because a read that creates the missing file would hide
        // that it was missing. The absence is only a warning, and the reading goes on.
        if (fileSizeProbe(ctx_.files, "syspaths.cfg") < 0) {
            add(Severity::Warning, nullptr, "syspaths.cfg",
                "missing: the run creates it empty and keeps every file of the board in the current "
                "directory (is this the board's directory?)");
        }
        readSystemPaths(ctx_);
        return true;
    } catch (const RunError& error) {
        add(Severity::Error, nullptr, "syspaths.cfg", "cannot be read (" + error.detail() + "): " + stopsWith(error));
        return false;
    }
}

// Resolving a file name inside the directory shows whether the directory can be found: resolve
// throws if not. Whether KWZVOTE.QTN itself exists does not matter here.
bool BoardChecker::directoryFound(const std::string& prefix, const std::string& what, int field) {
    try {
        ctx_.files.resolve(prefix + "KWZVOTE.QTN");
        return true;
    } catch (const RunError& error) {
        // The prefix ends in a separator, which is cut off for the message. An empty prefix stays
        // empty: size() - 1 wraps to the largest value and substr stops at the end of the text.
        add(Severity::Error, nullptr, "syspaths.cfg",
            "field " + std::to_string(field) + " names the " + what + " \"" + prefix.substr(0, prefix.size() - 1) +
                "\", which cannot be found (" + error.detail() + "): " + stopsWith(error));
        return false;
    }
}

// Each of the three catches the errors of its own reads, so a lock that cannot be read does not
// keep the others from being checked.
void BoardChecker::checkLock() {
    checkLockHolder();
    checkLockSpellings();
    checkRunLock();
}

// The run lock of a board on a share: another kwzmaint run that works, or
// one that ended without removing it.
void BoardChecker::checkRunLock() {
    const std::string name = runLockName(ctx_);
    try {
        const auto text = readRunLock(ctx_);
        if (!text) return;
        // The holder is empty when the text names no run. It is dereferenced only for Live and
        // EndedOnThisHost, so judgeRunLock must not give either verdict for an empty holder.
        const auto holder = parseRunLock(*text);
        const std::string stale = std::to_string(std::chrono::minutes(kRunLockStale).count());
        switch (judgeRunLock(holder, systemProcesses())) {
            case RunLockState::Live:
                add(Severity::Note, nullptr, name,
                    "held by another kwzmaint run (" + describeRunLock(*holder) +
                        "): the run would wait until it ends, or until the lock has not changed for " + stale +
                        " minutes (with --lock-timeout it gives up with exit status 3)");
                break;
            case RunLockState::EndedOnThisHost:
                add(Severity::Warning, nullptr, name,
                    "left by a run that has ended (" + describeRunLock(*holder) + "): the run takes it over");
                break;
            case RunLockState::Unreadable:
                add(Severity::Warning, nullptr, name,
                    "names no run: the run takes it over once it has not changed for " + stale + " minutes");
                break;
        }
    } catch (const RunError& error) {
        // Only a warning, unlike an unreadable node lock, which checkLockHolder reports as an
        // error.
        add(Severity::Warning, nullptr, name, "cannot be read (" + error.detail() + ")");
    }
}

void BoardChecker::checkLockHolder() {
    const std::string lockName = lockFileName(ctx_);
    try {
        if (fileSizeProbe(ctx_.files, lockName) < 1) return;                // missing or empty: free
        if (!ctx_.files.openTextIfPresent(lockName, kLockChannel)) return;  // gone since the probe
        const std::int16_t holder = ctx_.files.readInteger(kLockChannel);
        ctx_.files.closeChannel(kLockChannel);
        const std::string node = std::to_string(holder);
        // A lock with this node's own number does not make the run wait, so it is reported as a
        // leftover and not as a holder to wait for.
        if (holder == ctx_.nodeNumber) {
            add(Severity::Warning, nullptr, lockName,
                "holds this node's number " + node +
                    ": a run of this node did not finish; the run removes "
                    "it (or keeps holding it while it finishes a half-done compaction)");
        } else {
            add(Severity::Note, nullptr, lockName,
                "held by node " + node + ": the run would wait until node " + node +
                    " frees it (with --lock-timeout it gives up with exit status 3)");
        }
    } catch (const RunError& error) {
        // readInteger can throw while the channel is still open, so it is closed on this path as
        // well.
        ctx_.files.closeChannel(kLockChannel);
        add(Severity::Error, nullptr, lockName,
            "holds no readable node number (" + error.detail() + "): " + stopsWith(error));
    }
}

// The run waits only for the spelling its lookup finds; the others it
// removes at the end when they hold this node's number or are empty.
void BoardChecker::checkLockSpellings() {
    const std::string lockName = lockFileName(ctx_);
    // Declared outside the try: after a failed lookup the list is empty and the loop below has
    // nothing to do.
    std::vector<LockSpelling> spellings;
    try {
        spellings = otherLockSpellings(ctx_);
    } catch (const RunError& error) {
        add(Severity::Warning, nullptr, lockName, "cannot look for other spellings (" + error.detail() + ")");
    }
    for (const auto& spelling : spellings) {
        // Cuts off the directory and leaves the bare file name, which relies on the lock's name
        // starting with dataDir.
        const std::string what = "a second spelling of " + lockName.substr(ctx_.dataDir.size());
        std::string says;
        // An empty holder equals no node number, so the dereference is valid. The order of the
        // tests matters: the second would also catch this node's own number.
        if (spelling.holder == ctx_.nodeNumber) {
            says = what + ", holding this node's number " + std::to_string(*spelling.holder) + ": the run removes it";
        } else if (spelling.holder) {
            says = what + ", held by node " + std::to_string(*spelling.holder) +
                   ": the run neither waits for it nor removes it; a door that spells the lock so stays out until "
                   "node " +
                   std::to_string(*spelling.holder) + " frees it";
        } else if (spelling.empty) {
            says = what + ", empty: the run removes it once it has been empty for " +
                   std::to_string(kEmptyLockGrace.count()) + " seconds";
        } else {
            says = what + ", holding no readable node number: the run leaves it in place";
        }
        // Goes around add() because the spellings are all reported under one DOS name; the host
        // path passed here tells which file is meant.
        result_.findings.push_back(findingAt(Severity::Warning, nullptr, lockName, spelling.name.hostPath, says));
    }
}

void BoardChecker::checkJournal() {
    try {
        const auto inspection = inspectJournal(ctx_);
        switch (inspection.verdict) {
            // Leftovers are judged only without a journal, since staging files beside a journal
            // may belong to it.
            case JournalVerdict::None: checkLeftovers(); break;
            case JournalVerdict::Pending:
                add(Severity::Warning, nullptr, inspection.name,
                    "an earlier run left a compaction unfinished: the next run finishes it before anything "
                    "else, so the board may be half renumbered and the numbers below may still change" +
                        pendingDetails(inspection));
                break;
            case JournalVerdict::Torn:
                add(Severity::Warning, nullptr, inspection.name,
                    "an incomplete compaction journal (a run stopped while writing it, before any change): "
                    "the run discards it");
                break;
            // Any verdict not named above stops the run. Whether it keeps the lock depends on
            // whether the board is left half done, and the message says which.
            default:
                add(Severity::Error, nullptr, inspection.name,
                    runWouldStopWith(code::kPathAccessError) +
                        (leavesTheBoardHalfDone(inspection.verdict) ? ", keeping the lock: "
                                                                    : ", releasing the lock: ") +
                        inspection.why);
        }
    } catch (const RunError& error) {
        // The inspection is not available here, so the finding is filed under the journal's name
        // for the SettingAside stage.
        add(Severity::Error, nullptr, journalFileName(ctx_, JournalStage::SettingAside),
            "cannot be read (" + error.detail() + "): " + stopsWith(error));
    }
}

// Without a journal: what the run makes of a KWZVOTE.TMP and of staging files left behind.
void BoardChecker::checkLeftovers() {
    for (const auto& staging : strayStagingFiles(ctx_)) {
        add(Severity::Warning, nullptr, staging,
            "a staging file no journal accounts for (a journal was removed by hand): the next compaction "
            "keeps it aside as KWZnnnnn.OLD and never installs it as a question's file");
    }
    const auto temp = questionTempFileName(ctx_);
    const auto tempSize = fileSizeProbe(ctx_.files, temp);
    if (tempSize < 0) return;
    // Whole records only: the division drops a partial one, so a copy shorter than one record
    // counts as 0 questions and is reported as deleted.
    const auto tempRecords = tempSize / QuestionRecord::kSize;
    // A missing question file, with its negative size, counts as one without questions.
    const auto questionRecords =
        std::max<std::int64_t>(fileSizeProbe(ctx_.files, questionFileName(ctx_)), 0) / QuestionRecord::kSize;
    std::string what = "a leftover copy of " + std::to_string(tempRecords) + " questions: the run deletes it";
    // With 5 questions in the copy and 0 in KWZVOTE.QTN the copy is installed; with 5 against 3 it
    // is moved aside; with 3 against 5, or equal numbers, it is deleted. This test must come
    // first, because 5 against 0 would also satisfy the next one.
    if (tempRecords > 0 && questionRecords == 0) {
        what = "a leftover copy of " + std::to_string(tempRecords) +
               " questions beside a question file without any: the run installs it as KWZVOTE.QTN";
    } else if (tempRecords > questionRecords) {
        what = "a leftover copy of " + std::to_string(tempRecords) + " questions, more than KWZVOTE.QTN's " +
               std::to_string(questionRecords) + ": the run keeps KWZVOTE.QTN and moves this aside to KWZVOTE.OLD";
    }
    add(Severity::Warning, nullptr, temp, what);
}

bool BoardChecker::readQuestions() {
    const std::string name = questionFileName(ctx_);
    try {
        openQuestionStore(ctx_);
        std::int32_t newNumber = 0;
        for (std::int32_t n = 1; n <= ctx_.questionCount; ++n) {
            readQuestion(ctx_, n);
            QuestionFacts facts;
            facts.number = n;
            // Kept questions are numbered without gaps and deleted ones get 0: if the second of
            // four is deleted, the new numbers are 1, 0, 2, 3.
            facts.newNumber = isDeletedQuestion(ctx_.question) ? 0 : ++newNumber;
            facts.totalAnswers = ctx_.question.totalAnswers();
            facts.enteredBy = ctx_.question.enteredBy();
            questions_.push_back(facts);
        }
        closeQuestionStore(ctx_);
    } catch (const RunError& error) {
        // The counts in result_ stay 0 after a failure, but questions_ keeps the records read so
        // far, and checkLinkedDoorFiles still passes those on.
        add(Severity::Error, nullptr, name, "cannot be read (" + error.detail() + "): " + stopsWith(error));
        return false;
    }
    result_.questionCount = ctx_.questionCount;
    result_.deletedQuestions = static_cast<std::int32_t>(
        std::count_if(questions_.begin(), questions_.end(), [](const QuestionFacts& q) { return q.newNumber == 0; }));
    // 999 questions give no warning, 1000 do.
    if (ctx_.questionCount > kLastDistinctAnswersNumber) {
        add(Severity::Warning, nullptr, name,
            "holds " + std::to_string(ctx_.questionCount) +
                " questions: the votes of numbers above 999 share answers files with lower numbers "
                "(KWZVANSR.1234 is KWZVANSR.123)");
    }
    keptCount_ = result_.questionCount - result_.deletedQuestions;
    return true;
}

void BoardChecker::checkQuestionFileLength() {
    const std::string name = questionFileName(ctx_);
    try {
        if (const auto warning = partRecordWarning(fileSizeProbe(ctx_.files, name))) {
            add(Severity::Warning, nullptr, name, *warning);
        }
    } catch (const RunError&) {
        // read just before: said there
    }
}

// Opened by every question's tally, so it matters only when one is left.
void BoardChecker::checkUserFile() {
    if (keptCount_ == 0) return;
    const std::string name = userFileName(ctx_);
    // Tried on the real host, while the count below reads through ctx_; either can fail without
    // the other, so both are checked.
    checkWritable(nullptr, name, OpenAccess::ReadWrite, "for reading and writing");
    try {
        userCount_ = countUsers(ctx_);
        ctx_.files.closeChannel(kUserFileChannel);
    } catch (const RunError& error) {
        // Closed on failure too, so that the channel is free for a later open.
        ctx_.files.closeChannel(kUserFileChannel);
        add(Severity::Error, nullptr, name, "cannot be read (" + error.detail() + "): " + stopsWith(error));
    }
}

// Files whose number no question has now: the compaction leaves them
// alone, and a question added later under that number would take them over.
void BoardChecker::checkStrayFiles() {
    // The data directory is known to exist by now, because run() returns early without it. A
    // missing display directory already has its own error.
    checkStrayFiles(FileDirectory::Data);
    if (menuFound_) checkStrayFiles(FileDirectory::Display);
}

void BoardChecker::checkStrayFiles(FileDirectory where) {
    for (const auto kind : kRenumberedKinds) {
        const auto& row = rowOf(kind);
        // Each call covers one directory, so kinds kept in the other are left to the other call.
        if (row.directory != where) continue;
        const std::string& directory = prefixOf(ctx_, kind);
        for (const auto& entry : listDirectory(directory)) {
            // Put in capitals because the host may hold the name in any case, while numberInName
            // compares exactly.
            const auto number = numberInName(toUpperAscii(entry), row.prefix, row.suffix);
            // Deleted questions still own their numbers here: with 5 questions, a file numbered 5
            // is passed over and one numbered 6 is reported.
            if (!number || *number <= result_.questionCount) continue;
            add(Severity::Warning, nullptr, directory + toUpperAscii(entry),
                "numbered " + std::to_string(*number) + ", above the " + std::to_string(result_.questionCount) +
                    " questions: no question uses it, and a question added later as number " + std::to_string(*number) +
                    " would take it over");
        }
    }
}

// Finds the host directory by resolving a file name inside it. Any failure gives an empty list
// without a finding, so the caller sees no stray files there.
std::vector<std::string> BoardChecker::listDirectory(const std::string& prefix) {
    std::vector<std::string> names;
    try {
        const ResolvedName resolved = ctx_.files.resolve(prefix + "KWZVOTE.QTN");
        const auto listing = ctx_.files.fileSystem().list(resolved.hostDir);
        if (!listing.ok()) return names;
        for (const auto& entry : listing.value) {
            // A directory or other entry with a matching name is not reported as a stray file.
            if (entry.kind == EntryKind::File) names.push_back(entry.name);
        }
    } catch (const RunError&) {
    }
    // Sorted so that the order of the findings does not depend on the order in which the host
    // lists its entries.
    std::sort(names.begin(), names.end());
    return names;
}

void BoardChecker::checkWhatTheRunMayDo() {
    // These findings arrive complete, so they are moved straight into the result instead of going
    // through add().
    for (auto& finding : checkPermissions(ctx_, host_, plannedQuestions())) {
        result_.findings.push_back(std::move(finding));
    }
}

// A finding of the checks above that only says an open met a link gives
// way to the link's own line, which says what to do.
void BoardChecker::checkLinkedDoorFiles() {
    auto links = checkLinks(ctx_, host_, plannedQuestions());
    auto& findings = result_.findings;
    // A directory under a door file's name is told once: by the check that
    // met it, where that one says so already.
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const BoardFinding& link) { return saysADirectoryIsThere(link, findings); }),
                links.end());
    // Compares only with the links that survived the removal above, so no finding gives way to a
    // link line that is itself gone. Both removals come before the links are appended, which keeps
    // the links from being tested against themselves.
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [&](const BoardFinding& f) { return saysOnlyWhatALinkSays(f, links, host_); }),
                   findings.end());
    for (auto& link : links) findings.push_back(std::move(link));
}

// Deleted questions are included, with their newNumber of 0, in the order of the question file.
std::vector<PlannedQuestion> BoardChecker::plannedQuestions() const { return {questions_.begin(), questions_.end()}; }

// Whether the host would let the run open an existing file for writing.
// Opened without creating or truncating and closed at once: nothing changes.
void BoardChecker::checkWritable(const QuestionFacts* question, const std::string& dosName, OpenAccess access,
                                 const std::string& what) {
    ResolvedName resolved;
    try {
        resolved = ctx_.files.resolve(dosName);
    } catch (const RunError&) {
        return;  // the directory checks have said so
    }
    if (resolved.kind != EntryKind::File) return;  // missing: the run creates it
    // Asks the real host, because a file system that keeps changes in memory would not show
    // whether the host refuses. The false means that a file gone since the resolve is not created.
    auto handle = host_.open(resolved.hostPath, access, false);
    if (handle.ok()) {
        (void)host_.close(handle.value);  // nothing was written: its close cannot lose anything
        return;
    }
    // The host's error is mapped as for opening a record file, so the finding names the code the
    // run itself would stop with.
    add(Severity::Error, question, dosName,
        "cannot be opened " + what + " (" + host_.errorText(handle.error) +
            "): " + runWouldStopWith(codeForHostError(handle.error, HostStep::OpenRecord)));
}

// A null question makes the finding one about the board as a whole; otherwise findingAbout
// receives the question's facts along with the DOS name.
void BoardChecker::add(Severity severity, const QuestionFacts* question, const std::string& dosName, std::string text) {
    result_.findings.push_back(findingAbout(ctx_, severity, question, dosName, std::move(text)));
}

}  // namespace kwz
