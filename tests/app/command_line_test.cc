#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwz {
namespace {

ParsedCommandLine parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "kwzmaint");
    std::vector<const char*> argv;
    for (const auto& a : arguments) argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

struct TailCase {
    std::vector<std::string> arguments;
    std::string tail;
};

TEST(CommandLine, NodeArgumentsJoinIntoTheCommandTail) {
    const TailCase cases[] = {
        {{}, ""},
        {{"1", "2"}, "1 2"},
        {{"4X"}, "4X"},
        {{"-5"}, "-5"},
        {{"--", "-5"}, "-5"},
        {{"--quiet", "3"}, "3"},
        {{"3", "--quiet"}, "3"},
        {{"--", "--quiet"}, "--quiet"},
        {{"--drive", "D=/", "5"}, "5"},
        {{"--lock-timeout", "9", "-5"}, "-5"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.commandLine) << c.tail << ": " << parsed.text;
        EXPECT_EQ(parsed.commandLine->commandTail(), c.tail);
    }
}

TEST(CommandLine, OptionsAreRead) {
    const auto parsed = parse({"--drive", "D=/", "--drive", "e=/tmp", "--quiet", "--lock-timeout", "90",
                               "--dry-run", "2"});
    ASSERT_TRUE(parsed.commandLine) << parsed.text;
    const CommandLine& line = *parsed.commandLine;
    ASSERT_EQ(line.drives.size(), 2u);
    EXPECT_EQ(line.drives[0].letter, 'D');
    EXPECT_EQ(line.drives[0].hostRoot, "/");
    EXPECT_EQ(line.drives[1].letter, 'e');
    EXPECT_EQ(line.drives[1].hostRoot, "/tmp");
    EXPECT_TRUE(line.quiet);
    EXPECT_TRUE(line.dryRun);
    ASSERT_TRUE(line.lockTimeout);
    EXPECT_EQ(line.lockTimeout->count(), 90);
    EXPECT_EQ(line.commandTail(), "2");

    const auto plain = parse({});
    ASSERT_TRUE(plain.commandLine);
    EXPECT_FALSE(plain.commandLine->quiet);
    EXPECT_FALSE(plain.commandLine->dryRun);
    EXPECT_FALSE(plain.commandLine->lockTimeout);
    EXPECT_TRUE(plain.commandLine->drives.empty());
}

TEST(CommandLine, HelpAndVersionEndWithStatusZero) {
    const auto help = parse({"--help"});
    EXPECT_FALSE(help.commandLine);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_FALSE(help.textIsError);
    for (const char* word : {"--drive", "--quiet", "--lock-timeout", "--dry-run", "NODE", "Exit status"}) {
        EXPECT_NE(help.text.find(word), std::string::npos) << word;
    }

    const auto version = parse({"--version"});
    EXPECT_FALSE(version.commandLine);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.text, std::string("kwzmaint ") + KWZ_VERSION + "\n");
}

TEST(CommandLine, UnusableCommandLinesEndWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-x", "3"},
        {"--drive"},
        {"--drive", "D"},
        {"--drive", "D:/x"},
        {"--drive", "1=/x"},
        {"--drive", "D="},
        {"--drive", "D=/no/such/directory"},
        {"--lock-timeout", "-1"},
        {"--lock-timeout", "soon"},
    };
    for (const auto& arguments : cases) {
        const auto parsed = parse(arguments);
        const std::string shown = arguments.size() > 1 ? arguments[0] + " " + arguments[1] : arguments[0];
        EXPECT_FALSE(parsed.commandLine) << shown;
        EXPECT_EQ(parsed.exitStatus, 2) << shown;
        EXPECT_TRUE(parsed.textIsError);
        EXPECT_FALSE(parsed.text.empty());
    }
}

}  // namespace
}  // namespace kwz
