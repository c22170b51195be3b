#include "format/output_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "string_output.h"

namespace kwz {
namespace {

// Pieces of every length up to past a fixed copy's, and runs of pad bytes,
// from every fill of the buffer up to and over its end: the target gets
// every byte in order, nothing of an earlier piece left where a shorter
// one went.
TEST(OutputBuffer, EveryPieceLengthFromEveryFillReachesTheTargetWhole) {
    std::string source;
    for (int i = 0; i < 40; ++i) source += static_cast<char>('A' + i % 26);
    for (std::size_t fill = 0; fill <= 520; fill += fill < 480 ? 37 : 1) {
        for (std::size_t length = 0; length <= source.size(); ++length) {
            test::StringOutput target;
            std::string expected(fill, '.');
            {
                OutputBuffer out(target);
                out.appendRepeated('.', fill);
                out.append(std::string_view(source).substr(0, length));
                out.appendRepeated(' ', length / 2);
                out.append('!');
                out.flush();
            }
            expected += source.substr(0, length) + std::string(length / 2, ' ') + "!";
            ASSERT_EQ(target.bytes, expected) << "fill " << fill << ", length " << length;
        }
    }
}

}  // namespace
}  // namespace kwz
