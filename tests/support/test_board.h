/*
 * Builds a board in a memory file system so that a test can lay down question, vote, menu and user
 * files, pass ctx to the code under test and read back the result. The static helpers turn plain
 * values into file bytes, and the put functions store them under the board's file names. One file
 * system sits under it all: files is built on fs and drives, and ctx on files, so both the test
 * and the tested code work on the same data.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "format/console.h"
#include "questions/question_record.h"
#include "questions/run_context.h"
#include "questions/run_observer.h"
#include "support/paths_file.h"
#include "testing/memory_file_system.h"

namespace kwz::test {

// A board in memory: the host working directory /board holds DATA and MENUS,
// and the context's dataDir and menuDir name them as syspaths.cfg would.
struct TestBoard {
    // The default member initialisers have already run when this body starts, so fs and ctx are
    // ready to use.
    TestBoard() {
        fs.makeDirectory("/board/DATA");
        fs.makeDirectory("/board/MENUS");
        ctx.dataDir = "DATA\\";
        ctx.menuDir = "MENUS\\";
    }

    // Host paths are relative to /board: put("DATA/KWZVANSR.3", bytes).
    void put(const std::string& path, std::string_view bytes) { fs.writeFile("/board/" + path, bytes); }
    // An absent file gives the text "<missing>", so a comparison fails readably; an empty file
    // gives an empty string.
    std::string get(const std::string& path) const { return fs.readFile("/board/" + path).value_or("<missing>"); }
    bool has(const std::string& path) const { return fs.exists("/board/" + path); }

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
    void putAnswers(int n, const std::vector<std::int16_t>& votes) {
        put("DATA/KWZVANSR." + std::to_string(n), voteBytes(votes));
    }
    void putMenu(int n, const std::vector<std::string>& texts) {
        put("MENUS/KWZV" + std::to_string(n) + ".MNU", lines(texts));
    }
    void putUsers(const std::vector<std::string>& names) { put("DATA/USERFILE.DAT", userBytes(names)); }

    // Members are initialised in declaration order and the later ones are built from the earlier,
    // so keep fs first and ctx last.
    MemoryFileSystem fs;
    DriveMap drives{fs, "/board"};
    ErrorTrap trap;
    DosFiles files{fs, drives, trap};
    Console console;
    RunObserver observer;
    RunContext ctx{files, console, observer};
};

}  // namespace kwz::test
