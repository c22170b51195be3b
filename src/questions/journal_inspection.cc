/*
 * Judges whether a journal found on disk may be carried out on this board, and returns a verdict
 * with the plan to finish or the reason for refusing. inspectJournal looks for a journal and
 * decodes it; inspectPlan then tests the plan, and the first test that fails settles the verdict.
 * The order matters: directories are translated before names are checked, and the question file
 * must fit before its deletion marks are used to check the steps. Records added since are tried
 * last, on a copy of the plan.
 */
#include "questions/journal_inspection.h"

#include <algorithm>

#include "files/dos_name.h"
#include "questions/compaction_journal.h"
#include "questions/crc32.h"
#include "questions/journal_directories.h"
#include "questions/journal_replan.h"
#include "questions/question_files.h"
#include "questions/question_reader.h"
#include "questions/question_store.h"
#include "questions/staging_files.h"

namespace kwz {

namespace {

// Begins with a space because it is appended straight after a finished sentence.
constexpr const char* kWhatToDo =
    " Nothing was changed. Put back the board (or the question file) the journal was planned from, or remove "
    "the journal once the files are sorted by hand (files it set aside wait under KWZnnnnn.STG names).";

// For verdicts that carry no plan: pending, added and madeUnder keep their defaults.
JournalInspection found(JournalVerdict verdict, std::string name, std::string why) {
    JournalInspection out;
    out.verdict = verdict;
    out.name = std::move(name);
    out.why = std::move(why);
    return out;
}

std::string fullFormOf(RunContext& ctx, const std::string& name) { return ctx.files.resolve(name).fullForm; }

// The names the compaction keeps its own files under, in the data directory.
std::optional<JournalInspection> takenByDirectory(RunContext& ctx) {
    for (const auto& name :
         {journalFileName(ctx, JournalStage::SettingAside), journalFileName(ctx, JournalStage::Placing),
          journalCopyFileName(ctx), questionTempFileName(ctx), oldQuestionFileName(ctx)}) {
        const auto resolved = ctx.files.resolve(name);
        // Asked before a journal is read, since a directory under one of these names would get in
        // the way of the compaction's own renames and writes. An ordinary file there is no
        // obstacle.
        if (resolved.kind == EntryKind::Directory || resolved.kind == EntryKind::Other) {
            return found(JournalVerdict::TakenByDirectory, name,
                         resolved.fullForm +
                             (resolved.kind == EntryKind::Directory ? " is a directory" : " is no ordinary file") +
                             ", where the compaction keeps a file of its own: remove or rename it (" +
                             resolved.hostPath + ") and run again. Nothing was changed.");
        }
    }
    return std::nullopt;
}

// "KWZVANSR.12" is prefix KWZVANSR. and a question number of at most three digits.
bool isNumberedName(std::string_view leaf, std::string_view prefix, std::string_view suffix, std::size_t digits) {
    // At least one character must be left between prefix and suffix, otherwise number.front()
    // below would read an empty view.
    if (leaf.size() <= prefix.size() + suffix.size() || !leaf.starts_with(prefix) || !leaf.ends_with(suffix))
        return false;
    auto number = leaf.substr(prefix.size(), leaf.size() - prefix.size() - suffix.size());
    // A leading zero is refused, so each number has one spelling: with three digits allowed, 12
    // and 999 pass, while 0, 012 and 1000 do not.
    return number.size() <= digits && number.front() != '0' &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Which of the run's directories each of the journal's directories is,
// looked up once per directory, not per file.
struct DirectoryRoles {
    // Both run parallel to the plan's directories and are indexed by FileRef::directory. Both are
    // true for a directory that serves the run as data and display directory at once.
    std::vector<bool> data, menus;
};

DirectoryRoles rolesOf(RunContext& ctx, const CompactionPlan& plan) {
    DirectoryRoles roles;
    for (const auto& directory : plan.directories) {
        roles.data.push_back(sameDirectory(ctx, directory, ctx.dataDir));
        roles.menus.push_back(sameDirectory(ctx, directory, ctx.menuDir));
    }
    return roles;
}

// Directory and name must fit the same kind: a name formed like a data file does not pass for that
// kind in a directory that is only the display directory.
bool isOwnFile(const DirectoryRoles& roles, const FileRef& file) {
    return std::ranges::any_of(kRenumberedKinds, [&](QuestionFileKind kind) {
        const auto& row = rowOf(kind);
        const auto& inDirectory = row.directory == FileDirectory::Data ? roles.data : roles.menus;
        return inDirectory.at(file.directory) && isNumberedName(file.leaf, row.prefix, row.suffix, row.numberDigits);
    });
}

// Returns the first directory or path that is not the compaction's own, or nothing when all are.
// Directories come first, so one that no file refers to is refused as well.
std::optional<std::string> foreignName(RunContext& ctx, const CompactionPlan& plan) {
    const DirectoryRoles roles = rolesOf(ctx, plan);
    for (std::size_t i = 0; i < plan.directories.size(); ++i) {
        if (!roles.data[i] && !roles.menus[i]) return plan.directories[i];
    }
    auto check = [&](const FileRef& f) { return isOwnFile(roles, f) ? std::nullopt : std::optional(plan.pathOf(f)); };
    for (const auto& f : plan.discards) {
        if (auto bad = check(f)) return bad;
    }
    for (const auto& m : plan.moves) {
        if (auto bad = check(m.from)) return bad;
        if (auto bad = check(m.to)) return bad;
    }
    return std::nullopt;
}

enum class QuestionFileFit { PlannedFrom, Installed, Other };

// count is the whole file's present number of records, including those added since the plan;
// deleted stops at plannedCount().
struct QuestionFileLook {
    QuestionFileFit fit = QuestionFileFit::Other;
    std::int32_t count = 0;
    std::vector<bool> deleted;  // the deletion marks of the records planned from
};

// KWZVOTE.QTN still holds the records planned from (the door may have added
// more after them), or already the copy; else it is another file.
QuestionFileLook lookAtQuestionFile(RunContext& ctx, const CompactionPlan& plan) {
    openQuestionStore(ctx);
    QuestionFileLook look;
    look.count = ctx.questionCount;
    std::uint32_t planned = 0, copy = 0;
    // One pass feeds both digests. With oldCount 10, newCount 8 and 12 records in the file,
    // records 1 to 10 go into planned and 1 to 8 into copy, while 11 and 12 go into neither and so
    // cannot spoil a match.
    forEachQuestion(ctx, std::min(look.count, plan.oldCount), [&](std::int32_t n, const QuestionRecord& record) {
        const std::string_view bytes(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
        planned = crc32(bytes, planned);
        if (n <= plan.newCount) copy = crc32(bytes, copy);
        if (n <= plan.plannedCount()) look.deleted.push_back(isDeletedQuestion(record));
    });
    closeQuestionStore(ctx);
    // The count is tested too, because a shorter file would have been digested over fewer records
    // than the plan covers. When both digests fit, PlannedFrom wins, and the copy still counts as
    // not installed.
    if (look.count >= plan.oldCount && planned == plan.plannedDigest) {
        look.fit = QuestionFileFit::PlannedFrom;
    } else if (look.count >= plan.newCount && copy == plan.copyDigest) {
        look.fit = QuestionFileFit::Installed;
    }
    return look;
}

// The deletion marks the journal's steps must follow from: the records', or
// once the copy is installed the journal's own (none in the first format).
std::optional<std::vector<bool>> marksToReplanFrom(const CompactionPlan& plan, QuestionFileLook& look) {
    // Moves the marks out of look, so look.deleted must not be read afterwards; fit and count stay
    // usable.
    if (look.fit == QuestionFileFit::PlannedFrom) return std::move(look.deleted);
    if (!plan.removed) return std::nullopt;
    std::vector<bool> deleted(static_cast<std::size_t>(plan.plannedCount()), false);
    // Question numbers start at 1 and the vector at 0: removed question 3 sets deleted[2].
    for (auto n : *plan.removed) deleted[static_cast<std::size_t>(n - 1)] = true;
    return deleted;
}

std::string namesOf(const std::vector<std::string>& files) {
    std::string out;
    for (const auto& f : files) out += (out.empty() ? "" : ", ") + f;
    return out;
}

// A plan made from no question gets its own wording, as there are no deletion marks to compare it
// with.
JournalInspection stepsDiffer(RunContext& ctx, const std::string& name, const CompactionPlan& plan,
                              const QuestionFileLook& look) {
    const auto what = plan.plannedCount() == 0
                          ? " was planned from no question, yet KWZVOTE.QTN holds " + std::to_string(look.count)
                          : " deletes or moves other files than the deletion marks of the " +
                                std::to_string(plan.plannedCount()) + " questions it was planned from call for";
    return found(JournalVerdict::StepsDiffer, name,
                 fullFormOf(ctx, name) + what +
                     ": it is no plan of this board's compaction, and carried out it would delete and move the "
                     "files of live questions." +
                     kWhatToDo);
}

JournalInspection addedBlocked(RunContext& ctx, const std::string& name, const CarriedQuestionBlocked& blocked) {
    return found(JournalVerdict::AddedBlocked, name,
                 "question " + std::to_string(blocked.oldNumber) + " was added to KWZVOTE.QTN while " +
                     fullFormOf(ctx, name) + " waited; it becomes question " + std::to_string(blocked.newNumber) +
                     ", but its files (" + namesOf(blocked.files) +
                     ") cannot follow it without overwriting the file "
                     "of question " +
                     std::to_string(blocked.otherQuestion) +
                     " (numbers above 999 share answers files). Nothing was changed. Move that question's files "
                     "and its record out of the board by hand, run again to finish the compaction, then add the "
                     "question again.");
}

JournalInspection namesForeign(RunContext& ctx, const std::string& name, const std::string& bad) {
    return found(JournalVerdict::ForeignNames, name,
                 fullFormOf(ctx, name) + " names " + bad +
                     ", which is none of the compaction's own files in the data and display directories: it is not "
                     "this board's journal." +
                     kWhatToDo);
}

// The journal's directories as the run's, where the board was moved with it.
std::optional<JournalInspection> takeRunDirectories(RunContext& ctx, const std::string& name,
                                                    PendingCompaction& pending, std::vector<std::string>& madeUnder) {
    auto directories = runDirectoriesFor(ctx, pending.plan);
    if (!directories) {
        // The plan still has the journal's own directories here. foreignName may find nothing
        // wrong with them, as when one run directory is listed twice, and then the whole list is
        // named.
        return namesForeign(ctx, name, foreignName(ctx, pending.plan).value_or(namesOf(pending.plan.directories)));
    }
    for (std::size_t i = 0; i < directories->size(); ++i) {
        // Must be noted before the assignment below overwrites the old spellings.
        if ((*directories)[i] != pending.plan.directories[i]) madeUnder.push_back(pending.plan.directories[i]);
    }
    pending.plan.directories = std::move(*directories);
    return std::nullopt;
}

// Takes pending by value because its directories are rewritten to the run's; that translated plan
// is what a Pending verdict hands on.
JournalInspection inspectPlan(RunContext& ctx, const std::string& name, PendingCompaction pending) {
    std::vector<std::string> madeUnder;
    if (auto refused = takeRunDirectories(ctx, name, pending, madeUnder)) return *refused;
    // Refers into pending, so it sees the translated directories and must not be used once pending
    // is moved into the result.
    const auto& plan = pending.plan;
    if (auto bad = foreignName(ctx, plan)) {
        return namesForeign(ctx, name, *bad);
    }
    auto look = lookAtQuestionFile(ctx, plan);
    if (look.fit == QuestionFileFit::Other) {
        return found(JournalVerdict::PlannedElsewhere, name,
                     fullFormOf(ctx, name) + " was planned from a question file of " + std::to_string(plan.oldCount) +
                         " questions that KWZVOTE.QTN no longer holds (restored from a backup, or another board's "
                         "journal): carried out, it would delete and move the files of live questions." +
                         kWhatToDo);
    }
    // A digest over no records is 0 whatever the question file holds, so for a plan made from no
    // question a match proves nothing and the count has to decide.
    if (plan.plannedCount() == 0 && look.count > 0) return stepsDiffer(ctx, name, plan, look);
    // The copy is installed only after the second stage's journal: a first
    // stage's would delete names that kept files have been placed onto.
    if (look.fit == QuestionFileFit::Installed && pending.stage == JournalStage::SettingAside) {
        return found(JournalVerdict::StepsDiffer, name,
                     fullFormOf(ctx, name) +
                         " says no file has been put under its new number yet, but KWZVOTE.QTN is already the copy "
                         "it makes: carried out, it would delete the files of live questions." +
                         kWhatToDo);
    }
    const auto count = look.count;
    // No marks means the copy is installed and the journal lists no removed questions; the steps
    // are then not compared.
    if (auto marks = marksToReplanFrom(plan, look)) {
        if (!journalFollowsFrom(ctx, plan, *marks)) return stepsDiffer(ctx, name, plan, look);
    }
    JournalInspection out;
    out.verdict = JournalVerdict::Pending;
    out.name = name;
    out.questionFileInstalled = look.fit == QuestionFileFit::Installed;
    // Applies only while the planned records are still in place: oldCount 10 and 12 records now
    // give 2 added.
    if (!out.questionFileInstalled && count > plan.oldCount) {
        auto extended = plan;
        // Only the outcome counts here and the extended plan is dropped. carryAddedQuestionsAlong
        // extends the plan again later and ignores the result of that call, so it relies on this
        // check having passed.
        if (auto blocked = carryAddedQuestions(ctx, extended, count - plan.oldCount)) {
            return addedBlocked(ctx, name, *blocked);
        }
        out.added = count - plan.oldCount;
    }
    out.madeUnder = std::move(madeUnder);
    out.pending = std::move(pending);
    return out;
}

}  // namespace

JournalInspection inspectJournal(RunContext& ctx) {
    if (auto taken = takenByDirectory(ctx)) return *taken;
    // The later stage is looked at first, and the first journal that can be read decides alone:
    // beside a Placing journal, a SettingAside one is not even opened.
    for (auto stage : {JournalStage::Placing, JournalStage::SettingAside}) {
        const auto name = journalFileName(ctx, stage);
        const auto bytes = readJournalBytes(ctx, stage);
        if (!bytes) continue;
        if (auto plan = decodeJournal(*bytes))
            return inspectPlan(ctx, name, PendingCompaction{std::move(*plan), stage});
        if (stage == JournalStage::Placing) {
            return found(JournalVerdict::Damaged, name,
                         fullFormOf(ctx, name) +
                             " does not decode: it is made only by renaming a whole journal, so "
                             "it is damaged, and files may already carry their new numbers." +
                             kWhatToDo);
        }
        // runCompaction writes the journal before setAsideFiles renames anything, so a staging
        // file shows that the journal was once complete.
        if (!strayStagingFiles(ctx).empty()) {
            return found(JournalVerdict::Damaged, name,
                         fullFormOf(ctx, name) +
                             " does not decode, yet files were set aside (KWZnnnnn.STG): the "
                             "journal is damaged, not cut short while it was written." +
                             kWhatToDo);
        }
        // No reason is given, since this verdict does not stop the run: no file had been touched
        // when the writing broke off.
        return found(JournalVerdict::Torn, name, {});
    }
    return {};
}

// None, Torn and Pending let the run go on. A new verdict has to be placed both here and in
// leavesTheBoardHalfDone, as neither function takes notice of one it does not list.
bool stopsTheRun(JournalVerdict verdict) {
    return verdict == JournalVerdict::Damaged || verdict == JournalVerdict::PlannedElsewhere ||
           verdict == JournalVerdict::ForeignNames || verdict == JournalVerdict::StepsDiffer ||
           verdict == JournalVerdict::AddedBlocked || verdict == JournalVerdict::TakenByDirectory;
}

// Differs from stopsTheRun in two verdicts. Pending counts here because its files may be partly
// moved, and TakenByDirectory does not, because it is returned before a journal has been read and
// tells nothing about the files.
bool leavesTheBoardHalfDone(JournalVerdict verdict) {
    return verdict == JournalVerdict::Pending || verdict == JournalVerdict::Damaged ||
           verdict == JournalVerdict::PlannedElsewhere || verdict == JournalVerdict::ForeignNames ||
           verdict == JournalVerdict::StepsDiffer || verdict == JournalVerdict::AddedBlocked;
}

}  // namespace kwz
