/*
 * Decides whether a compaction journal is on disk and whether it may be carried out on this board.
 * inspectJournal first looks for a directory in the way of the names the compaction needs, then
 * takes the later stage's journal before the earlier one's and judges the first it finds. One that
 * decodes goes to inspectPlan, which checks the names in it and then compares its digests with the
 * question file. One that does not decode is told apart by its stage and by the staging files
 * present. The two predicates at the end turn a verdict into what the run may do.
 */
#include "questions/journal_inspection.h"

#include <algorithm>

#include "files/dos_name.h"
#include "questions/compaction_journal.h"
#include "questions/crc32.h"
#include "questions/question_reader.h"
#include "questions/question_store.h"
#include "questions/staging_files.h"

namespace kwz {

namespace {

constexpr const char* kWhatToDo =
    " Nothing was changed. Put back the board (or the question file) the journal was planned from, or remove "
    "the journal once the files are sorted by hand (files it set aside wait under KWZnnnnn.STG names).";

// For the verdicts that carry no plan: pending stays empty and questionFileInstalled false.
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
          questionTempFileName(ctx), oldQuestionFileName(ctx)}) {
        const auto resolved = ctx.files.resolve(name);
        // A name that is free or belongs to an ordinary file passes; only these two kinds would
        // block the compaction's own file.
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
    // Demands at least one character between prefix and suffix, so the subtraction below cannot
    // wrap and front() has a character to read. KWZV12.MNU is 10 long, less 4 and 4 leaves the 2
    // digits.
    if (leaf.size() <= prefix.size() + suffix.size() || !leaf.starts_with(prefix) || !leaf.ends_with(suffix))
        return false;
    auto number = leaf.substr(prefix.size(), leaf.size() - prefix.size() - suffix.size());
    // Numbers are formed without leading zeros, so KWZV012.MNU is refused, and so is a plain 0.
    return number.size() <= digits && number.front() != '0' &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Folds letter case only: a path spelled another way, say without its closing backslash, counts as
// a different directory.
bool sameDirectory(const std::string& a, const std::string& b) { return toDosUpper(a) == toDosUpper(b); }

// A file must have the right name in the right directory. The digit limits come from the 8.3 form:
// an extension holds three digits, and KWZV or KWZR leaves four of the eight characters before the
// dot.
bool isOwnFile(RunContext& ctx, const CompactionPlan& plan, const FileRef& file) {
    const auto& directory = plan.directories.at(file.directory);
    if (sameDirectory(directory, ctx.dataDir) && isNumberedName(file.leaf, "KWZVANSR.", "", 3)) return true;
    return sameDirectory(directory, ctx.menuDir) &&
           (isNumberedName(file.leaf, "KWZV", ".MNU", 4) || isNumberedName(file.leaf, "KWZR", ".MNU", 4));
}

// Gives the first name that does not belong, or nothing when the whole plan fits. The directory
// table is checked by itself, so a foreign entry is refused even if no file refers to it. Both
// ends of a move count, since one is taken away and the other overwritten.
std::optional<std::string> foreignName(RunContext& ctx, const CompactionPlan& plan) {
    for (const auto& directory : plan.directories) {
        if (!sameDirectory(directory, ctx.dataDir) && !sameDirectory(directory, ctx.menuDir)) return directory;
    }
    auto check = [&](const FileRef& f) {
        return isOwnFile(ctx, plan, f) ? std::nullopt : std::optional(plan.pathOf(f));
    };
    for (const auto& f : plan.discards) {
        if (auto bad = check(f)) return bad;
    }
    for (const auto& m : plan.moves) {
        if (auto bad = check(m.from)) return bad;
        if (auto bad = check(m.to)) return bad;
    }
    return std::nullopt;
}

// PlannedFrom means the copy has yet to be installed, Installed that it must not be made again;
// Other refuses the journal.
enum class QuestionFileFit { PlannedFrom, Installed, Other };

// KWZVOTE.QTN still holds the records planned from (the door may have added
// more after them), or already the copy; else it is another file.
QuestionFileFit questionFileFit(RunContext& ctx, const CompactionPlan& plan) {
    openQuestionStore(ctx);
    const auto count = ctx.questionCount;
    std::uint32_t planned = 0, copy = 0;
    // At most oldCount records are read, so those added later do not disturb the digest. With
    // oldCount 5, newCount 3 and 7 records on file, planned covers records 1 to 5 and copy 1 to 3.
    forEachQuestion(ctx, std::min(count, plan.oldCount), [&](std::int32_t n, const QuestionRecord& record) {
        const std::string_view bytes(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
        planned = crc32(bytes, planned);
        if (n <= plan.newCount) copy = crc32(bytes, copy);
    });
    closeQuestionStore(ctx);
    // This test has to come first. If only question 5 of 5 was deleted, the first 4 records equal
    // the copy, so the old file matches copyDigest too and would pass as installed. The count
    // tests refuse a file too short for the digest to cover all its records.
    if (count >= plan.oldCount && planned == plan.plannedDigest) return QuestionFileFit::PlannedFrom;
    if (count >= plan.newCount && copy == plan.copyDigest) return QuestionFileFit::Installed;
    return QuestionFileFit::Other;
}

JournalInspection inspectPlan(RunContext& ctx, const std::string& name, PendingCompaction pending) {
    const auto& plan = pending.plan;
    if (auto bad = foreignName(ctx, plan)) {
        return found(JournalVerdict::ForeignNames, name,
                     fullFormOf(ctx, name) + " names " + *bad +
                         ", which is none of the compaction's own files in the data and display directories: "
                         "it is not this board's journal." +
                         kWhatToDo);
    }
    const auto fit = questionFileFit(ctx, plan);
    if (fit == QuestionFileFit::Other) {
        return found(JournalVerdict::PlannedElsewhere, name,
                     fullFormOf(ctx, name) + " was planned from a question file of " + std::to_string(plan.oldCount) +
                         " questions that KWZVOTE.QTN no longer holds (restored from a backup, or another board's "
                         "journal): carried out, it would delete and move the files of live questions." +
                         kWhatToDo);
    }
    JournalInspection out;
    out.verdict = JournalVerdict::Pending;
    out.name = name;
    out.questionFileInstalled = fit == QuestionFileFit::Installed;
    // plan refers into pending, so the move waits until plan has been used for the last time.
    out.pending = std::move(pending);
    return out;
}

}  // namespace

JournalInspection inspectJournal(RunContext& ctx) {
    if (auto taken = takenByDirectory(ctx)) return *taken;
    // The Placing journal is the SettingAside one renamed, so where it exists the set-aside stage
    // was complete. It is judged first and, even if damaged, never passed over for the other.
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
        // Files are set aside only after the journal was written whole. Staging files beside an
        // unreadable one therefore show that it was once complete; without them it counts as cut
        // short.
        if (!strayStagingFiles(ctx).empty()) {
            return found(JournalVerdict::Damaged, name,
                         fullFormOf(ctx, name) +
                             " does not decode, yet files were set aside (KWZnnnnn.STG): the "
                             "journal is damaged, not cut short while it was written." +
                             kWhatToDo);
        }
        return found(JournalVerdict::Torn, name, {});
    }
    return {};
}

// Torn and Pending let the run go on: the one is discarded, the other finished.
bool stopsTheRun(JournalVerdict verdict) {
    return verdict == JournalVerdict::Damaged || verdict == JournalVerdict::PlannedElsewhere ||
           verdict == JournalVerdict::ForeignNames || verdict == JournalVerdict::TakenByDirectory;
}

// Differs from stopsTheRun in two verdicts: Pending is half done but does not stop the run, while
// TakenByDirectory stops it without telling of any renumbering under way.
bool leavesTheBoardHalfDone(JournalVerdict verdict) {
    return verdict == JournalVerdict::Pending || verdict == JournalVerdict::Damaged ||
           verdict == JournalVerdict::PlannedElsewhere || verdict == JournalVerdict::ForeignNames;
}

}  // namespace kwz
