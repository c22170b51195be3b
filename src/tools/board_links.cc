#include "tools/board_links.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include "format/error_codes.h"
#include "format/run_error.h"
#include "night/node_lock.h"
#include "questions/board_file_names.h"
#include "questions/compaction_journal_file.h"
#include "questions/question_files.h"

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
    void checkLink(const DoorFile& file, const std::string& hostPath, const FileFacts& facts);
    void checkDirectory(const DoorFile& file, const std::string& hostPath);
    void checkMount(const DoorFile& file, const std::string& hostPath);
    bool deletedFirst(const DoorFile& file) const;
    bool runOpens(const DoorFile& file) const;
    std::optional<std::string> existingHostPath(const std::string& dosName) const;
    void add(Severity severity, const DoorFile& file, const std::string& hostPath, std::string text);

    RunContext& ctx_;
    FileSystem& host_;
    const std::vector<PlannedQuestion>& questions_;
    std::vector<BoardFinding> findings_;
    std::set<std::string> newFiles_;  // the files the tally makes anew (vote counts)
};

std::vector<BoardFinding> LinkCheck::run() {
    for (const auto& question : questions_) {
        if (question.newNumber == 0) continue;
        for (const auto& row : kQuestionFiles) {
            if (!row.renumbered) newFiles_.insert(runNameOf(ctx_, row.kind, question.newNumber));
        }
    }
    for (const auto& file : doorFiles()) checkFile(file);
    return std::move(findings_);
}

std::vector<DoorFile> LinkCheck::doorFiles() const {
    std::vector<DoorFile> files = {
        {questionFileName(ctx_), true, true, nullptr},
        {questionTempFileName(ctx_), true, true, nullptr},
        {journalFileName(ctx_, JournalStage::SettingAside), true, true, nullptr},
        {journalFileName(ctx_, JournalStage::Placing), true, true, nullptr},
        {oldQuestionFileName(ctx_), true, true, nullptr},
        {lockFileName(ctx_), true, true, nullptr},
    };
    bool anyKept = false;
    for (const auto& question : questions_) {
        const std::string n = questionNumberText(question.number);
        const bool kept = question.newNumber != 0;
        anyKept = anyKept || kept;
        for (const auto& row : kQuestionFiles) {
            // A removed question's files are only deleted; a kept one's are
            // opened under the new number. A file the compaction does not
            // renumber is deleted at the start and made anew.
            const bool opened = kept && row.renumbered;
            files.push_back({runNameOf(ctx_, row.kind, n), opened, opened && row.tally != TallyUse::Reads, &question});
        }
    }
    if (anyKept) files.push_back({userFileName(ctx_), true, true, nullptr});
    return files;
}

void LinkCheck::checkFile(const DoorFile& file) {
    const auto hostPath = existingHostPath(file.dosName);
    if (!hostPath) return;
    const auto facts = host_.inspect(*hostPath);
    if (!facts.ok()) return;  // a host that cannot tell
    if (facts.value.symbolicLink) {
        checkLink(file, *hostPath, facts.value);
    } else if (facts.value.kind == EntryKind::Directory) {
        checkDirectory(file, *hostPath);  // its two names are its own "." and its entry
    } else {
        if (facts.value.kind == EntryKind::File) checkMount(file, *hostPath);
        if (facts.value.links > 1) checkLink(file, *hostPath, facts.value);
    }
}

void LinkCheck::checkLink(const DoorFile& file, const std::string& hostPath, const FileFacts& facts) {
    const std::string what =
        facts.symbolicLink ? "is a symbolic link, and the run never opens a door file through one"
                           : "has " + std::to_string(facts.links) +
                                 " names (hard links), and the run never writes a door file that has another name";
    const std::string remedy = facts.symbolicLink
                                   ? "replace the link by the file itself (a copy of the file it names)"
                                   : "replace the link by the file itself (a copy of its own under this name)";
    const bool stops = facts.symbolicLink ? file.opened : file.written;
    if (stops) {
        add(Severity::Error, file, hostPath, what + ": " + stopsAtTheLink() + "; " + remedy);
    } else {
        add(Severity::Warning, file, hostPath,
            what + ": the run only renames or deletes this name, but a door file must stand alone; " + remedy);
    }
}

// A question's old vote counts are deleted before the new ones are made.
bool LinkCheck::deletedFirst(const DoorFile& file) const {
    return std::ranges::any_of(kQuestionFiles, [&](const QuestionFileRow& row) {
        return !row.renumbered && file.dosName == runNameOf(ctx_, row.kind, file.question->number);
    });
}

// The run looks at every question's own files before the compaction moves
// or deletes them, and opens what it reads and writes.
bool LinkCheck::runOpens(const DoorFile& file) const {
    return file.opened || (file.question && !deletedFirst(file)) || newFiles_.contains(file.dosName);
}

void LinkCheck::checkDirectory(const DoorFile& file, const std::string& hostPath) {
    const std::string what = "is a directory, not a file";
    const std::string remedy = "move the directory away";
    if (runOpens(file)) {
        add(Severity::Error, file, hostPath, what + ": " + runWouldStopWith(code::kPathAccessError) + "; " + remedy);
    } else {
        add(Severity::Warning, file, hostPath,
            what + ": the run leaves it, but a door file's name must hold a file; " + remedy);
    }
}

// Asked of the host's own open, the one that refuses such a file to the run.
void LinkCheck::checkMount(const DoorFile& file, const std::string& hostPath) {
    const auto handle = host_.open(hostPath, OpenAccess::Read, false);
    if (handle.ok()) {
        (void)host_.close(handle.value);  // opened for reading only: its close loses nothing
        return;
    }
    if (handle.error != EXDEV) return;  // any other refusal is the other checks' to tell
    const std::string what =
        "lies on another device than its directory (something is mounted over the name), and the run never opens a "
        "door file there";
    const std::string remedy = "unmount it (umount " + hostPath + ") and put the door's own file there";
    if (runOpens(file)) {
        add(Severity::Error, file, hostPath, what + ": " + stopsAtTheLink() + "; " + remedy);
    } else {
        add(Severity::Warning, file, hostPath, what + ": the run cannot delete it and leaves it; " + remedy);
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
