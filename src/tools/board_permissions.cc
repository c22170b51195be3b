#include "tools/board_permissions.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "files/dos_pattern.h"
#include "files/host_error_map.h"
#include "format/error_codes.h"
#include "format/run_error.h"
#include "format/upper_case.h"
#include "questions/board_file_names.h"
#include "questions/compaction.h"
#include "questions/question_files.h"
#include "questions/question_record.h"
#include "questions/store_channels.h"

namespace kwz {

namespace {

using Severity = BoardFinding::Severity;

// Beyond this many files of another owner, one line says how many more.
constexpr std::size_t kOwnerFindingsShown = 10;

constexpr const char* kRunAsTheBoardsUser =
    "run kwzmaint as the board's user (the owner of KWZVOTE.QTN), or let this user write there";

// Decides which checks a file gets in checkFile: Written is checked for its owner only, Deleted
// only for the right to remove it, Moved for both.
enum class Change { Written, Moved, Deleted };

// A door file tonight's run writes, renames or deletes.
struct FileChange {
    std::string dosName;
    Change change;
    const PlannedQuestion* question;  // null: not one question's file
    // Tells checkFile which of the two locked flags covers the file.
    bool inDisplayDirectory;
};

FileChange fileChange(const RunContext& ctx, QuestionFileKind kind, const std::string& n, Change change,
                      const PlannedQuestion& question) {
    return {runNameOf(ctx, kind, n), change, &question, rowOf(kind).directory == FileDirectory::Display};
}

std::string idsText(const EntryPermissions& p) {
    return "user " + std::to_string(p.owner) + ", group " + std::to_string(p.group);
}

// Who is asked about: --check tells what the user it runs as may not do;
// the run itself stops at the first thing it could not do, before it
// changes anything, and only warns of the rest.
enum class AskedFor { Check, Run };

class PermissionCheck {
public:
    PermissionCheck(RunContext& ctx, FileSystem& host, const std::vector<PlannedQuestion>& questions,
                    AskedFor askedFor = AskedFor::Check)
        : ctx_(ctx), host_(host), questions_(questions), askedFor_(askedFor) {}

    std::vector<BoardFinding> run();

private:
    std::string theUser() const;
    // What the run would be refused: a finding of --check, or the end of the run.
    void refused(const PlannedQuestion* question, const std::string& dosName, const std::string& hostPath,
                 const std::string& cannot, int code);
    std::optional<ResolvedName> existing(const std::string& dosName) const;
    std::optional<EntryPermissions> permissionsOf(const std::string& hostPath) const;
    void planChanges();
    std::vector<std::string> oldVoteCounts() const;
    // neededTonight is asked only of a directory the user may not change.
    void checkDirectory(const std::string& prefix, const std::function<bool()>& neededTonight, const std::string& what);
    bool displayDirectoryChanges() const;
    void checkFile(const FileChange& change);
    void checkMoveOrRemove(const FileChange& change);
    void add(Severity severity, const PlannedQuestion* question, const std::string& dosName, std::string text);

    RunContext& ctx_;
    FileSystem& host_;
    const std::vector<PlannedQuestion>& questions_;
    AskedFor askedFor_;
    std::optional<EntryPermissions> reference_;  // the question file's
    std::vector<FileChange> changes_;
    std::vector<BoardFinding> findings_;
    bool compacts_ = false;
    // Set by checkDirectory on a refusal, so that the files inside do not repeat it one by one.
    bool dataDirectoryLocked_ = false;
    bool displayDirectoryLocked_ = false;
    // Goes on counting past the findings shown, for the closing line in run.
    std::size_t ownersDiffering_ = 0;
};

std::vector<BoardFinding> PermissionCheck::run() {
    const auto questionFile = existing(questionFileName(ctx_));
    if (questionFile) {
        reference_ = permissionsOf(questionFile->hostPath);
        if (!reference_) return findings_;  // the host cannot tell (or not this path)
    }
    planChanges();
    checkDirectory(
        ctx_.dataDir, [] { return true; }, "the data directory");
    checkDirectory(
        ctx_.menuDir, [this] { return displayDirectoryChanges(); }, "the display directory");
    for (const auto& change : changes_) {
        // The run itself asks only what could stop it: a move or a removal.
        if (askedFor_ == AskedFor::Run && change.change == Change::Written) continue;
        checkFile(change);
    }
    if (ownersDiffering_ > kOwnerFindingsShown) {
        add(Severity::Warning, nullptr, questionFileName(ctx_),
            std::to_string(ownersDiffering_ - kOwnerFindingsShown) +
                " more files the run changes belong to another user or group than this file");
    }
    if (reference_ && !reference_->ownedByUser) {
        add(Severity::Warning, nullptr, questionFileName(ctx_),
            "belongs to " + idsText(*reference_) + ", not to " + theUser() +
                ": the files the run writes anew (KWZVOTE.QTN after a compaction, KWZRn.RND, new displays) are "
                "given the owner and group of their directory where the host lets it, else they belong to " +
                theUser() + "; run kwzmaint as the board's user");
    }
    return std::move(findings_);
}

std::string PermissionCheck::theUser() const {
    return askedFor_ == AskedFor::Check ? "the user this check runs as" : "the user kwzmaint runs as";
}

void PermissionCheck::refused(const PlannedQuestion* question, const std::string& dosName, const std::string& hostPath,
                              const std::string& cannot, int code) {
    if (askedFor_ == AskedFor::Check) {
        findings_.push_back(findingAt(Severity::Error, question, dosName, hostPath,
                                      cannot + ": " + runWouldStopWith(code) + "; " + kRunAsTheBoardsUser));
        return;
    }
    throw RunError(
        code, "check", dosName, hostPath,
        cannot + ", which tonight's run must do: it stops before it changes anything; " + kRunAsTheBoardsUser);
}

// Gives a result only for an entry of kind File; a missing name, another kind of entry and a
// directory that does not resolve all give nullopt, which the callers take as nothing to check.
std::optional<ResolvedName> PermissionCheck::existing(const std::string& dosName) const {
    try {
        ResolvedName resolved = ctx_.files.resolve(dosName);
        if (resolved.kind == EntryKind::File) return resolved;
    } catch (const RunError&) {
        // the directory checks of the board check have said so
    }
    return std::nullopt;
}

std::optional<EntryPermissions> PermissionCheck::permissionsOf(const std::string& hostPath) const {
    const auto got = host_.permissions(hostPath);
    if (!got.ok()) return std::nullopt;
    return got.value;
}

void PermissionCheck::planChanges() {
    for (const auto& question : questions_) {
        const std::string n = questionNumberText(question.number);
        const bool removed = question.newNumber == 0;
        const bool moves = !removed && question.newNumber != question.number;
        for (const auto kind : kRenumberedKinds) {
            if (removed || moves)
                changes_.push_back(fileChange(ctx_, kind, n, removed ? Change::Deleted : Change::Moved, question));
        }
        if (removed) compacts_ = true;
        // The vote counts are deleted first (below) and made anew in the data directory.
        for (const auto kind : kRenumberedKinds) {
            if (!removed && rowOf(kind).tally == TallyUse::Rewrites) {
                changes_.push_back(fileChange(ctx_, kind, n, Change::Written, question));
            }
        }
    }
    if (compacts_) changes_.push_back({questionFileName(ctx_), Change::Moved, nullptr, false});
    // An old vote-count file the run may not delete is left with a warning: only --check tells of it ahead.
    if (askedFor_ == AskedFor::Check) {
        for (const auto& name : oldVoteCounts()) changes_.push_back({name, Change::Deleted, nullptr, false});
    }
}

// Whether tonight's run creates, renames or deletes a file in the display
// directory: a display written for the first time is a creation there.
bool PermissionCheck::displayDirectoryChanges() const {
    for (const auto& change : changes_) {
        if (!change.inDisplayDirectory) continue;
        const bool exists = existing(change.dosName).has_value();
        if (exists != (change.change == Change::Written)) return true;
    }
    return false;
}

std::vector<std::string> PermissionCheck::oldVoteCounts() const {
    std::vector<std::string> names;
    try {
        const ResolvedName directory = ctx_.files.resolve(questionFileName(ctx_));
        const auto listing = host_.list(directory.hostDir);
        if (!listing.ok()) return names;
        for (const auto& entry : listing.value) {
            if (entry.kind == EntryKind::File &&
                matchesDosPattern(wildcardOf(QuestionFileKind::VoteCounts), toUpperAscii(entry.name))) {
                names.push_back(ctx_.dataDir + entry.name);
            }
        }
    } catch (const RunError&) {
    }
    return names;
}

void PermissionCheck::checkDirectory(const std::string& prefix, const std::function<bool()>& neededTonight,
                                     const std::string& what) {
    std::string hostDir;
    try {
        hostDir = ctx_.files.resolve(prefix + "KWZVOTE.QTN").hostDir;
    } catch (const RunError&) {
        return;  // missing: said by the board check
    }
    const auto permissions = permissionsOf(hostDir);
    if (!permissions || permissions->write) return;
    const bool dataDirectory = prefix == ctx_.dataDir;
    if (dataDirectory) dataDirectoryLocked_ = true;
    if (!dataDirectory) displayDirectoryLocked_ = true;
    const std::string cannot = theUser() + " cannot create, rename or delete files in " + what;
    if (neededTonight()) {
        refused(nullptr, prefix, hostDir, cannot, codeForHostError(EACCES, HostStep::OpenRecord));
        return;
    }
    if (askedFor_ == AskedFor::Run) return;  // --check tells of it
    findings_.push_back(findingAt(Severity::Warning, nullptr, prefix, hostDir,
                                  cannot +
                                      ": tonight's run changes nothing there, but a question added or deleted later "
                                      "would stop it; " +
                                      kRunAsTheBoardsUser));
}

void PermissionCheck::checkFile(const FileChange& change) {
    const auto file = existing(change.dosName);
    if (!file) return;
    const auto permissions = permissionsOf(file->hostPath);
    if (!permissions) return;
    const bool directoryRefused = change.inDisplayDirectory ? displayDirectoryLocked_ : dataDirectoryLocked_;
    if (change.change != Change::Written && !permissions->moveOrRemove && !directoryRefused) {
        checkMoveOrRemove(change);
    }
    if (askedFor_ == AskedFor::Check && change.change != Change::Deleted && reference_ &&
        change.dosName != questionFileName(ctx_) &&
        (permissions->owner != reference_->owner || permissions->group != reference_->group)) {
        if (++ownersDiffering_ <= kOwnerFindingsShown) {
            add(Severity::Warning, change.question, change.dosName,
                "belongs to " + idsText(*permissions) + ", KWZVOTE.QTN to " + idsText(*reference_) +
                    ": the run changes it, and the door on the other nodes may not be able to; chown it to "
                    "the board's user and group");
        }
    }
}

// The directory allows changes, yet not of this file: on a POSIX host a
// sticky directory and a file of another user, on Windows the file's
// read-only attribute or its access list.
void PermissionCheck::checkMoveOrRemove(const FileChange& change) {
    const bool oldVoteCount = change.question == nullptr && change.change == Change::Deleted;
    const char* why = host_.pathStyle() == PathStyle::Windows
                          ? "(the file is read-only, or its access list does not let this user delete it)"
                          : "(its directory is sticky and the file another user's)";
    const std::string cannot = std::string("cannot be ") + (change.change == Change::Moved ? "renamed" : "deleted") +
                               " by " + theUser() + " " + why;
    if (oldVoteCount) {
        if (askedFor_ == AskedFor::Run) return;  // the deletion itself warns of it
        add(Severity::Warning, nullptr, change.dosName,
            cannot + ": the run leaves it in place with a warning and its counts go stale; " + kRunAsTheBoardsUser);
        return;
    }
    const HostStep step = change.change == Change::Moved ? HostStep::Rename : HostStep::Delete;
    const auto file = existing(change.dosName);
    refused(change.question, change.dosName, file ? file->hostPath : std::string(), cannot,
            codeForHostError(EACCES, step));
}

void PermissionCheck::add(Severity severity, const PlannedQuestion* question, const std::string& dosName,
                          std::string text) {
    findings_.push_back(findingAbout(ctx_, severity, question, dosName, std::move(text)));
}

}  // namespace

std::vector<BoardFinding> checkPermissions(RunContext& ctx, FileSystem& host,
                                           const std::vector<PlannedQuestion>& questions) {
    // A new object for each call, so the flags, the count and the planned changes start clear.
    return PermissionCheck(ctx, host, questions).run();
}

namespace {

// The questions as the compaction will number them, read without making
// or changing anything: none when there is no question file.
std::vector<PlannedQuestion> plannedFromTheQuestionFile(RunContext& ctx) {
    std::vector<PlannedQuestion> planned;
    if (!ctx.files.openRecordIfPresent(questionFileName(ctx), kQuestionChannel, QuestionRecord::kSize)) {
        return planned;
    }
    const std::int64_t records = ctx.files.fileLength(kQuestionChannel) / QuestionRecord::kSize;
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(records, INT32_MAX));
    // In one read: a call per record would cost the run more than the look is worth.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * QuestionRecord::kSize);
    bytes.resize(ctx.files.readBytes(kQuestionChannel, 0, bytes) / QuestionRecord::kSize * QuestionRecord::kSize);
    ctx.files.closeChannel(kQuestionChannel);
    QuestionRecord record;
    std::int32_t newNumber = 0;
    for (std::size_t at = 0; at < bytes.size(); at += QuestionRecord::kSize) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), QuestionRecord::kSize, record.bytes.begin());
        const auto n = static_cast<std::int32_t>(at / QuestionRecord::kSize) + 1;
        planned.push_back({n, isDeletedQuestion(record) ? 0 : ++newNumber});
    }
    return planned;
}

}  // namespace

void refuseWhatTheRunMayNotDo(RunContext& ctx) {
    if (compactionPending(ctx)) return;
    const std::vector<PlannedQuestion> planned = plannedFromTheQuestionFile(ctx);
    for (const auto& finding : PermissionCheck(ctx, ctx.files.fileSystem(), planned, AskedFor::Run).run()) {
        ctx.observer.onWarning("not-the-boards-user", finding.dosName + " " + finding.text);
    }
}

}  // namespace kwz
