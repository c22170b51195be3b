#include "files/text_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dos_fixture.h"
#include "testing/forwarding_file_system.h"

namespace kwz::test {
namespace {

struct TextReadingTest : DosFilesTest {
    void openMenu(const std::string& bytes) {
        fs.writeFile("/board/DATA/KWZV1.MNU", bytes);
        files.openText("DATA\\KWZV1.MNU", 32, false);
    }
    // Every line up to the end of the data; the read after them must fail with 62.
    std::vector<std::string> allLines() {
        std::vector<std::string> lines;
        for (;;) {
            try {
                lines.push_back(files.readLine(32));
            } catch (const RunError& error) {
                EXPECT_EQ(error.code(), 62);
                return lines;
            }
        }
    }
};

struct LineCase {
    std::string bytes;
    std::vector<std::string> lines;
};

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST_F(TextReadingTest, ReadLineSplitsTheBytesAsTheDoorDoes) {
    const LineCase cases[] = {
        {"abc\r\n\r\n", {"abc", ""}},
        {"abc", {"abc"}},
        {"", {}},
        {"x\ny\r\n", {"x\ny"}},
        {"x\n\ry\r\n", {"x\n\ry"}},  // line feed then carriage return does not end a line
        {"a\n\n\rb\r\nc", {"a\n\n\rb", "c"}},
        {"a\n\r\rb", {"a\n\r", "b"}},  // a second carriage return follows no line feed
        {"a\rb", {"a", "b"}},
        {"a\nb\rc", {"a\nb", "c"}},  // a plain byte after the line feed lets the carriage return end the line
        {"a\r\rb", {"a", "", "b"}},
        {"a\r\n\nb", {"a", "\nb"}},
        {bytes({'a', 0, 'b', 13, 10}), {"ab"}},
        {"\032abc\r\n", {}},
        {"ab\032cd\r\n", {"ab"}},
        {" \"quoted, text\" \r\n", {" \"quoted, text\" "}},
        {std::string(600, 'x') + "\r\ny", {std::string(600, 'x'), "y"}},
        {std::string(511, 'x') + "\r\nz", {std::string(511, 'x'), "z"}},  // the pair split across blocks
        {std::string(512, 'x') + "\x1a", {std::string(512, 'x')}},
        {std::string(511, 'x') + "\n\ry\r\n", {std::string(511, 'x') + "\n\ry"}},  // line feed, then the next block
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 40)));
        openMenu(c.bytes);
        EXPECT_EQ(allLines(), c.lines);
        files.closeChannel(32);
    }
}

TEST_F(TextReadingTest, AChannelAtItsEndStaysThereWhenTheFileGrows) {
    openMenu("one\r\n");
    EXPECT_EQ(files.readLine(32), "one");
    EXPECT_EQ(failureCode([&] { files.readLine(32); }), 62);
    fs.writeFile("/board/DATA/KWZV1.MNU", "one\r\ntwo\r\n");
    EXPECT_EQ(failureCode([&] { files.readLine(32); }), 62);
    EXPECT_EQ(failureCode([&] { files.readInteger(32); }), 62);
}

std::string menuOf(int lines) {
    std::string menu;
    for (int line = 1; line <= lines; ++line) menu += "Answer " + std::to_string(line) + " of the question\r\n";
    return menu;
}

// Notes where each read starts and how much it asks for.
class ReadRequests : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    using Request = std::pair<std::uint64_t, std::size_t>;
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        requests.emplace_back(offset, buffer.size());
        return ForwardingFileSystem::readAt(h, offset, buffer);
    }
    std::vector<Request> requests;
};

// A block asks for no more than the open found still to come, so a short
// file's lines cost one request and none meets its end (a host that loops
// over short reads would make a second); what the file holds by the time of
// a read is still what is read.
TEST_F(TextReadingTest, EachBlockAsksForNoMoreThanTheOpenFoundLeft) {
    using Requests = std::vector<ReadRequests::Request>;
    const std::string ten = menuOf(10), thirty = menuOf(30), two = menuOf(2), four = menuOf(4);
    const std::string block = std::string(510, 'x') + "\r\n";
    const struct {
        const char* name;
        std::string atOpen;
        std::string atRead;  // the file once the channel is open
        Requests requests;   // to read every line of atRead and meet the end
    } cases[] = {
        {"shorter than a block", ten, ten, {{0, ten.size()}, {ten.size(), 512}}},
        {"exactly one block", block, block, {{0, 512}, {512, 512}}},
        {"a block and a part", thirty, thirty, {{0, 512}, {512, thirty.size() - 512}, {thirty.size(), 512}}},
        {"grown after the open", two, four, {{0, two.size()}, {two.size(), 512}, {four.size(), 512}}},
        {"cut short after the open", four, two, {{0, four.size()}, {two.size(), four.size() - two.size()}}},
        {"empty", "", "", {{0, 512}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs.writeFile("/board/DATA/KWZV1.MNU", c.atOpen);
        ReadRequests host(fs);
        DriveMap map{host, "/board"};
        DosFiles counted{host, map, trap};
        counted.openText("DATA\\KWZV1.MNU", 32, false);
        fs.writeFile("/board/DATA/KWZV1.MNU", c.atRead);
        std::string lines;
        while (lines.size() < c.atRead.size()) lines += counted.readLine(32) + "\r\n";
        EXPECT_EQ(lines, c.atRead);
        EXPECT_EQ(failureCode([&] { counted.readLine(32); }), 62);
        EXPECT_EQ(host.requests, c.requests);
        counted.closeChannel(32);
    }
}

TEST_F(TextReadingTest, ALineLongerThanATextKeepsItsFirst32767Bytes) {
    openMenu(std::string(40000, 'x') + "\r\nnext");
    EXPECT_EQ(files.readLine(32), std::string(TextReader::kMaxText, 'x'));
    EXPECT_EQ(files.readLine(32), "next");
}

struct IntegerCase {
    std::string bytes;
    std::vector<int> numbers;  // read in turn
    int failure;               // code of the read after them
};

TEST_F(TextReadingTest, ReadIntegerTakesOneNumberAtATime) {
    const IntegerCase cases[] = {
        {" 3\r\n", {3}, 62},      {"2.5", {2}, 62},       {"3.5", {4}, 62},
        {"-32768", {-32768}, 62}, {"32768", {}, 6},       {"", {}, 62},
        {"   ", {}, 62},          {"12,7", {12, 7}, 62},  {"\r\n3", {0, 3}, 62},
        {"4 5\r\n", {4, 5}, 62},  {"1\n2\r\n", {12}, 62},  // a line feed stays in the number's text
        {"7\0328", {7}, 62},      {"&H10\r\n", {16}, 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        openMenu(c.bytes);
        for (int expected : c.numbers) EXPECT_EQ(files.readInteger(32), expected);
        EXPECT_EQ(failureCode([&] { files.readInteger(32); }), c.failure);
        files.closeChannel(32);
    }
}

TEST_F(TextReadingTest, OnlyTextChannelsForReadingAreRead) {
    files.openRecord("DATA\\R", 31, 2, Access::Default);
    files.openText("DATA\\W", 33, true);
    for (Channel channel : {31, 33}) {
        EXPECT_EQ(failureCode([&] { files.readLine(channel); }), 54);
        EXPECT_EQ(failureCode([&] { files.readInteger(channel); }), 54);
    }
    EXPECT_EQ(failureCode([&] { files.readLine(32); }), 52);
}

TEST_F(TextReadingTest, AFailedBlockReadEndsTheRun) {
    openMenu("abc\r\n");
    fs.injectFault({FsOp::Read, "", EIO, 0, 1});
    EXPECT_EQ(failureCode([&] { files.readLine(32); }), 75);
}

}  // namespace
}  // namespace kwz::test
