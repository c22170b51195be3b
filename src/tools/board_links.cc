/*
 * Goes through the door files the run touches and reports those whose name is a symbolic link or
 * one of several hard links. checkLinks makes a LinkCheck for one call: run takes the list from
 * doorFiles, checkFile inspects each name on the host and add gathers the findings. The opened and
 * written flags set in doorFiles decide between error and warning, so a change in how the run uses
 * a file has to be matched there.
 */
#include "tools/board_links.h"

#include <optional>
#include <string>

#include "format/error_codes.h"
#include "format/run_error.h"
#include "night/node_lock.h"
#include "questions/compaction_journal_file.h"
#include "questions/question_store.h"

namespace kwz {

namespace {

using Severity = BoardFinding::Severity;

// What the run does with a door file.
struct DoorFile {
    std::string dosName;
    bool opened;  // read or written through its name: a link there stops the run
    // A file with several hard links is an error only when this is set.
    bool written;
    const PlannedQuestion* question;  // null: not one question's file
};

std::string stopsAtTheLink() { return runWouldStopWith(code::kPathAccessError) + " before anything is written to it"; }

class LinkCheck {
public:
    LinkCheck(RunContext& ctx, FileSystem& host, const std::vector<PlannedQuestion>& questions)
        : ctx_(ctx), host_(host), questions_(questions) {}

    std::vector<BoardFinding> run();

private:
    std::vector<DoorFile> doorFiles() const;
    void checkFile(const DoorFile& file);
    std::optional<std::string> existingHostPath(const std::string& dosName) const;
    void add(Severity severity, const DoorFile& file, const std::string& hostPath, std::string text);

    RunContext& ctx_;
    FileSystem& host_;
    // Not a copy: the caller's vector has to outlive the check, and DoorFile::question points at
    // its elements.
    const std::vector<PlannedQuestion>& questions_;
    std::vector<BoardFinding> findings_;
};

std::vector<BoardFinding> LinkCheck::run() {
    for (const auto& file : doorFiles()) checkFile(file);
    // The member is moved out, so a LinkCheck serves for one run.
    return std::move(findings_);
}

std::vector<DoorFile> LinkCheck::doorFiles() const {
    // Listed whether they exist or not; checkFile drops the missing ones.
    std::vector<DoorFile> files = {
        {questionFileName(ctx_), true, true, nullptr},
        {questionTempFileName(ctx_), true, true, nullptr},
        {journalFileName(ctx_, JournalStage::SettingAside), true, true, nullptr},
        {journalFileName(ctx_, JournalStage::Placing), true, true, nullptr},
        {oldQuestionFileName(ctx_), true, true, nullptr},
        {lockFileName(ctx_), true, true, nullptr},
    };
    // Without a kept question the user file is left out of the list.
    bool anyKept = false;
    for (const auto& question : questions_) {
        // The number from before the compaction: a question going from 5 to 4 still has its files
        // under 5 when the check looks.
        const std::string n = questionNumberText(question.number);
        const bool kept = question.newNumber != 0;
        anyKept = anyKept || kept;
        // A removed question's files are only deleted; a kept one's are
        // read and its display and answers file written, under the new number.
        files.push_back({answerMenuName(ctx_, n), kept, false, &question});
        files.push_back({resultsScreenName(ctx_, n), kept, kept, &question});
        files.push_back({answersFileName(ctx_, n), kept, kept, &question});
        // Old vote counts are deleted before the new ones are made.
        files.push_back({voteCountFileName(ctx_, n), false, false, &question});
    }
    if (anyKept) files.push_back({userFileName(ctx_), true, true, nullptr});
    return files;
}

void LinkCheck::checkFile(const DoorFile& file) {
    const auto hostPath = existingHostPath(file.dosName);
    if (!hostPath) return;
    const auto facts = host_.inspect(*hostPath);
    if (!facts.ok()) return;  // a host that cannot tell
    // A symbolic link is reported as one whatever its link count, so a name gets one finding at
    // most.
    const bool severalNames = !facts.value.symbolicLink && facts.value.links > 1;
    if (!facts.value.symbolicLink && !severalNames) return;
    const std::string what =
        facts.value.symbolicLink
            ? "is a symbolic link, and the run never opens a door file through one"
            : "has " + std::to_string(facts.value.links) +
                  " names (hard links), and the run never writes a door file that has another name";
    const std::string remedy = facts.value.symbolicLink
                                   ? "replace the link by the file itself (a copy of the file it names)"
                                   : "replace the link by the file itself (a copy of its own under this name)";
    // A kept question's answer menu is opened but not written: a symbolic link there is an error,
    // a second hard link a warning. A vote-count file is neither, so both cases are warnings.
    const bool stops = facts.value.symbolicLink ? file.opened : file.written;
    if (stops) {
        add(Severity::Error, file, *hostPath, what + ": " + stopsAtTheLink() + "; " + remedy);
    } else {
        add(Severity::Warning, file, *hostPath,
            what + ": the run only renames or deletes this name, but a door file must stand alone; " + remedy);
    }
}

// Where the name stands on the host, when anything stands there.
std::optional<std::string> LinkCheck::existingHostPath(const std::string& dosName) const {
    try {
        const ResolvedName resolved = ctx_.files.resolve(dosName);
        // Any kind but Missing is handed on for inspection, not EntryKind::File alone.
        if (resolved.kind != EntryKind::Missing) return resolved.hostPath;
    } catch (const RunError&) {
        // its directory is missing: the board check has said so
    }
    return std::nullopt;
}

void LinkCheck::add(Severity severity, const DoorFile& file, const std::string& hostPath, std::string text) {
    findings_.push_back(findingAt(severity, file.question, file.dosName, hostPath, std::move(text)));
}

}  // namespace

std::vector<BoardFinding> checkLinks(RunContext& ctx, FileSystem& host, const std::vector<PlannedQuestion>& questions) {
    return LinkCheck(ctx, host, questions).run();
}

}  // namespace kwz
