#include "files/dos_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kwz {
namespace {

struct PartCase {
    std::string part;
    bool allowWildcards;
    std::optional<std::string> fullForm;
};

TEST(DosFullFormPart, CapitalsEightDotThreeAndRefusals) {
    const PartCase cases[] = {
        {"userfile.dat", false, "USERFILE.DAT"},
        {"KWZVANSR.1234", false, "KWZVANSR.123"},  // extension cut to three
        {"kwzvansr.123", false, "KWZVANSR.123"},
        {"ABCDEFGHIJ", false, "ABCDEFGH.IJ"},  // the ninth character starts the extension
        {"ABCDEFGHIJKLMN", false, "ABCDEFGH.IJK"},
        {"ABCDEFGH", false, "ABCDEFGH"},
        {"KWZV12345.MNU", false, std::nullopt},  // its dot is a second one
        {"A.B.C", false, std::nullopt},
        {"ABC.", false, "ABC"},
        {".ABC", false, std::nullopt},
        {"A B", false, "A B"},
        {"\xE9t\xE9.txt", false, "\xE9T\xE9.TXT"},  // only a to z change
        {std::string("A\0B", 3), false, std::nullopt},
        {"A\x1f", false, std::nullopt},
        {"KWZR*.RND", false, std::nullopt},
        {"KWZR?.RND", false, std::nullopt},
        {"kwzr*.rnd", true, "KWZR*.RND"},
        {"*.*", true, "*.*"},
        {"ABC.DEFGH", false, "ABC.DEF"},
        {"ABC.DEFG|", false, std::nullopt},      // refused past the three kept
        {"ABCDEFGHIJK.L", false, std::nullopt},  // a dot after the ninth character
        {"ABC.DEF.", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dosFullFormPart(c.part, c.allowWildcards), c.fullForm) << c.part;
    }
}

TEST(DosFullFormPart, EveryForbiddenCharacterFails) {
    // Wildcards are allowed here, so a refusal can only come from the character itself.
    for (char forbidden : std::string("\"+,:;<=>[]|")) {
        std::string part = std::string("AB") + forbidden + "C";
        EXPECT_EQ(dosFullFormPart(part, true), std::nullopt) << part;
    }
}

TEST(DosNameOfHostEntry, OnlyEntriesThatAreEightDotThreeNames) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"kwzr1.rnd", "KWZR1.RND"},      {"README", "README"},
        {"KWZVANSR.1234", std::nullopt},  // its DOS name would be another file
        {"longfilename", std::nullopt},  {".kwzr1.rnd", std::nullopt},
        {"abc.", std::nullopt},          {"ABCDEFGHI", std::nullopt},  // its DOS name is ABCDEFGH.I
        {"kwzvansr.12", "KWZVANSR.12"},  {"ABC.D+", std::nullopt},
    };
    for (const auto& [entry, name] : cases) EXPECT_EQ(dosNameOfHostEntry(entry), name) << entry;
}

// Every short entry over a few telling characters (and every spread of
// dots over names up to 13 long): its DOS name is its full form exactly
// when that full form changes nothing but the letter case.
TEST(DosNameOfHostEntry, IsTheFullFormWhereThatKeepsTheEntry) {
    const auto check = [](const std::string& entry) {
        auto full = dosFullFormPart(entry, false);
        const std::optional<std::string> expected = full && *full == toDosUpper(entry) ? full : std::nullopt;
        EXPECT_EQ(dosNameOfHostEntry(entry), expected) << entry;
    };
    const auto every = [&](const std::string& alphabet, std::size_t longest, const auto& self,
                           const std::string& entry) -> void {
        check(entry);
        if (entry.size() == longest) return;
        for (char c : alphabet) self(alphabet, longest, self, entry + c);
    };
    every(std::string("aZ.*+\x1f", 6), 5, every, "");
    every("a.", 13, every, "");
}

}  // namespace
}  // namespace kwz
