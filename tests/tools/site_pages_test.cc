/*
 * Builds the pages of a results site from questions made up in memory and searches the finished
 * text for the pieces that matter. Most tests share board(), defaultColours() and facts(), change
 * one thing and call indexPage, questionPage or sitePages. They pin the figures and bars, the
 * escaping of texts, the colours on both grounds, the page names that outside links rely on and
 * the JSON file that comes last in the set. Exact markup is compared, so a change to a page's HTML
 * has to be made here as well.
 */
#include "tools/site_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "tools/html_text.h"

namespace kwz {
namespace {

// The door's example question, and one whose every text is hostile.
std::vector<PollQuestion> board() {
    // The number is 3 although this is the first question in the list, so a page that used the
    // position instead of the number would be noticed. The percentages are strings that the pages
    // show as they stand.
    PollQuestion chat;
    chat.number = 3;
    chat.text = "Which evening suits the weekly chat best?";
    chat.dateEntered = "031596";
    chat.author = "TEST CALLER";
    chat.notVoted = PollQuestion::NotVoted{5, "25.0"};
    chat.answers = {{"Monday", 4, "57.1"}, {"Wednesday", 2, "28.6"}, {"Friday", 1, "14.3"}};

    PollQuestion hostile;
    hostile.number = 7;
    // Holds what HTML treats specially: angle brackets, both kinds of quotes and an ampersand. The
    // three bytes at the end are box-drawing characters in the PC's character set and have to come
    // out as ╔═╗.
    hostile.text = "<script>alert('q')</script> & \"quotes\" \xc9\xcd\xbb";
    hostile.dateEntered = "<b>";
    hostile.author = "</p><script src=http://evil/x.js></script>";
    hostile.notVoted = PollQuestion::NotVoted{0, "0.0"};
    // The second answer already contains \"&amp;\" as typed text. It has to be escaped once more,
    // to \"&amp;amp;\", or a browser would show a bare ampersand.
    hostile.answers = {{"<img src=x onerror=alert(1)>", 1, "50.0"}, {"\xba yes \xba &amp;", 1, "50.0"}};
    return {chat, hostile};
}

// 32-bit FNV-1a of the sample question's date, a line feed and its text.
const std::string kChatHash = "ec06e6c3";

SiteColours defaultColours() { return siteColours(ColourTable::defaults()); }

// A site title with markup in it; made at 2024-03-15 04:30:07 UTC.
SiteFacts facts() {
    using namespace std::chrono;
    return SiteFacts{"Night <Owl> & \"Co\" BBS", sys_days{year{2024} / 3 / 15} + hours{4} + minutes{30} + seconds{7},
                     true};
}

// Moves on by one character after a match, so overlapping matches would count too; the tag
// searched for below cannot overlap itself.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(SitePages, TheIndexListsEveryQuestionWithItsFiguresAndLink) {
    const std::string html = indexPage(board(), defaultColours(), facts());
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
    EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
    EXPECT_NE(html.find("2 questions."), std::string::npos);
    EXPECT_NE(html.find("<a href=\"q-which-evening-suits-the-weekly-chat-best-"), std::string::npos)
        << "the link stays with the question";
    EXPECT_NE(html.find(".html\"><span class=\"number\">3.</span> <span class=\"door-text\">"
                        "Which evening suits the weekly chat best?</span></a>"),
              std::string::npos);
    // The readable date is for people, the datetime attribute for machines, and the title keeps
    // the six digits as the board stored them.
    EXPECT_NE(html.find("<span class=\"value\"><time datetime=\"1996-03-15\" title=\"031596\">15 March 1996</time>"
                        "</span>"),
              std::string::npos);
    EXPECT_NE(html.find("<span class=\"value\">&lt;b&gt;</span>"), std::string::npos) << "a date that is none, raw";
    EXPECT_NE(html.find("TEST CALLER"), std::string::npos);
    // The 7 votes are the sum 4 + 2 + 1 of the answers; the 5 who have not voted are left out of
    // it.
    EXPECT_NE(html.find("<span class=\"count\">7</span> votes. Leading: <span class=\"door-text\">Monday</span> "
                        "(<span class=\"percent\">57.1%</span>)"),
              std::string::npos);
    // The leading answers' bar: widths of the three shares, hidden from screen readers.
    EXPECT_NE(html.find("<div class=\"stack\" aria-hidden=\"true\"><span style=\"width: 57.1%\"></span>"
                        "<span style=\"width: 28.6%\"></span><span style=\"width: 14.3%\"></span></div>"),
              std::string::npos);
    EXPECT_NE(html.find("href=\"" + permanentPageName(board()[1]) + "\""), std::string::npos);
}

TEST(SitePages, AQuestionsPageHoldsEveryFigureInATable) {
    // The second argument is the permanent name, which the page gives as its canonical address
    // whichever file it is written to.
    const std::string html = questionPage(board()[0], permanentPageName(board()[0]), defaultColours(), facts());
    EXPECT_NE(
        html.find(
            "<title>Question 3: Which evening suits the weekly chat best? - Night &lt;Owl&gt; &amp; &quot;Co&quot; "
            "BBS</title>"),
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
    // Checks that the pieces are there, not their order; the count of rows after it catches an
    // extra or a missing one.
    for (const char* row : rows) EXPECT_NE(html.find(row), std::string::npos) << row;
    EXPECT_EQ(occurrences(html, "<tr>"), 5u) << "the heading row, three answers, the not-voted row";
}

// The tags of a page: door texts are escaped, so every "<" is one of ours.
struct Tag {
    std::string name;
    std::vector<std::string> attributes;
};

// A plain scan, not a parser: a tag runs from \"<\" to the next \">\", and the slash of a closing
// tag is dropped so that both ends give the same name. That is enough because an unescaped \"<\"
// in a text would turn up here as a tag of its own.
std::vector<Tag> tagsOf(const std::string& html) {
    std::vector<Tag> tags;
    for (auto open = html.find('<'); open != std::string::npos; open = html.find('<', open + 1)) {
        const auto close = html.find('>', open);
        std::string inside = html.substr(open + 1, close - open - 1);
        if (inside.starts_with("/")) inside.erase(0, 1);
        Tag tag;
        std::size_t at = inside.find(' ');
        // With no blank in the tag, at is npos: the whole text is the name and the attribute loop
        // does not start.
        tag.name = inside.substr(0, at);
        while (at != std::string::npos) {
            const auto start = at + 1;
            const auto equals = inside.find('=', start);
            const auto space = inside.find(' ', start);
            // No equals sign ahead, or a blank before it, means a word without a value. For
            // \"!DOCTYPE html\" the word is html, space is npos, substr stops at the end of the
            // text and the loop ends.
            if (equals == std::string::npos || (space != std::string::npos && space < equals)) {
                tag.attributes.push_back(inside.substr(start, space - start));  // a bare word (DOCTYPE's html)
                at = space;
                continue;
            }
            tag.attributes.push_back(inside.substr(start, equals - start));
            if (inside[equals + 1] != '"') break;
            // Looks for the closing quote first and for the next blank after that. In
            // content=\"width=device-width, initial-scale=1\" the blank inside the value would
            // otherwise pass for the start of another attribute.
            at = inside.find(' ', inside.find('"', equals + 2));
        }
        tags.push_back(tag);
    }
    return tags;
}

TEST(SitePages, HostileTextsStayTextOnEveryPage) {
    // Lists what may appear instead of what may not. script and img are missing here, as are src
    // and onerror further down, so a text that got through unescaped fails by its tag or its
    // attribute. A new element or attribute in the pages has to be added to these sets.
    const std::set<std::string> knownTags = {"!DOCTYPE", "html",   "head", "meta", "title", "link",    "style",
                                             "body",     "header", "main", "a",    "h1",    "h2",      "p",
                                             "ol",       "li",     "span", "div",  "table", "caption", "thead",
                                             "tbody",    "tfoot",  "tr",   "th",   "td",    "ul",      "time"};
    const std::set<std::string> knownAttributes = {"html",       "lang",  "charset",  "name",  "content",
                                                   "http-equiv", "rel",   "href",     "class", "aria-hidden",
                                                   "scope",      "style", "datetime", "title"};
    const auto questions = board();
    // The set includes results.json; it holds no \"<\", so tagsOf finds nothing in it.
    for (const auto& page : sitePages(questions, defaultColours(), facts())) {
        SCOPED_TRACE(page.name);
        for (const auto& tag : tagsOf(page.html)) {
            EXPECT_TRUE(knownTags.count(tag.name)) << "tag " << tag.name;
            for (const auto& attribute : tag.attributes) EXPECT_TRUE(knownAttributes.count(attribute)) << attribute;
        }
        // Every link stays inside the site, and nothing is fetched from outside it.
        for (auto at = page.html.find("href=\""); at != std::string::npos; at = page.html.find("href=\"", at + 1)) {
            // 6 is the length of href=\" and the target ends at the next quote.
            const std::string target = page.html.substr(at + 6, page.html.find('"', at + 6) - at - 6);
            EXPECT_TRUE(target == "index.html" || target == "data:," || target.starts_with("question-") ||
                        (target.starts_with("q-") &&
                         target.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") == std::string::npos))
                << target;
        }
        // These are the two ways a style sheet can load something, which the check of the links
        // would not see.
        EXPECT_EQ(page.html.find("url("), std::string::npos);
        EXPECT_EQ(page.html.find("@import"), std::string::npos);
    }
    const std::string page = questionPage(questions[1], permanentPageName(questions[1]), defaultColours(), facts());
    // htmlText is the pages' own helper, so agreeing with it would not reveal a mistake in it. The
    // literals after it spell out the escaped result independently.
    EXPECT_NE(page.find(htmlText(questions[1].text)), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;q&#39;)&lt;/script&gt; &amp; &quot;quotes&quot; ╔═╗"),
              std::string::npos);
    EXPECT_NE(page.find("&lt;/p&gt;&lt;script src=http://evil/x.js&gt;"), std::string::npos) << "the author";
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(page.find("║ yes ║ &amp;amp;"), std::string::npos);
}

TEST(SitePages, ColoursComeFromTheTableTheSysopChanged) {
    const std::string plain = indexPage(board(), defaultColours(), facts());
    EXPECT_NE(plain.find(":root { --label: #6c8eff; --value: #a0b8ff; --count: #7fe8f5; --percent: #4caf50; "
                         "--text: #e6e6e6; }"),
              std::string::npos)
        << "1 blue, 9 bright-blue, B bright-cyan, 2 green, 0 the page's own";
    EXPECT_EQ(plain.find("font-weight: bold"), std::string::npos);

    ColourTable table = ColourTable::defaults();
    // Changes three codes in one call; nullopt means the whole text was accepted. Each code drives
    // one variable: 1 the label, B the count and 0 the text.
    ASSERT_EQ(table.apply("1=bold-yellow,B=red,0=bright-white"), std::nullopt);
    const std::string changed = indexPage(board(), siteColours(table), facts());
    EXPECT_NE(changed.find("--label: #d7a72a;"), std::string::npos);
    EXPECT_NE(changed.find("--count: #ef5350;"), std::string::npos);
    EXPECT_NE(changed.find("--text: #ffffff;"), std::string::npos);
    // Bold cannot be carried by a colour variable, so it arrives as a rule of its own, and only
    // when a code asks for it: the default table above yields none.
    EXPECT_NE(changed.find(".label, .number, thead th { font-weight: bold; }"), std::string::npos);
    EXPECT_NE(plain.find("@media (prefers-color-scheme: light) { :root { --label: #2f54d0; --value: #3b5bdb; "
                         "--count: #006d7a; --percent: #2e7d32; --text: #1b1d22; } }"),
              std::string::npos)
        << "the same codes on the light page";
    EXPECT_NE(changed.find("--label: #8a6500;"), std::string::npos) << "yellow on the light page";
}

TEST(SitePages, QuestionsWithoutFiguresSaySo) {
    // Three different reasons for having no leader: not counted yet, no answers to choose from,
    // and answers with no votes. Each has its own wording, and since none of the three has a vote,
    // \"Leading\" and the bar may not appear anywhere on the index.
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
    const std::string index = indexPage(questions, defaultColours(), facts());
    EXPECT_NE(index.find("No results yet."), std::string::npos);
    EXPECT_NE(index.find("No answers."), std::string::npos);
    EXPECT_NE(index.find("No votes yet."), std::string::npos) << "no answer leads when nobody voted";
    EXPECT_EQ(index.find("Leading"), std::string::npos);
    EXPECT_EQ(index.find("class=\"stack\""), std::string::npos);
    EXPECT_NE(questionPage(fresh, permanentPageName(fresh), defaultColours(), facts())
                  .find("the nightly run has not counted this question"),
              std::string::npos);
    const std::string none = questionPage(empty, permanentPageName(empty), defaultColours(), facts());
    EXPECT_NE(none.find("This question has no answers."), std::string::npos);
    // Without answers the table is left out altogether instead of being shown empty.
    EXPECT_EQ(none.find("<table>"), std::string::npos);
    EXPECT_NE(indexPage({}, defaultColours(), facts()).find("There are no questions on the board."), std::string::npos);
}

TEST(SitePages, AmongTiedLeadingAnswersTheEarlierLeadsHoweverManyTie) {
    // Past 16 answers a sort that is not stable reorders equals.
    for (const std::size_t tied : {3u, 17u, 40u}) {
        SCOPED_TRACE(std::to_string(tied) + " answers tied");
        PollQuestion question;
        question.number = 1;
        question.notVoted = PollQuestion::NotVoted{0, "0.0"};
        // Puts the tied answers behind one with fewer votes, so that simply taking the first
        // answer would fail. For tied = 3 the answers 2, 3 and 4 have three votes each, and answer
        // 2 must lead.
        question.answers.push_back({"answer 1", 1, "1.0"});  // fewer votes than the tied ones
        for (std::size_t a = 2; a <= tied + 1; ++a)
            question.answers.push_back({"answer " + std::to_string(a), 3, "3.0"});
        const std::string index = indexPage({question}, defaultColours(), facts());
        EXPECT_NE(index.find("Leading: <span class=\"door-text\">answer 2</span>"), std::string::npos);
    }
}

TEST(SitePages, BarsAreCappedAndOnePageIsMadePerQuestion) {
    PollQuestion over;
    over.number = 1;
    over.notVoted = PollQuestion::NotVoted{30, "150.0"};  // more empty slots than users
    over.answers = {{"a", 0, "0.0"}};
    // Only the bar's width is cut to 100.0%; the cell beside it still shows the true 150.0%.
    EXPECT_NE(questionPage(over, permanentPageName(over), defaultColours(), facts())
                  .find("<span style=\"width: 100.0%\"></span></span></th>"
                        "<td class=\"num count\">30</td><td class=\"num percent\">150.0%"),
              std::string::npos);
    const auto pages = sitePages(board(), defaultColours(), facts());
    // One index, two pages for each of the two questions and the JSON file: 1 + 2 * 2 + 1 = 6. The
    // order is pinned too, as other tests take the JSON from the end.
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[0].name, "index.html");
    EXPECT_EQ(pages[1].name, "question-3.html");
    EXPECT_EQ(pages[2].name, permanentPageName(board()[0]));
    EXPECT_EQ(pages[3].name, "question-7.html");
    EXPECT_EQ(pages[4].name, permanentPageName(board()[1]));
    EXPECT_EQ(pages[5].name, "results.json");
    EXPECT_EQ(pages[1].html, pages[2].html) << "the number's page and the permanent one are the same page";
    EXPECT_NE(pages[1].html.find("<link rel=\"canonical\" href=\"" + pages[2].name + "\">"), std::string::npos);
}

TEST(SitePages, EveryPageNamesTheSiteAndWhenItsResultsWereMade) {
    const char* made[] = {"Counted by the nightly run on", "Read from the board's files on"};
    for (const bool tonight : {true, false}) {
        SiteFacts site = facts();
        site.countedByTheRun = tonight;
        for (const auto& page : sitePages(board(), defaultColours(), site)) {
            // sitePages also returns results.json, which has no heading or markup to look for.
            if (!page.name.ends_with(".html")) continue;
            SCOPED_TRACE(page.name);
            EXPECT_NE(page.html.find("<a class=\"home\" href=\"index.html\">Night &lt;Owl&gt; &amp; &quot;Co&quot; "
                                     "BBS</a>"),
                      std::string::npos);
            EXPECT_NE(page.html.find(std::string(made[tonight ? 0 : 1]) +
                                     " <time datetime=\"2024-03-15T04:30:07Z\">15 March 2024, 04:30 UTC</time>"),
                      std::string::npos);
        }
    }
}

TEST(SitePages, TheIndexBarHasALegendOfItsAnswersInTheBarsOrder) {
    PollQuestion question = board()[0];
    // Out of order on purpose: by votes the bar runs Tuesday 4, Friday 2, Monday 1, and Sunday is
    // fourth and falls away.
    question.answers = {{"Monday", 1, "14.3"}, {"<Tuesday>", 4, "57.1"}, {"Friday", 2, "28.6"}, {"Sunday", 0, "0.0"}};
    const std::string index = indexPage({question}, defaultColours(), facts());
    const std::string legend[] = {"<span class=\"door-text\">&lt;Tuesday&gt;</span> <span class=\"percent\">57.1%",
                                  "<span class=\"door-text\">Friday</span> <span class=\"percent\">28.6%",
                                  "<span class=\"door-text\">Monday</span> <span class=\"percent\">14.3%"};
    const auto list = index.find("<ul class=\"legend\">");
    ASSERT_NE(list, std::string::npos);
    std::size_t at = list;
    for (const auto& item : legend) {
        // Searching on from the previous match proves the order as well as the presence. If an
        // item is missing, at stays where it was, so one failure does not spoil the search for the
        // rest.
        const auto found = index.find("<li><span class=\"swatch\" aria-hidden=\"true\"></span>" + item, at);
        EXPECT_NE(found, std::string::npos) << item << " after the one before";
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(index.find("Sunday"), std::string::npos) << "three answers at most";
    // The colours are assigned by position, so legend and bar agree only as long as both list the
    // answers in the same order.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NE(index.find(".legend li:nth-child(" + std::to_string(n) + ") .swatch"), std::string::npos)
            << "each swatch has its segment's colour";
    }
}

TEST(SitePages, APageNameStaysWithItsQuestionThroughARenumbering) {
    PollQuestion chat = board()[0];
    // Pinned: a link from another site must find the question in every later version.
    EXPECT_EQ(permanentPageName(chat), "q-which-evening-suits-the-weekly-chat-best-" + kChatHash + ".html");
    // What changes when questions are moved up or counted again must leave the name alone; the
    // date is part of the hash, so another day gives another name.
    PollQuestion renumbered = chat;
    renumbered.number = 2;
    renumbered.answers.clear();
    renumbered.author = "SOMEONE ELSE";
    EXPECT_EQ(permanentPageName(renumbered), permanentPageName(chat)) << "number, figures and author are no part";
    PollQuestion otherDay = chat;
    otherDay.dateEntered = "031696";
    EXPECT_NE(permanentPageName(otherDay), permanentPageName(chat));

    struct Case {
        std::string text;
        std::string slug;  // the name without "q-" and "-hash.html"
    };
    // Letters are lowered and a run of other characters becomes one hyphen, with none left at the
    // ends. The limit is 40 characters: 30 a's and 30 b's are cut back to the last whole word,
    // while a single word of 50 is cut at 40. The sample question's slug is exactly 40 long and
    // stays whole.
    const Case cases[] = {
        {"<script>alert('x')</script> \xc9\xcd\xbb Caf\x82?", "script-alert-x-script-caf"},
        {"\xc9\xcd\xbb", ""},
        {std::string(30, 'a') + " " + std::string(30, 'b'), std::string(30, 'a')},
        {std::string(50, 'c'), std::string(40, 'c')},
    };
    for (const auto& c : cases) {
        PollQuestion question = chat;
        question.text = c.text;
        const std::string name = permanentPageName(question);
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-."), std::string::npos);
        ASSERT_TRUE(name.starts_with("q-") && name.ends_with(".html"));
        // Takes off \"q-\" in front and \".html\" behind, 2 + 5 = 7 characters.
        const std::string middle = name.substr(2, name.size() - 7);
        // The last 9 characters are a hyphen and the eight hash digits. A text without letters or
        // digits leaves the hash alone, 8 characters, and so an empty slug.
        EXPECT_EQ(middle.size() > 9 ? middle.substr(0, middle.size() - 9) : "", c.slug);
    }

    // Date and text are the same for the first two, so their plain names would collide and one
    // page would overwrite the other. The first in the list keeps the plain name and the next gets
    // -2, which makes the names of such twins depend on their order.
    const auto names = permanentPageNames({chat, renumbered, otherDay});
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], permanentPageName(chat));
    EXPECT_EQ(names[1], "q-which-evening-suits-the-weekly-chat-best-" + kChatHash + "-2.html")
        << "the same date and text twice: two pages";
    EXPECT_EQ(names[2], permanentPageName(otherDay));
}

TEST(SitePages, ResultsJsonHoldsEveryFigureOfThePagesAndNoMarkup) {
    const auto questions = board();
    const auto pages = sitePages(questions, defaultColours(), facts());
    // The JSON comes last and uses the same html field as the pages. The reference stays valid
    // because pages lives to the end of the test.
    const std::string& bytes = pages.back().html;
    // The title and the hostile question do contain these characters. They are written as JSON
    // escapes, which parse turns back, so the comparisons below still see the original text.
    EXPECT_EQ(bytes.find_first_of("<>&"), std::string::npos) << "escaped inside the strings";
    const auto document = nlohmann::json::parse(bytes);
    EXPECT_EQ(document["title"], "Night <Owl> & \"Co\" BBS");
    EXPECT_EQ(document["madeAt"], "2024-03-15T04:30:07Z");
    EXPECT_EQ(document["countedByTheRun"], true);
    ASSERT_EQ(document["questions"].size(), 2u);
    const auto& chat = document["questions"][0];
    EXPECT_EQ(chat["number"], 3);
    EXPECT_EQ(chat["page"], permanentPageName(questions[0]));
    EXPECT_EQ(chat["numberPage"], "question-3.html");
    EXPECT_EQ(chat["question"], "Which evening suits the weekly chat best?");
    EXPECT_EQ(chat["dateEntered"], "031596");
    EXPECT_EQ(chat["date"], "1996-03-15");
    EXPECT_EQ(chat["author"], "TEST CALLER");
    EXPECT_EQ(chat["totalVotes"], 7);
    // Answer numbers counted from 1, most votes first. With 4, 2 and 1 votes the order happens to
    // be that of the answers.
    EXPECT_EQ(chat["leadingAnswers"], nlohmann::json::parse("[1, 2, 3]"));
    // The percentage is a number here, 25.0, while the question itself holds it as the string
    // \"25.0\".
    EXPECT_EQ(chat["notVoted"], nlohmann::json::parse(R"({"count": 5, "percent": 25.0})"));
    EXPECT_EQ(chat["answers"], nlohmann::json::parse(R"([{"number": 1, "text": "Monday", "votes": 4, "percent": 57.1},
        {"number": 2, "text": "Wednesday", "votes": 2, "percent": 28.6},
        {"number": 3, "text": "Friday", "votes": 1, "percent": 14.3}])"));
    const auto& hostile = document["questions"][1];
    EXPECT_EQ(hostile["question"], "<script>alert('q')</script> & \"quotes\" ╔═╗") << "decoded, as the page shows it";
    // The key is present with null, and dateEntered carries the stored text beside it.
    EXPECT_EQ(hostile["date"], nullptr) << "a date that is none";
    // The bytes are decoded to UTF-8 but not escaped for HTML: \"&amp;\" stays as typed, so
    // whoever puts it on a page has to escape it there.
    EXPECT_EQ(hostile["answers"][1]["text"], "║ yes ║ &amp;");
}

}  // namespace
}  // namespace kwz
