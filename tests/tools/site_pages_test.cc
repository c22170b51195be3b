#include "tools/site_pages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/html_text.h"

namespace kwz {
namespace {

// The door's example question, and one whose every text is hostile.
std::vector<PollQuestion> board() {
    PollQuestion chat;
    chat.number = 3;
    chat.text = "Which evening suits the weekly chat best?";
    chat.dateEntered = "031596";
    chat.author = "TEST CALLER";
    chat.notVoted = PollQuestion::NotVoted{5, "25.0"};
    chat.answers = {{"Monday", 4, "57.1"}, {"Wednesday", 2, "28.6"}, {"Friday", 1, "14.3"}};

    PollQuestion hostile;
    hostile.number = 7;
    hostile.text = "<script>alert('q')</script> & \"quotes\" \xc9\xcd\xbb";
    hostile.dateEntered = "<b>";
    hostile.author = "</p><script src=http://evil/x.js></script>";
    hostile.notVoted = PollQuestion::NotVoted{0, "0.0"};
    hostile.answers = {{"<img src=x onerror=alert(1)>", 1, "50.0"}, {"\xba yes \xba &amp;", 1, "50.0"}};
    return {chat, hostile};
}

SiteColours defaultColours() { return siteColours(ColourTable::defaults()); }

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(SitePages, TheIndexListsEveryQuestionWithItsFiguresAndLink) {
    const std::string html = indexPage(board(), defaultColours());
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
    EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
    EXPECT_NE(html.find("2 questions."), std::string::npos);
    EXPECT_NE(html.find("<a href=\"question-3.html\"><span class=\"number\">3.</span> <span class=\"door-text\">"
                        "Which evening suits the weekly chat best?</span></a>"),
              std::string::npos);
    EXPECT_NE(html.find("<span class=\"value\">031596</span>"), std::string::npos);
    EXPECT_NE(html.find("TEST CALLER"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"count\">7</span> votes. Leading: <span class=\"door-text\">Monday</span> "
                        "(<span class=\"percent\">57.1%</span>)"),
              std::string::npos);
    // The leading answers' bar: widths of the three shares, hidden from screen readers.
    EXPECT_NE(html.find("<div class=\"stack\" aria-hidden=\"true\"><span style=\"width: 57.1%\"></span>"
                        "<span style=\"width: 28.6%\"></span><span style=\"width: 14.3%\"></span></div>"),
              std::string::npos);
    EXPECT_NE(html.find("href=\"question-7.html\""), std::string::npos);
}

TEST(SitePages, AQuestionsPageHoldsEveryFigureInATable) {
    const std::string html = questionPage(board()[0], defaultColours());
    EXPECT_NE(html.find("<title>Question 3: Which evening suits the weekly chat best? - Poll results</title>"),
              std::string::npos);
    EXPECT_NE(html.find("<caption>Votes for each answer: <span class=\"count\">7</span> votes in all</caption>"),
              std::string::npos);
    EXPECT_NE(html.find("<th scope=\"col\">Answer</th><th scope=\"col\" class=\"num\">Votes</th>"), std::string::npos);
    const char* rows[] = {
        "<tr><th scope=\"row\"><span class=\"door-text\">Monday</span><span class=\"bar\" aria-hidden=\"true\">"
        "<span style=\"width: 57.1%\"></span></span></th><td class=\"num count\">4</td>"
        "<td class=\"num percent\">57.1%</td></tr>",
        "<span class=\"door-text\">Wednesday</span>",
        "<td class=\"num count\">2</td><td class=\"num percent\">28.6%</td>",
        "<span class=\"door-text\">Friday</span>",
        "<td class=\"num count\">1</td><td class=\"num percent\">14.3%</td>",
        "<tfoot>\n<tr><th scope=\"row\"><span class=\"door-text\">Has not voted</span><span class=\"bar not-voted\" "
        "aria-hidden=\"true\"><span style=\"width: 25.0%\"></span></span></th><td class=\"num count\">5</td>"
        "<td class=\"num percent\">25.0%</td></tr>\n</tfoot>",
    };
    for (const char* row : rows) EXPECT_NE(html.find(row), std::string::npos) << row;
    EXPECT_EQ(occurrences(html, "<tr>"), 5u) << "the heading row, three answers, the not-voted row";
}

// The tags of a page: door texts are escaped, so every "<" is one of ours.
struct Tag {
    std::string name;
    std::vector<std::string> attributes;
};

std::vector<Tag> tagsOf(const std::string& html) {
    std::vector<Tag> tags;
    for (auto open = html.find('<'); open != std::string::npos; open = html.find('<', open + 1)) {
        const auto close = html.find('>', open);
        std::string inside = html.substr(open + 1, close - open - 1);
        if (inside.starts_with("/")) inside.erase(0, 1);
        Tag tag;
        std::size_t at = inside.find(' ');
        tag.name = inside.substr(0, at);
        while (at != std::string::npos) {
            const auto start = at + 1;
            const auto equals = inside.find('=', start);
            const auto space = inside.find(' ', start);
            if (equals == std::string::npos || (space != std::string::npos && space < equals)) {
                tag.attributes.push_back(inside.substr(start, space - start));  // a bare word (DOCTYPE's html)
                at = space;
                continue;
            }
            tag.attributes.push_back(inside.substr(start, equals - start));
            if (inside[equals + 1] != '"') break;
            at = inside.find(' ', inside.find('"', equals + 2));
        }
        tags.push_back(tag);
    }
    return tags;
}

TEST(SitePages, HostileTextsStayTextOnEveryPage) {
    const std::set<std::string> knownTags = {
        "!DOCTYPE", "html", "head", "meta", "title", "link",  "style",   "body",  "header", "main",  "a",  "h1", "h2",
        "p",        "ol",   "li",   "span", "div",   "table", "caption", "thead", "tbody",  "tfoot", "tr", "th", "td"};
    const std::set<std::string> knownAttributes = {"html", "lang", "charset", "name",        "content", "http-equiv",
                                                   "rel",  "href", "class",   "aria-hidden", "scope",   "style"};
    const auto questions = board();
    for (const auto& page : sitePages(questions, defaultColours())) {
        SCOPED_TRACE(page.name);
        for (const auto& tag : tagsOf(page.html)) {
            EXPECT_TRUE(knownTags.count(tag.name)) << "tag " << tag.name;
            for (const auto& attribute : tag.attributes) EXPECT_TRUE(knownAttributes.count(attribute)) << attribute;
        }
        // Every link stays inside the site, and nothing is fetched from outside it.
        for (auto at = page.html.find("href=\""); at != std::string::npos; at = page.html.find("href=\"", at + 1)) {
            const std::string target = page.html.substr(at + 6, page.html.find('"', at + 6) - at - 6);
            EXPECT_TRUE(target == "index.html" || target == "data:," || target.starts_with("question-")) << target;
        }
        EXPECT_EQ(page.html.find("url("), std::string::npos);
        EXPECT_EQ(page.html.find("@import"), std::string::npos);
    }
    const std::string page = questionPage(questions[1], defaultColours());
    EXPECT_NE(page.find(htmlText(questions[1].text)), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;q&#39;)&lt;/script&gt; &amp; &quot;quotes&quot; ╔═╗"),
              std::string::npos);
    EXPECT_NE(page.find("&lt;/p&gt;&lt;script src=http://evil/x.js&gt;"), std::string::npos) << "the author";
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(page.find("║ yes ║ &amp;amp;"), std::string::npos);
}

TEST(SitePages, ColoursComeFromTheTableTheSysopChanged) {
    const std::string plain = indexPage(board(), defaultColours());
    EXPECT_NE(plain.find(":root { --label: #6c8eff; --value: #a0b8ff; --count: #7fe8f5; --percent: #4caf50; "
                         "--text: #e6e6e6; }"),
              std::string::npos)
        << "1 blue, 9 bright-blue, B bright-cyan, 2 green, 0 the page's own";
    EXPECT_EQ(plain.find("font-weight: bold"), std::string::npos);

    ColourTable table = ColourTable::defaults();
    ASSERT_EQ(table.apply("1=bold-yellow,B=red,0=bright-white"), std::nullopt);
    const std::string changed = indexPage(board(), siteColours(table));
    EXPECT_NE(changed.find("--label: #d7a72a;"), std::string::npos);
    EXPECT_NE(changed.find("--count: #ef5350;"), std::string::npos);
    EXPECT_NE(changed.find("--text: #ffffff;"), std::string::npos);
    EXPECT_NE(changed.find(".label, .number, thead th { font-weight: bold; }"), std::string::npos);
}

TEST(SitePages, QuestionsWithoutFiguresSaySo) {
    PollQuestion fresh;
    fresh.number = 9;
    fresh.text = "Added today?";
    fresh.hasResults = false;
    PollQuestion empty;
    empty.number = 10;
    empty.text = "No answers yet";
    PollQuestion unanswered;
    unanswered.number = 11;
    unanswered.text = "Nobody voted";
    unanswered.notVoted = PollQuestion::NotVoted{20, "100.0"};
    unanswered.answers = {{"Yes", 0, "0.0"}, {"No", 0, "0.0"}};
    const std::vector<PollQuestion> questions = {fresh, empty, unanswered};
    const std::string index = indexPage(questions, defaultColours());
    EXPECT_NE(index.find("No results yet."), std::string::npos);
    EXPECT_NE(index.find("No answers."), std::string::npos);
    EXPECT_NE(index.find("No votes yet."), std::string::npos) << "no answer leads when nobody voted";
    EXPECT_EQ(index.find("Leading"), std::string::npos);
    EXPECT_EQ(index.find("class=\"stack\""), std::string::npos);
    EXPECT_NE(questionPage(fresh, defaultColours()).find("the nightly run has not counted this question"),
              std::string::npos);
    const std::string none = questionPage(empty, defaultColours());
    EXPECT_NE(none.find("This question has no answers."), std::string::npos);
    EXPECT_EQ(none.find("<table>"), std::string::npos);
    EXPECT_NE(indexPage({}, defaultColours()).find("There are no questions on the board."), std::string::npos);
}

TEST(SitePages, AmongTiedLeadingAnswersTheEarlierLeadsHoweverManyTie) {
    // Past 16 answers a sort that is not stable reorders equals.
    for (const std::size_t tied : {3u, 17u, 40u}) {
        SCOPED_TRACE(std::to_string(tied) + " answers tied");
        PollQuestion question;
        question.number = 1;
        question.notVoted = PollQuestion::NotVoted{0, "0.0"};
        question.answers.push_back({"answer 1", 1, "1.0"});  // fewer votes than the tied ones
        for (std::size_t a = 2; a <= tied + 1; ++a)
            question.answers.push_back({"answer " + std::to_string(a), 3, "3.0"});
        const std::string index = indexPage({question}, defaultColours());
        EXPECT_NE(index.find("Leading: <span class=\"door-text\">answer 2</span>"), std::string::npos);
    }
}

TEST(SitePages, BarsAreCappedAndOnePageIsMadePerQuestion) {
    PollQuestion over;
    over.number = 1;
    over.notVoted = PollQuestion::NotVoted{30, "150.0"};  // more empty slots than users
    over.answers = {{"a", 0, "0.0"}};
    EXPECT_NE(questionPage(over, defaultColours())
                  .find("<span style=\"width: 100.0%\"></span></span></th>"
                        "<td class=\"num count\">30</td><td class=\"num percent\">150.0%"),
              std::string::npos);
    const auto pages = sitePages(board(), defaultColours());
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].name, "index.html");
    EXPECT_EQ(pages[1].name, "question-3.html");
    EXPECT_EQ(pages[2].name, "question-7.html");
}

}  // namespace
}  // namespace kwz
