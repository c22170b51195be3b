// The results site over arbitrary bytes: a results display read back, and
// its texts (the question's too) put on the pages. No byte of the door's
// files may make markup: every page holds exactly the tags the same page
// holds when each door text is a plain word.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "terminal/colour_table.h"
#include "tools/display_figures.h"
#include "tools/door_date.h"
#include "tools/site_colours.h"
#include "tools/site_pages.h"

namespace {

using namespace kwz;

std::size_t tagCount(const std::string& html) {
    return static_cast<std::size_t>(std::count(html.begin(), html.end(), '<'));
}

// A date the door's text names is shown in a <time> element, so the plain
// question's date is a date exactly when the door's is.
PollQuestion plainTexts(PollQuestion question) {
    question.dateEntered = doorDate(question.dateEntered) ? "010100" : "x";
    question.text = question.author = "x";
    for (auto& answer : question.answers) {
        answer.text = "x";
        answer.percent = "0.0";
    }
    if (question.notVoted) question.notVoted->percent = "0.0";
    return question;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const DisplayFigures figures = readDisplayFigures(bytes);
    PollQuestion question;
    question.number = 1;
    question.text = bytes.substr(0, 159);
    question.dateEntered = bytes.substr(0, 6);
    question.author = figures.author;
    question.notVoted = figures.notVoted;
    question.answers = figures.answers;
    for (const auto& answer : question.answers) {
        KWZ_FUZZ_CHECK(answer.text.size() <= bytes.size(), "an answer longer than the display");
    }
    const SiteColours colours = siteColours(ColourTable::defaults());
    const std::vector<PollQuestion> door = {question};
    const std::vector<PollQuestion> plain = {plainTexts(question)};
    const SiteFacts facts{"<b>title</b>", {}, true};
    const auto pages = sitePages(door, colours, facts);
    const auto plainPages = sitePages(plain, colours, facts);
    KWZ_FUZZ_CHECK(pages.size() == plainPages.size(), "%zu pages, %zu with plain texts", pages.size(),
                   plainPages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        KWZ_FUZZ_CHECK(tagCount(pages[i].html) == tagCount(plainPages[i].html), "%s: %zu tags, %zu with plain texts",
                       pages[i].name.c_str(), tagCount(pages[i].html), tagCount(plainPages[i].html));
    }
    return 0;
}
