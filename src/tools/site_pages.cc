/*
 * Builds the site's pages as strings in memory: an index of all questions and one page for each.
 * sitePages is the way in; every page is put together from the inside out, rows or figures first,
 * then the content, then the common frame with colours and style. Texts from the door pass through
 * htmlText exactly once, at the point where they enter a template, and from then on the strings
 * are HTML that must not be escaped again. Bars are drawn from the shown percentage text, so bar
 * and figure agree.
 */
#include "tools/site_pages.h"

#include <fmt/format.h>

#include <algorithm>

#include "tools/html_text.h"
#include "tools/site_template.h"

namespace kwz {

namespace {

using namespace fmt::literals;

// Bars are drawn to a tenth of a percent, as the figures are shown.
std::string shareText(double share) { return fmt::format("{:.1f}", share); }

std::string votesWord(std::int64_t votes) { return votes == 1 ? "vote" : "votes"; }

// An empty colour means the page's own text colour, but the template needs a value, so the default
// is spelled out here.
std::string colourValue(const CssColour& colour) { return colour.colour.empty() ? "#e6e6e6" : colour.colour; }

std::string coloursBlock(const SiteColours& colours) {
    std::string bold;
    const std::pair<const char*, const CssColour*> roles[] = {{".label, .number, thead th", &colours.label},
                                                              {".value", &colours.value},
                                                              {".count", &colours.count},
                                                              {".percent", &colours.percent},
                                                              {"body", &colours.text}};
    for (const auto& [selector, colour] : roles) {
        // Only bold roles get a rule, so with none bold the block's last field is empty. The
        // doubled braces come out as single ones.
        if (colour->bold) bold += fmt::format("{} {{ font-weight: bold; }}\n", selector);
    }
    return fmt::format(site::kColours, "label"_a = colourValue(colours.label), "value"_a = colourValue(colours.value),
                       "count"_a = colourValue(colours.count), "percent"_a = colourValue(colours.percent),
                       "text"_a = colourValue(colours.text), "bold"_a = bold);
}

// The title and content go in as they are, so callers must hand over finished HTML. The style is
// passed as an argument rather than joined to the template because fmt reads braces only in the
// template; braces in the CSS or in a question's text are left alone.
std::string page(const std::string& title, const std::string& content, const SiteColours& colours) {
    return fmt::format(site::kPage, "version"_a = KWZ_VERSION, "title"_a = title, "colours"_a = coloursBlock(colours),
                       "style"_a = site::kStyle, "content"_a = content);
}

// Up to three answers with the most votes, the earlier first among equals.
std::vector<const PollAnswer*> leadingAnswers(const PollQuestion& question) {
    // The pointers lead into question.answers, so they hold only while the question lives and its
    // answers are not changed.
    std::vector<const PollAnswer*> answers;
    for (const auto& answer : question.answers) answers.push_back(&answer);
    // Votes of 4, 9, 4 and 7 give 9, 7 and the first 4; a plain sort could pick either 4.
    std::stable_sort(answers.begin(), answers.end(),
                     [](const PollAnswer* a, const PollAnswer* b) { return a->votes > b->votes; });
    // The minimum keeps resize from growing a shorter list with null pointers.
    answers.resize(std::min<std::size_t>(answers.size(), 3));
    return answers;
}

// The order of the checks matters: a question without answers also has a total of 0, and must be
// told apart before the vote test. Past all three there is at least one answer, so leaders.front()
// is valid.
std::string indexFigures(const PollQuestion& question) {
    if (!question.hasResults) return fmt::format(site::kNoFigures, "text"_a = "No results yet.");
    if (question.answers.empty()) return fmt::format(site::kNoFigures, "text"_a = "No answers.");
    if (question.totalVotes() == 0) return fmt::format(site::kNoFigures, "text"_a = "No votes yet.");
    const auto leaders = leadingAnswers(question);
    std::string segments;
    for (const PollAnswer* answer : leaders) {
        // One segment for each leader, at most three; the other answers and the not-voted share
        // have none.
        segments += fmt::format(site::kSegment, "share"_a = shareText(barShare(answer->percent)));
    }
    const std::int64_t votes = question.totalVotes();
    return fmt::format(site::kIndexFigures, "votes"_a = votes, "votesWord"_a = votesWord(votes),
                       "leader"_a = htmlText(leaders.front()->text),
                       "leaderPercent"_a = htmlText(leaders.front()->percent), "segments"_a = segments);
}

std::string indexItem(const PollQuestion& question) {
    return fmt::format(site::kIndexItem, "page"_a = questionPageName(question.number), "number"_a = question.number,
                       "question"_a = htmlText(question.text), "date"_a = htmlText(question.dateEntered),
                       "author"_a = htmlText(question.author), "figures"_a = indexFigures(question));
}

// The answer must already be HTML, while the percentage is escaped here. The kind is put in
// unchanged: empty for an answer, " not-voted" with its leading space for the last row.
std::string row(const std::string& answer, std::int64_t votes, const std::string& percent, const char* kind) {
    return fmt::format(site::kRow, "answer"_a = answer, "kind"_a = kind, "share"_a = shareText(barShare(percent)),
                       "votes"_a = votes, "percent"_a = htmlText(percent));
}

std::string resultsOf(const PollQuestion& question) {
    if (!question.hasResults) {
        return fmt::format(site::kNoFigures,
                           "text"_a = "No results yet: the nightly run has not counted this question.");
    }
    if (question.answers.empty()) return fmt::format(site::kNoFigures, "text"_a = "This question has no answers.");
    std::string rows;
    // Answers keep the question's own order here, unlike the index, which ranks them by votes.
    for (const auto& answer : question.answers) rows += row(htmlText(answer.text), answer.votes, answer.percent, "");
    std::string notVoted;
    if (question.notVoted)
        notVoted = row("Has not voted", question.notVoted->count, question.notVoted->percent, " not-voted");
    // People who have not voted are not in this total: answers with 4 and 3 votes and 5 not voted
    // show 7 votes.
    const std::int64_t votes = question.totalVotes();
    return fmt::format(site::kResultsTable, "votes"_a = votes, "votesWord"_a = votesWord(votes), "rows"_a = rows,
                       "notVoted"_a = notVoted);
}

}  // namespace

// Used both for the link in the index and for the page's own name, so the two always match. Two
// questions with the same number would get the same name.
std::string questionPageName(std::int32_t number) { return fmt::format("question-{}.html", number); }

std::string indexPage(const std::vector<PollQuestion>& questions, const SiteColours& colours) {
    std::string items;
    for (const auto& question : questions) items += indexItem(question);
    // An empty board still gets an index, with this sentence and no items.
    const std::string summary = questions.empty()       ? "There are no questions on the board."
                                : questions.size() == 1 ? "1 question."
                                                        : fmt::format("{} questions.", questions.size());
    return page("Poll results", fmt::format(site::kIndex, "summary"_a = summary, "items"_a = items), colours);
}

std::string questionPage(const PollQuestion& question, const SiteColours& colours) {
    const std::string text = htmlText(question.text);
    const std::string content = fmt::format(site::kQuestion, "number"_a = question.number, "question"_a = text,
                                            "date"_a = htmlText(question.dateEntered),
                                            "author"_a = htmlText(question.author), "results"_a = resultsOf(question));
    // The text was escaped above and serves both the content and the title, which page() does not
    // escape.
    return page(fmt::format("Question {}: {} - Poll results", question.number, text), content, colours);
}

std::vector<SitePage> sitePages(const std::vector<PollQuestion>& questions, const SiteColours& colours) {
    std::vector<SitePage> pages;
    // The index comes first and is there even without questions; the question pages follow in the
    // order given.
    pages.push_back({"index.html", indexPage(questions, colours)});
    for (const auto& question : questions) {
        pages.push_back({questionPageName(question.number), questionPage(question, colours)});
    }
    return pages;
}

}  // namespace kwz
