#include "tools/board_check.h"
#include "tools/board_links.h"
#include "tools/board_permissions.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <sstream>

#include "files/host_error_map.h"
#include "format/error_codes.h"
#include "format/run_error.h"
#include "format/upper_case.h"
#include "night/node_lock.h"
#include "night/question_file_length.h"
#include "night/system_paths.h"
#include "questions/compaction_journal_file.h"
#include "questions/journal_inspection.h"
#include "questions/question_store.h"
#include "questions/staging_files.h"
#include "results/answer_menu.h"
#include "results/user_file.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

using Severity = BoardFinding::Severity;

constexpr std::int32_t kLastDistinctAnswersNumber = 999;
constexpr std::int32_t kMostAnswers = std::numeric_limits<std::int16_t>::max();
constexpr std::size_t kScanBlock = 64 * 1024;
constexpr std::size_t kShownValues = 5;

std::string stopsWith(int code) {
    return "the run would stop with error " + std::to_string(code) + " (" + std::string(code::meaning(code)) + ")";
}

std::string stopsWith(const RunError& error) { return stopsWith(error.code()); }

// The question number a per-question file name carries ("KWZV12.MNU" with
// prefix KWZV and suffix .MNU gives 12); none for any other name, and for
// digits with a leading zero, which no question number text has.
std::optional<std::int32_t> numberInName(const std::string& capitals, std::string_view prefix,
                                         std::string_view suffix) {
    if (capitals.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (!capitals.starts_with(prefix) || !capitals.ends_with(suffix)) return std::nullopt;
    const std::string digits = capitals.substr(prefix.size(), capitals.size() - prefix.size() - suffix.size());
    if (digits.size() > 9 || digits.front() == '0') return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::stoi(digits);
}

// Whether the finding is about one of the linked files and only says that
// the host refused to open it because of the link.
bool saysOnlyWhatALinkSays(const BoardFinding& finding, const std::vector<BoardFinding>& links,
                           const FileSystem& host) {
    const std::string refusals[] = {host.errorText(ELOOP), host.errorText(EMLINK)};
    const bool refused = std::any_of(std::begin(refusals), std::end(refusals), [&](const std::string& refusal) {
        return finding.text.find(refusal) != std::string::npos;
    });
    return refused && std::any_of(links.begin(), links.end(),
                                  [&](const BoardFinding& link) { return link.hostPath == finding.hostPath; });
}

// What one question holds for the checks; the record itself is not kept,
// so a board of many questions costs little memory.
struct QuestionFacts {
    std::int32_t number = 0;
    std::int32_t newNumber = 0;  // 0: marked deleted
    std::int32_t totalAnswers = 0;
    std::int32_t enteredBy = 0;
};

class Checker {
public:
    Checker(RunContext& ctx, FileSystem& hostFiles) : ctx_(ctx), host_(hostFiles) {}

    BoardCheck run() {
        if (!readPaths()) return result_;
        if (!directoryFound(ctx_.dataDir, "data directory", SystemPaths::kDataDirField)) return result_;
        menuFound_ = directoryFound(ctx_.menuDir, "display directory", SystemPaths::kMenuDirField);
        checkLock();
        checkJournal();
        if (readQuestions()) {
            checkQuestionFileLength();
            checkUserFile();
            for (const auto& question : questions_) {
                if (question.newNumber != 0) checkQuestion(question);
            }
            checkStrayFiles();
            checkWhatTheRunMayDo();
        }
        // Also when the question file could not be read: it may be the link.
        checkLinkedDoorFiles();
        return result_;
    }

private:
    void add(Severity severity, const QuestionFacts* question, const std::string& dosName, std::string text) {
        BoardFinding finding;
        finding.severity = severity;
        if (question) {
            finding.question = question->number;
            finding.numberAfterCompaction = question->newNumber;
        }
        finding.dosName = dosName;
        finding.hostPath = hostPathOf(dosName);
        finding.text = std::move(text);
        result_.findings.push_back(std::move(finding));
    }

    std::string hostPathOf(const std::string& dosName) const {
        if (dosName.empty()) return {};
        try {
            return ctx_.files.resolve(dosName).hostPath;
        } catch (const RunError&) {
            return {};
        }
    }

    // Whether the host would let the run open an existing file for writing.
    // Opened without creating or truncating and closed at once: nothing changes.
    void checkWritable(const QuestionFacts* question, const std::string& dosName, OpenAccess access,
                       const std::string& what) {
        ResolvedName resolved;
        try {
            resolved = ctx_.files.resolve(dosName);
        } catch (const RunError&) {
            return;  // the directory checks have said so
        }
        if (resolved.kind != EntryKind::File) return;  // missing: the run creates it
        auto handle = host_.open(resolved.hostPath, access, false);
        if (handle.ok()) {
            host_.close(handle.value);
            return;
        }
        add(Severity::Error, question, dosName,
            "cannot be opened " + what + " (" + host_.errorText(handle.error) +
                "): " + stopsWith(codeForHostError(handle.error, HostStep::OpenRecord)));
    }

    bool readPaths() {
        try {
            if (fileSizeProbe(ctx_.files, "syspaths.cfg") < 0) {
                add(Severity::Warning, nullptr, "syspaths.cfg",
                    "missing: the run creates it empty and keeps every file of the board in the current "
                    "directory (is this the board's directory?)");
            }
            readSystemPaths(ctx_);
            return true;
        } catch (const RunError& error) {
            add(Severity::Error, nullptr, "syspaths.cfg",
                "cannot be read (" + error.detail() + "): " + stopsWith(error));
            return false;
        }
    }

    bool directoryFound(const std::string& prefix, const std::string& what, int field) {
        try {
            ctx_.files.resolve(prefix + "KWZVOTE.QTN");
            return true;
        } catch (const RunError& error) {
            add(Severity::Error, nullptr, "syspaths.cfg",
                "field " + std::to_string(field) + " names the " + what + " \"" + prefix.substr(0, prefix.size() - 1) +
                    "\", which cannot be found (" + error.detail() + "): " + stopsWith(error));
            return false;
        }
    }

    void checkLock() {
        const std::string lockName = lockFileName(ctx_);
        try {
            if (fileSizeProbe(ctx_.files, lockName) < 1) return;  // missing or empty: free
            ctx_.files.openText(lockName, kLockChannel, false);
            if (ctx_.notFoundFlag()) return;  // gone since the probe
            const std::int16_t holder = ctx_.files.readInteger(kLockChannel);
            ctx_.files.closeChannel(kLockChannel);
            const std::string node = std::to_string(holder);
            if (holder == ctx_.nodeNumber) {
                add(Severity::Warning, nullptr, lockName,
                    "holds this node's number " + node +
                        ": a run of this node did not finish; the run removes "
                        "it (or keeps holding it while it finishes a half-done compaction)");
            } else {
                add(Severity::Error, nullptr, lockName,
                    "held by node " + node + ": the run would wait until node " + node +
                        " frees it (with --lock-timeout it gives up with exit status 3)");
            }
        } catch (const RunError& error) {
            ctx_.files.closeChannel(kLockChannel);
            add(Severity::Error, nullptr, lockName,
                "holds no readable node number (" + error.detail() + "): " + stopsWith(error));
        }
    }

    void checkJournal() {
        try {
            const auto inspection = inspectJournal(ctx_);
            switch (inspection.verdict) {
                case JournalVerdict::None: checkLeftovers(); break;
                case JournalVerdict::Pending:
                    add(Severity::Warning, nullptr, inspection.name,
                        "an earlier run left a compaction unfinished: the next run finishes it before anything "
                        "else, so the board may be half renumbered and the numbers below may still change");
                    break;
                case JournalVerdict::Torn:
                    add(Severity::Warning, nullptr, inspection.name,
                        "an incomplete compaction journal (a run stopped while writing it, before any change): "
                        "the run discards it");
                    break;
                default:
                    add(Severity::Error, nullptr, inspection.name,
                        stopsWith(code::kPathAccessError) +
                            (leavesTheBoardHalfDone(inspection.verdict) ? ", keeping the lock: "
                                                                        : ", releasing the lock: ") +
                            inspection.why);
            }
        } catch (const RunError& error) {
            add(Severity::Error, nullptr, journalFileName(ctx_, JournalStage::SettingAside),
                "cannot be read (" + error.detail() + "): " + stopsWith(error));
        }
    }

    // Without a journal: what the run makes of a KWZVOTE.TMP and of staging files left behind.
    void checkLeftovers() {
        for (const auto& staging : strayStagingFiles(ctx_)) {
            add(Severity::Warning, nullptr, staging,
                "a staging file no journal accounts for (a journal was removed by hand): the next compaction "
                "keeps it aside as KWZnnnnn.OLD and never installs it as a question's file");
        }
        const auto temp = questionTempFileName(ctx_);
        const auto tempSize = fileSizeProbe(ctx_.files, temp);
        if (tempSize < 0) return;
        const auto tempRecords = tempSize / QuestionRecord::kSize;
        const auto questionRecords =
            std::max<std::int64_t>(fileSizeProbe(ctx_.files, questionFileName(ctx_)), 0) / QuestionRecord::kSize;
        std::string what = "a leftover copy of " + std::to_string(tempRecords) + " questions: the run deletes it";
        if (tempRecords > 0 && questionRecords == 0) {
            what = "a leftover copy of " + std::to_string(tempRecords) +
                   " questions beside a question file without any: the run installs it as KWZVOTE.QTN";
        } else if (tempRecords > questionRecords) {
            what = "a leftover copy of " + std::to_string(tempRecords) + " questions, more than KWZVOTE.QTN's " +
                   std::to_string(questionRecords) + ": the run keeps KWZVOTE.QTN and moves this aside to KWZVOTE.OLD";
        }
        add(Severity::Warning, nullptr, temp, what);
    }

    bool readQuestions() {
        const std::string name = questionFileName(ctx_);
        try {
            openQuestionStore(ctx_);
            std::int32_t newNumber = 0;
            for (std::int32_t n = 1; n <= ctx_.questionCount; ++n) {
                readQuestion(ctx_, n);
                QuestionFacts facts;
                facts.number = n;
                facts.newNumber = isDeletedQuestion(ctx_.question) ? 0 : ++newNumber;
                facts.totalAnswers = ctx_.question.totalAnswers();
                facts.enteredBy = ctx_.question.enteredBy();
                questions_.push_back(facts);
            }
            closeQuestionStore(ctx_);
        } catch (const RunError& error) {
            add(Severity::Error, nullptr, name, "cannot be read (" + error.detail() + "): " + stopsWith(error));
            return false;
        }
        result_.questionCount = ctx_.questionCount;
        result_.deletedQuestions = static_cast<std::int32_t>(std::count_if(
            questions_.begin(), questions_.end(), [](const QuestionFacts& q) { return q.newNumber == 0; }));
        if (ctx_.questionCount > kLastDistinctAnswersNumber) {
            add(Severity::Warning, nullptr, name,
                "holds " + std::to_string(ctx_.questionCount) +
                    " questions: the votes of numbers above 999 share answers files with lower numbers "
                    "(KWZVANSR.1234 is KWZVANSR.123)");
        }
        keptCount_ = result_.questionCount - result_.deletedQuestions;
        return true;
    }

    // Opened by every question's tally, so it matters only when one is left.
    void checkUserFile() {
        if (keptCount_ == 0) return;
        const std::string name = userFileName(ctx_);
        checkWritable(nullptr, name, OpenAccess::ReadWrite, "for reading and writing");
        try {
            userCount_ = countUsers(ctx_);
            ctx_.files.closeChannel(kUserFileChannel);
        } catch (const RunError& error) {
            ctx_.files.closeChannel(kUserFileChannel);
            add(Severity::Error, nullptr, name, "cannot be read (" + error.detail() + "): " + stopsWith(error));
        }
    }

    void checkQuestion(const QuestionFacts& question) {
        const std::string n = questionNumberText(question.number);
        checkAuthor(question);
        if (question.totalAnswers > kMostAnswers) {
            add(Severity::Error, &question, questionFileName(ctx_),
                "claims " + std::to_string(question.totalAnswers) + " answers, more than the " +
                    std::to_string(kMostAnswers) + " an answer number can hold: " + stopsWith(code::kOverflow));
        } else if (menuFound_ && question.totalAnswers > 0) {
            checkAnswerMenu(question, n);
        }
        checkVotes(question, n);
        if (menuFound_) {
            checkWritable(&question, resultsScreenName(ctx_, n), OpenAccess::Write, "for writing");
        }
    }

    // Read through the run's own code, so the check meets what the run meets.
    void checkAuthor(const QuestionFacts& question) {
        if (question.enteredBy < 1) {
            try {
                countUsers(ctx_);
                readAuthorName(ctx_, question.enteredBy);
            } catch (const RunError& error) {
                ctx_.files.closeChannel(kUserFileChannel);
                add(Severity::Error, &question, questionFileName(ctx_),
                    "enteredBy is " + std::to_string(question.enteredBy) + ", no user record: " + stopsWith(error));
            }
            return;
        }
        if (userCount_ && question.enteredBy > *userCount_) {
            add(Severity::Warning, &question, userFileName(ctx_),
                "entered by user " + std::to_string(question.enteredBy) + ", beyond the " +
                    std::to_string(*userCount_) + " users of the user file: the results display shows no name");
        }
    }

    void checkAnswerMenu(const QuestionFacts& question, const std::string& n) {
        const std::string name = answerMenuName(ctx_, n);
        std::int32_t linesRead = 0;
        try {
            ctx_.files.trap().lowerNotFoundFlag();
            openAnswerMenu(ctx_, n);
            const bool missing = ctx_.notFoundFlag();
            try {
                for (; linesRead < question.totalAnswers; ++linesRead) readAnswerText(ctx_);
            } catch (const RunError& error) {
                if (missing) {
                    add(Severity::Error, &question, name,
                        "missing, and the question has " + answersText(question.totalAnswers) + ": " +
                            stopsWith(error));
                } else if (error.code() == code::kInputPastEnd) {
                    add(Severity::Error, &question, name,
                        "holds " + linesText(linesRead) + " for the question's " + answersText(question.totalAnswers) +
                            ": " + stopsWith(error));
                } else {
                    throw;
                }
            }
        } catch (const RunError& error) {
            add(Severity::Error, &question, name, "cannot be read (" + error.detail() + "): " + stopsWith(error));
        }
        closeAnswerMenu(ctx_);
    }

    void checkVotes(const QuestionFacts& question, const std::string& n) {
        const std::string name = answersFileName(ctx_, n);
        try {
            const std::int64_t length = fileSizeProbe(ctx_.files, name);
            if (length < 0) return;  // created empty by the run: no votes yet
            if (length % 2 != 0) {
                add(Severity::Warning, &question, name,
                    "odd length (" + std::to_string(length) +
                        " bytes): the last byte belongs to no vote and is ignored");
            }
            scanVotes(question, name, length / 2);
        } catch (const RunError& error) {
            closeAnswersFile(ctx_);
            add(Severity::Error, &question, name, "cannot be read (" + error.detail() + "): " + stopsWith(error));
        }
    }

    void scanVotes(const QuestionFacts& question, const std::string& name, std::int64_t records) {
        ctx_.files.openRecord(name, kAnswersChannel, 2, Access::Read);
        std::int64_t outside = 0;
        std::set<std::int16_t> values;
        std::vector<std::uint8_t> block(kScanBlock);
        const std::uint64_t end = static_cast<std::uint64_t>(records) * 2;
        for (std::uint64_t offset = 0; offset < end;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - offset));
            const std::size_t got = ctx_.files.readBytes(kAnswersChannel, offset, {block.data(), want});
            if (got < 2) break;  // shortened meanwhile: the rest reads as empty slots
            for (std::size_t i = 0; i + 1 < got; i += 2) {
                const auto vote = static_cast<std::int16_t>(block[i] | (block[i + 1] << 8));
                if (vote != 0 && (vote < 0 || vote > question.totalAnswers)) {
                    ++outside;
                    if (values.size() < kShownValues) values.insert(vote);
                }
            }
            offset += got - got % 2;
        }
        closeAnswersFile(ctx_);
        if (outside == 0) return;
        std::string shown;
        for (auto value : values) shown += (shown.empty() ? "" : ", ") + std::to_string(value);
        const std::string range = question.totalAnswers > 0
                                      ? "outside the answers 1 to " + std::to_string(question.totalAnswers)
                                      : "though the question has no answers";
        add(Severity::Warning, &question, name,
            std::to_string(outside) + (outside == 1 ? " vote " : " votes ") + range + " (" +
                (values.size() == 1 ? "value " : "values ") + shown +
                (outside > static_cast<std::int64_t>(values.size()) ? ", ..." : "") +
                "): counted as voted, for no answer");
    }

    void checkQuestionFileLength() {
        const std::string name = questionFileName(ctx_);
        try {
            if (const auto warning = partRecordWarning(fileSizeProbe(ctx_.files, name))) {
                add(Severity::Warning, nullptr, name, *warning);
            }
        } catch (const RunError&) {
            // read just before: said there
        }
    }

    void checkWhatTheRunMayDo() {
        for (auto& finding : checkPermissions(ctx_, host_, plannedQuestions())) {
            result_.findings.push_back(std::move(finding));
        }
    }

    // A finding of the checks above that only says an open met a link gives
    // way to the link's own line, which says what to do.
    void checkLinkedDoorFiles() {
        auto links = checkLinks(ctx_, host_, plannedQuestions());
        auto& findings = result_.findings;
        findings.erase(std::remove_if(findings.begin(), findings.end(),
                                      [&](const BoardFinding& f) { return saysOnlyWhatALinkSays(f, links, host_); }),
                       findings.end());
        for (auto& link : links) findings.push_back(std::move(link));
    }

    std::vector<PlannedQuestion> plannedQuestions() const {
        std::vector<PlannedQuestion> planned;
        planned.reserve(questions_.size());
        for (const auto& question : questions_) planned.push_back({question.number, question.newNumber});
        return planned;
    }

    // Files whose number no question has now: the compaction leaves them
    // alone, and a question added later under that number would take them over.
    void checkStrayFiles() {
        struct Kind {
            std::string directory;
            std::string_view prefix;
            std::string_view suffix;
            bool inMenuDir;
        };
        const Kind kinds[] = {
            {ctx_.dataDir, "KWZVANSR.", "", false},
            {ctx_.menuDir, "KWZV", ".MNU", true},
            {ctx_.menuDir, "KWZR", ".MNU", true},
        };
        for (const auto& kind : kinds) {
            if (kind.inMenuDir && !menuFound_) continue;
            for (const auto& entry : listDirectory(kind.directory)) {
                const auto number = numberInName(toUpperAscii(entry), kind.prefix, kind.suffix);
                if (!number || *number <= result_.questionCount) continue;
                add(Severity::Warning, nullptr, kind.directory + toUpperAscii(entry),
                    "numbered " + std::to_string(*number) + ", above the " + std::to_string(result_.questionCount) +
                        " questions: no question uses it, and a question added later as number " +
                        std::to_string(*number) + " would take it over");
            }
        }
    }

    std::vector<std::string> listDirectory(const std::string& prefix) {
        std::vector<std::string> names;
        try {
            const ResolvedName resolved = ctx_.files.resolve(prefix + "KWZVOTE.QTN");
            const auto listing = ctx_.files.fileSystem().list(resolved.hostDir);
            if (!listing.ok()) return names;
            for (const auto& entry : listing.value) {
                if (entry.kind == EntryKind::File) names.push_back(entry.name);
            }
        } catch (const RunError&) {
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string answersText(std::int32_t count) {
        return std::to_string(count) + (count == 1 ? " answer" : " answers");
    }
    static std::string linesText(std::int32_t count) {
        return std::to_string(count) + (count == 1 ? " line" : " lines");
    }

    RunContext& ctx_;
    FileSystem& host_;
    BoardCheck result_;
    bool menuFound_ = false;
    std::vector<QuestionFacts> questions_;
    std::int32_t keptCount_ = 0;
    std::optional<std::int64_t> userCount_;
};

std::string plural(std::size_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

bool BoardCheck::hasErrors() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const BoardFinding& f) { return f.severity == BoardFinding::Severity::Error; });
}

BoardCheck checkBoard(RunContext& ctx, FileSystem& hostFiles) { return Checker(ctx, hostFiles).run(); }

int printBoardCheck(const BoardCheck& check, std::ostream& out, bool quiet) {
    std::ostringstream discarded;
    std::ostream& about = quiet ? discarded : out;
    about << "Checking the board as tonight's run would find it; nothing is changed.\n"
          << "Question numbers are those the door shows now, before the compaction; where the\n"
          << "compaction will give a question another number, that number follows it.\n";
    if (check.questionCount > 0) {
        about << "The question file holds " << plural(static_cast<std::size_t>(check.questionCount), "question");
        if (check.deletedQuestions > 0) {
            about << ", " << check.deletedQuestions << " of them marked deleted (the run removes "
                  << (check.deletedQuestions == 1 ? "it" : "them") << ")";
        }
        about << ".\n";
    }
    std::size_t errors = 0;
    for (const auto& finding : check.findings) {
        const bool error = finding.severity == BoardFinding::Severity::Error;
        if (error) ++errors;
        out << (error ? "error: " : "warning: ");
        if (finding.question > 0) {
            out << "question " << finding.question;
            if (finding.numberAfterCompaction != finding.question) {
                out << " (" << finding.numberAfterCompaction << " after the compaction)";
            }
            out << ", ";
        }
        if (!finding.hostPath.empty()) {
            out << escapeHostText(finding.hostPath) << ": ";
        } else if (!finding.dosName.empty()) {
            out << escapeForLog(finding.dosName) << ": ";
        }
        out << escapeHostText(finding.text) << '\n';
    }
    const std::size_t warnings = check.findings.size() - errors;
    if (check.findings.empty()) {
        about << "No problems found: tonight's run would complete.\n";
    } else {
        about << plural(errors, "error") << ", " << plural(warnings, "warning") << ": tonight's run would "
              << (errors == 0 ? "complete" : "not complete") << ".\n";
    }
    return errors == 0 ? 0 : 1;
}

}  // namespace kwz
