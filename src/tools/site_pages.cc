/*
 * Builds the whole site in memory as a list of file names and contents. sitePages works out the
 * permanent names once, then makes the index, two copies of each question's page and the JSON from
 * them. Board texts pass through htmlText and the site's title through htmlEscaped on their way
 * into the templates, and page wraps the finished content in the common frame. Nothing is written
 * to disk here.
 */
#include "tools/site_pages.h"

#include <fmt/format.h>

#include "tools/door_date.h"
#include "tools/html_text.h"
#include "tools/leading_answers.h"
#include "tools/results_json.h"
#include "tools/site_template.h"

namespace kwz {

namespace {

using namespace fmt::literals;

// Bars are drawn to a tenth of a percent, as the figures are shown.
std::string shareText(double share) { return fmt::format("{:.1f}", share); }

std::string votesWord(std::int64_t votes) { return votes == 1 ? "vote" : "votes"; }

// An empty colour means the table gave none for that code, so the page's own text colour stands
// in; the function below does the same for the light page.
std::string colourValue(const CssColour& colour) { return colour.colour.empty() ? "#e6e6e6" : colour.colour; }
std::string lightValue(const CssColour& colour) { return colour.light.empty() ? "#1b1d22" : colour.light; }

std::string coloursBlock(const SiteColours& colours) {
    std::string bold;
    const std::pair<const char*, const CssColour*> roles[] = {{".label, .number, thead th", &colours.label},
                                                              {".value", &colours.value},
                                                              {".count", &colours.count},
                                                              {".percent", &colours.percent},
                                                              {"body", &colours.text}};
    for (const auto& [selector, colour] : roles) {
        // Doubled braces are how fmt writes a single one: a bold value colour gives the rule
        // .value { font-weight: bold; }. Roles that are not bold add nothing.
        if (colour->bold) bold += fmt::format("{} {{ font-weight: bold; }}\n", selector);
    }
    return fmt::format(site::kColours, "label"_a = colourValue(colours.label), "value"_a = colourValue(colours.value),
                       "count"_a = colourValue(colours.count), "percent"_a = colourValue(colours.percent),
                       "text"_a = colourValue(colours.text), "labelLight"_a = lightValue(colours.label),
                       "valueLight"_a = lightValue(colours.value), "countLight"_a = lightValue(colours.count),
                       "percentLight"_a = lightValue(colours.percent), "textLight"_a = lightValue(colours.text),
                       "bold"_a = bold);
}

// title and content must arrive as finished HTML, since they are inserted as they are; only
// facts.title is escaped here. An empty canonical leaves the canonical element out, as the index
// does.
std::string page(const std::string& title, const std::string& content, const SiteColours& colours,
                 const SiteFacts& facts, const std::string& canonical = {}) {
    const char* made = facts.countedByTheRun ? "Counted by the nightly run on" : "Read from the board's files on";
    // fmt reads fields only in the template, not in the arguments. Braces in the style sheet or in
    // a question's text therefore come out unchanged and need no doubling.
    return fmt::format(site::kPage, "version"_a = KWZ_VERSION, "title"_a = title,
                       "canonical"_a = canonical.empty() ? "" : fmt::format(site::kCanonical, "page"_a = canonical),
                       "colours"_a = coloursBlock(colours), "style"_a = site::kStyle,
                       "siteTitle"_a = htmlEscaped(facts.title), "made"_a = made, "madeIso"_a = isoTime(facts.madeAt),
                       "madeText"_a = writtenTime(facts.madeAt), "content"_a = content);
}

// The written date where the door's text is one; else the text as stored.
std::string dateHtml(const std::string& dateEntered) {
    // Both forms are handed to the template when the date is understood, so the text the door
    // stored is not lost.
    const auto date = doorDate(dateEntered);
    if (!date) return htmlText(dateEntered);
    return fmt::format(site::kDate, "iso"_a = isoDate(*date), "raw"_a = htmlText(dateEntered),
                       "written"_a = writtenDate(*date));
}

// The early returns come before leadingAnswers because leaders.front() further down needs at least
// one leader. A question without results is told apart from one that was counted but has no votes.
std::string indexFigures(const PollQuestion& question) {
    if (!question.hasResults) return fmt::format(site::kNoFigures, "text"_a = "No results yet.");
    if (question.answers.empty()) return fmt::format(site::kNoFigures, "text"_a = "No answers.");
    if (question.totalVotes() == 0) return fmt::format(site::kNoFigures, "text"_a = "No votes yet.");
    const auto leaders = leadingAnswers(question);
    std::string segments, legend;
    for (const PollAnswer* answer : leaders) {
        // The bar needs a number, so the stored percentage text goes through barShare and is cut
        // to one decimal, a share of 12.34 becoming 12.3. The legend prints the stored text
        // itself.
        segments += fmt::format(site::kSegment, "share"_a = shareText(barShare(answer->percent)));
        legend += fmt::format(site::kLegendItem, "answer"_a = htmlText(answer->text),
                              "percent"_a = htmlText(answer->percent));
    }
    const std::int64_t votes = question.totalVotes();
    return fmt::format(site::kIndexFigures, "votes"_a = votes, "votesWord"_a = votesWord(votes),
                       "leader"_a = htmlText(leaders.front()->text),
                       "leaderPercent"_a = htmlText(leaders.front()->percent), "segments"_a = segments,
                       "legend"_a = legend);
}

std::string indexItem(const PollQuestion& question, const std::string& permanentPage) {
    return fmt::format(site::kIndexItem, "page"_a = permanentPage, "number"_a = question.number,
                       "question"_a = htmlText(question.text), "date"_a = dateHtml(question.dateEntered),
                       "author"_a = htmlText(question.author), "figures"_a = indexFigures(question));
}

// answer is inserted as it is, so the caller escapes board text first; percent is escaped here.
std::string row(const std::string& answer, std::int64_t votes, const std::string& percent, const char* kind) {
    return fmt::format(site::kRow, "answer"_a = answer, "kind"_a = kind, "share"_a = shareText(barShare(percent)),
                       "votes"_a = votes, "percent"_a = htmlText(percent));
}

std::string resultsOf(const PollQuestion& question) {
    if (!question.hasResults) {
        return fmt::format(site::kNoFigures,
                           "text"_a = "No results yet: the nightly run has not counted this question.");
    }
    // Unlike on the index, a question with answers but no votes goes on to get its full table,
    // with 0 votes in it.
    if (question.answers.empty()) return fmt::format(site::kNoFigures, "text"_a = "This question has no answers.");
    std::string rows;
    for (const auto& answer : question.answers) rows += row(htmlText(answer.text), answer.votes, answer.percent, "");
    // Stays empty when the question carries no such figure, and the table then has no row for it.
    std::string notVoted;
    if (question.notVoted)
        notVoted = row("Has not voted", question.notVoted->count, question.notVoted->percent, " not-voted");
    const std::int64_t votes = question.totalVotes();
    return fmt::format(site::kResultsTable, "votes"_a = votes, "votesWord"_a = votesWord(votes), "rows"_a = rows,
                       "notVoted"_a = notVoted);
}

std::string indexOf(const std::vector<PollQuestion>& questions, const std::vector<std::string>& permanentPages,
                    const SiteColours& colours, const SiteFacts& facts) {
    std::string items;
    // Both lists are read with the same index, so permanentPages must hold one name per question
    // in the same order.
    for (std::size_t q = 0; q < questions.size(); ++q) items += indexItem(questions[q], permanentPages[q]);
    const std::string summary = questions.empty()       ? "There are no questions on the board."
                                : questions.size() == 1 ? "1 question."
                                                        : fmt::format("{} questions.", questions.size());
    return page("Poll results - " + htmlEscaped(facts.title),
                fmt::format(site::kIndex, "summary"_a = summary, "items"_a = items), colours, facts);
}

}  // namespace

// For a caller that has only the questions. sitePages calls indexOf directly, with the names it
// already holds.
std::string indexPage(const std::vector<PollQuestion>& questions, const SiteColours& colours, const SiteFacts& facts) {
    return indexOf(questions, permanentPageNames(questions), colours, facts);
}

std::string questionPage(const PollQuestion& question, const std::string& permanentPage, const SiteColours& colours,
                         const SiteFacts& facts) {
    const std::string text = htmlText(question.text);
    const std::string content = fmt::format(
        site::kQuestion, "number"_a = question.number, "question"_a = text, "date"_a = dateHtml(question.dateEntered),
        "author"_a = htmlText(question.author), "results"_a = resultsOf(question), "permanent"_a = permanentPage);
    // The permanent page is passed as the canonical one, so a copy of this HTML under another name
    // still points to it.
    return page(fmt::format("Question {}: {} - {}", question.number, text, htmlEscaped(facts.title)), content, colours,
                facts, permanentPage);
}

std::vector<SitePage> sitePages(const std::vector<PollQuestion>& questions, const SiteColours& colours,
                                const SiteFacts& facts) {
    // Index links, file names and results.json all use this one list, which keeps them in
    // agreement.
    const std::vector<std::string> permanentPages = permanentPageNames(questions);
    std::vector<SitePage> pages;
    pages.push_back({"index.html", indexOf(questions, permanentPages, colours, facts)});
    for (std::size_t q = 0; q < questions.size(); ++q) {
        const std::string html = questionPage(questions[q], permanentPages[q], colours, facts);
        // The same HTML goes out under the numbered name and the permanent one. With the index and
        // results.json, 3 questions make 1 + 2 * 3 + 1 = 8 files.
        pages.push_back({questionPageName(questions[q].number), html});
        pages.push_back({permanentPages[q], html});
    }
    pages.push_back({"results.json", resultsJson(questions, permanentPages, facts)});
    return pages;
}

}  // namespace kwz
