#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_files.h"
#include "format/console.h"
#include "questions/board_stack.h"
#include "questions/question_files.h"
#include "questions/question_record.h"
#include "questions/run_context.h"
#include "support/paths_file.h"
#include "testing/memory_file_system.h"

namespace kwz::test {

// Where the door's files may lie: a case-sensitive host holding the names
// in capitals as the door writes them, or in lower case; a directory that
// folds case (NTFS, FAT, a Samba share), and one holding lower-case names
// there, as Windows tools write them.
// An exFAT disk through FUSE also gives every spelling an inode number of
// its own.
struct BoardHome {
    const char* name;
    NameCase names;
    bool lowerCaseNames;
    bool inodesByName = false;
};
inline constexpr BoardHome kBoardHomes[] = {
    {"capitals on a case-sensitive host", NameCase::Sensitive, false},
    {"lower case on a case-sensitive host", NameCase::Sensitive, true},
    {"capitals on a directory that folds case", NameCase::Folding, false},
    {"lower case on a directory that folds case", NameCase::Folding, true},
    {"lower case on exFAT through FUSE", NameCase::Folding, true, true},
};

// A board in memory: the host working directory /board holds DATA and MENUS,
// and the context's dataDir and menuDir name them as syspaths.cfg would.
struct TestBoard {
    explicit TestBoard(const BoardHome& home = kBoardHomes[0])
        : fs(home.names), names_(home.names), lowerCaseNames_(home.lowerCaseNames) {
        fs.numberInodesByName(home.inodesByName);
        fs.makeDirectory("/board/" + spelt("DATA"));
        fs.makeDirectory("/board/" + spelt("MENUS"));
        ctx.dataDir = "DATA\\";
        ctx.menuDir = "MENUS\\";
    }

    // Host paths are relative to /board: put("DATA/KWZVANSR.3", bytes), in
    // lower case on a board of lower-case names. get and has find a file by
    // its name in any spelling, as the door does.
    void put(const std::string& path, std::string_view bytes) { fs.writeFile("/board/" + spelt(path), bytes); }
    std::string get(const std::string& path) const {
        if (!spelledByTheHost()) return fs.readFile("/board/" + path).value_or("<missing>");
        const auto all = filesByName();
        const auto found = all.find("/board/" + capitals(path));
        return found == all.end() ? "<missing>" : found->second;
    }
    bool has(const std::string& path) const {
        if (!spelledByTheHost()) return fs.exists("/board/" + path);
        return filesByName().contains("/board/" + capitals(path));
    }
    int remove(const std::string& path) { return fs.remove("/board/" + spelt(path)); }
    std::string spelt(const std::string& path) const {
        if (!lowerCaseNames_) return path;
        std::string lower = path;
        for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return lower;
    }
    static std::string capitals(std::string path) {
        for (char& c : path) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        return path;
    }
    // Every file by path, the part below /board in capitals on a board of
    // lower-case names or one that folds case, where the spelling is the
    // host's: what the door reads. Names that only differ by case stay apart.
    std::map<std::string, std::string> filesByName() const {
        const auto all = fs.files();
        if (!spelledByTheHost()) return all;
        std::map<std::string, std::string> byName;
        for (const auto& [path, bytes] : all) {
            const std::string name = path.rfind("/board/", 0) == 0 ? "/board/" + capitals(path.substr(7)) : path;
            if (!byName.emplace(name, bytes).second) byName.emplace(path, bytes);
        }
        return byName;
    }
    bool spelledByTheHost() const { return lowerCaseNames_ || names_ == NameCase::Folding; }

    static QuestionRecord question(const std::string& text, const std::string& date, std::int32_t totalAnswers,
                                   std::int32_t enteredBy) {
        QuestionRecord r;
        r.setQuestionText(text);
        r.setDateEntered(date);
        r.setTotalAnswers(totalAnswers);
        r.setEnteredBy(enteredBy);
        return r;
    }
    static std::string recordBytes(const std::vector<QuestionRecord>& records) {
        std::string out;
        // Records follow one another with no separator, so a record's place in the list fixes its
        // offset.
        for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
        return out;
    }
    static std::string voteBytes(const std::vector<std::int16_t>& votes) {
        std::string out;
        for (auto v : votes) {
            // The low byte goes first: 258 becomes 02 01, and -1 becomes FF FF.
            auto u = static_cast<std::uint16_t>(v);
            out.push_back(static_cast<char>(u & 0xff));
            out.push_back(static_cast<char>(u >> 8));
        }
        return out;
    }
    static std::string lines(const std::vector<std::string>& texts) {
        std::string out;
        for (const auto& t : texts) out += t + "\r\n";
        return out;
    }
    // 1048-byte user records whose first 40 bytes are the names, space-filled.
    static std::string userBytes(const std::vector<std::string>& names) {
        std::string out;
        for (const auto& n : names) {
            std::string record = n.substr(0, 40);
            record.resize(40, ' ');
            // Must follow the space fill: "ANN" gives 3 letters, 37 spaces, then 1008 NULs.
            record.resize(1048, '\0');
            out += record;
        }
        return out;
    }

    void putQuestions(const std::vector<QuestionRecord>& records) { put("DATA/KWZVOTE.QTN", recordBytes(records)); }
    // Where the board keeps question n's file of the kind: DATA/KWZVANSR.3, MENUS/KWZV3.MNU.
    static std::string pathOf(QuestionFileKind kind, int n) {
        return (rowOf(kind).directory == FileDirectory::Data ? "DATA/" : "MENUS/") +
               leafNameOf(kind, std::to_string(n));
    }
    void putAnswers(int n, const std::vector<std::int16_t>& votes) {
        put(pathOf(QuestionFileKind::AnswersFile, n), voteBytes(votes));
    }
    void putMenu(int n, const std::vector<std::string>& texts) {
        put(pathOf(QuestionFileKind::AnswerMenu, n), lines(texts));
    }
    void putUsers(const std::vector<std::string>& names) { put("DATA/USERFILE.DAT", userBytes(names)); }

    // The board's context, its events told to observer too.
    RunContext& listenWith(RunObserver& observer) {
        stack.listen(observer);
        return ctx;
    }

    MemoryFileSystem fs;
    BoardStack stack{fs, "/board"};
    // The stack's parts by the names the tests use.
    DosFiles& files = stack.files;
    Console& console = stack.console;
    RunContext& ctx = stack.context;

private:
    NameCase names_;
    bool lowerCaseNames_;
};

}  // namespace kwz::test
