#pragma once

// Seeded boards on the host file system, in the door's formats: syspaths.cfg
// naming DATA and MENUS, the question file with some questions deleted, an
// answers file and an answer menu per question, the user file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/paths_file.h"
#include "support/process.h"

namespace kwz::test {

struct BoardShape {
    int questions = 30;
    int deletedEvery = 3;  // question n is deleted when n % deletedEvery == 1 (0: none)
    int slots = 200;       // 2-byte vote slots per answers file (varied by the seed)
    int users = 50;
    bool oldDisplays = true;  // results displays and vote-count files of an earlier night
    std::uint32_t seed = 1;
};

inline std::string fixedField(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

inline void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

inline std::string questionRecord(const std::string& text, const std::string& date, std::int32_t totalAnswers,
                                  std::int32_t enteredBy) {
    std::string record = fixedField(text, 159) + fixedField(date, 6);
    appendLittleEndian(record, static_cast<std::uint32_t>(totalAnswers), 4);
    appendLittleEndian(record, static_cast<std::uint32_t>(enteredBy), 4);
    return record;
}

// The text that names question n of a board, whatever its number becomes.
inline std::string questionText(std::uint32_t seed, int n) {
    return "Board " + std::to_string(seed) + " question " + std::to_string(n) + ": which one?";
}

inline bool isDeletedOnBoard(const BoardShape& shape, int n) {
    return shape.deletedEvery > 0 && n % shape.deletedEvery == 1;
}

inline int answersOf(int n) { return 2 + n % 4; }

inline void makeBoard(const stdfs::path& board, const BoardShape& shape) {
    std::mt19937 random(shape.seed);
    const stdfs::path data = board / "DATA", menus = board / "MENUS";
    stdfs::create_directories(data);
    stdfs::create_directories(menus);
    writeBytes(board / "syspaths.cfg", pathsFile("DATA", "MENUS"));

    std::string users;
    for (int u = 1; u <= shape.users; ++u) {
        std::string record = fixedField("CALLER " + std::to_string(u), 40);
        record.resize(1048, '\0');
        users += record;
    }
    writeBytes(data / "USERFILE.DAT", users);
    writeBytes(data / "KWZVUSER.DAT", std::string(8 * 4, '\0'));

    std::string questions;
    for (int n = 1; n <= shape.questions; ++n) {
        const int answers = answersOf(n);
        const std::string date =
            isDeletedOnBoard(shape, n) ? "      " : "1224" + std::to_string(10 + n % 80).substr(0, 2);
        questions += questionRecord(questionText(shape.seed, n), date, answers, 1 + n % shape.users);

        const int slots = shape.slots / 2 + static_cast<int>(random() % static_cast<std::uint32_t>(shape.slots + 1));
        std::string votes;
        for (int s = 0; s < slots; ++s) {
            appendLittleEndian(votes, static_cast<std::uint32_t>(random() % static_cast<std::uint32_t>(answers + 1)),
                               2);
        }
        const std::string number = std::to_string(n);
        writeBytes(data / ("KWZVANSR." + number), votes);
        std::string menu;
        for (int a = 1; a <= answers; ++a) menu += "Answer " + std::to_string(a) + " of question " + number + "\r\n";
        writeBytes(menus / ("KWZV" + number + ".MNU"), menu);
        if (shape.oldDisplays) {
            writeBytes(menus / ("KWZR" + number + ".MNU"), "an earlier night's results\r\n");
            writeBytes(data / ("KWZR" + number + ".RND"), std::string(4 * static_cast<std::size_t>(answers), '\x01'));
        }
    }
    writeBytes(data / "KWZVOTE.QTN", questions);
}

// What a stopped run lost of a board made by makeBoard, or nothing: the
// questions are whole in the question file (old or compacted) or, while a
// compaction is journaled, in its copy beside it; every kept question's
// votes are in some file of DATA (under its number or set aside).
inline std::string lostByStop(const Tree& before, const Tree& after, const BoardShape& shape) {
    std::string kept;
    std::multiset<std::string> votes;
    const std::string& original = before.at("DATA/KWZVOTE.QTN");
    for (int n = 1; n <= shape.questions; ++n) {
        if (isDeletedOnBoard(shape, n)) continue;
        kept += original.substr(static_cast<std::size_t>(n - 1) * 173, 173);
        votes.insert(before.at("DATA/KWZVANSR." + std::to_string(n)));
    }
    const auto file = [&](const std::string& name) {
        const auto found = after.find(name);
        return found == after.end() ? std::string("<missing>") : found->second;
    };
    if (after.count("DATA/KWZVOTE.JNL") || after.count("DATA/KWZVOTE.JN2")) {
        // Carried on from the untouched question file (its copy made again) or from the copy.
        if (file("DATA/KWZVOTE.QTN") != kept && file("DATA/KWZVOTE.QTN") != original &&
            file("DATA/KWZVOTE.TMP") != kept) {
            return "a compaction is pending, but neither the old questions nor the kept ones are whole";
        }
    } else if (file("DATA/KWZVOTE.QTN") != original && file("DATA/KWZVOTE.QTN") != kept) {
        return "the question file is neither the old one nor the compacted one";
    }
    std::multiset<std::string> found;
    for (const auto& [name, bytes] : after) {
        if (name.compare(0, 5, "DATA/") == 0 && votes.count(bytes)) found.insert(bytes);
    }
    for (const auto& v : votes) {
        if (found.count(v) < votes.count(v)) return "a kept question's votes are in no file of DATA";
    }
    return {};
}

// What a run never stopped leaves on a copy of `pristine`, and the shortest
// length of a few such runs: one slow run on a busy machine would put most
// of a test's stop moments past the end.
struct UnstoppedRun {
    Tree files;
    std::chrono::microseconds length = std::chrono::microseconds::max();
};

inline UnstoppedRun runUnstopped(const stdfs::path& pristine, const stdfs::path& scratch, int runs = 3) {
    UnstoppedRun unstopped;
    for (int run = 0; run < runs; ++run) {
        const auto reference = scratch / ("reference" + std::to_string(run));
        stdfs::copy(pristine, reference, stdfs::copy_options::recursive);
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult result = runKwzmaint(reference, {"1"}, scratch);
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        unstopped.length = std::min(unstopped.length, took);
        const Tree finished = snapshot(reference);
        if (run == 0) unstopped.files = finished;
        EXPECT_EQ(treeDifference(finished, unstopped.files), "") << "two unstopped runs differ";
        stdfs::remove_all(reference);
    }
    return unstopped;
}

}  // namespace kwz::test
