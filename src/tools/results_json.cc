#include "tools/results_json.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "terminal/cp437.h"
#include "tools/door_date.h"
#include "tools/leading_answers.h"
#include "tools/question_page_name.h"

namespace kwz {

namespace {

using json = nlohmann::ordered_json;

std::string utf8(const std::string& doorBytes) {
    std::string text;
    appendCp437(text, doorBytes);
    return text;
}

// A shown percentage as a number; a display edited by hand may show a text
// that is none, which stays null rather than a guess.
json percentValue(const std::string& shown) {
    if (shown.empty()) return nullptr;
    char* end = nullptr;
    const double value = std::strtod(shown.c_str(), &end);
    if (end != shown.c_str() + shown.size() || shown.find_first_not_of("0123456789.") != std::string::npos)
        return nullptr;
    return value;
}

json dateValue(const std::string& dateEntered) {
    const auto date = doorDate(dateEntered);
    return date ? json(isoDate(*date)) : json(nullptr);
}

json answersOf(const PollQuestion& question) {
    json answers = json::array();
    for (std::size_t a = 0; a < question.answers.size(); ++a) {
        const auto& answer = question.answers[a];
        answers.push_back({{"number", a + 1},
                           {"text", utf8(answer.text)},
                           {"votes", answer.votes},
                           {"percent", percentValue(answer.percent)}});
    }
    return answers;
}

json leadersOf(const PollQuestion& question) {
    json leaders = json::array();
    if (!question.hasResults || question.totalVotes() == 0) return leaders;
    for (const PollAnswer* answer : leadingAnswers(question)) {
        leaders.push_back(static_cast<std::size_t>(answer - question.answers.data()) + 1);
    }
    return leaders;
}

json questionOf(const PollQuestion& question, const std::string& permanentPage) {
    json notVoted = nullptr;
    if (question.notVoted) {
        notVoted = {{"count", question.notVoted->count}, {"percent", percentValue(question.notVoted->percent)}};
    }
    return {{"number", question.number},
            {"page", permanentPage},
            {"numberPage", questionPageName(question.number)},
            {"question", utf8(question.text)},
            {"dateEntered", utf8(question.dateEntered)},
            {"date", dateValue(question.dateEntered)},
            {"author", utf8(question.author)},
            {"hasResults", question.hasResults},
            {"totalVotes", question.totalVotes()},
            {"leadingAnswers", leadersOf(question)},
            {"notVoted", notVoted},
            {"answers", answersOf(question)}};
}

// A board's text holding "</script>" stays harmless even in a page that puts
// the document inside a script element, or a server that sends it as HTML:
// outside strings JSON has no <, > or &, so each is an escape inside one.
std::string withoutMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string resultsJson(const std::vector<PollQuestion>& questions, const std::vector<std::string>& permanentPages,
                        const SiteFacts& facts) {
    json document = {{"program", "kwzmaint"},
                     {"version", KWZ_VERSION},
                     {"title", facts.title},
                     {"madeAt", isoTime(facts.madeAt)},
                     {"countedByTheRun", facts.countedByTheRun},
                     {"firstYearOfDateWindow", kFirstYearOfWindow}};
    json list = json::array();
    for (std::size_t q = 0; q < questions.size(); ++q) list.push_back(questionOf(questions[q], permanentPages[q]));
    document["questions"] = std::move(list);
    // Every text is valid UTF-8 already; the replacement is a last guard.
    return withoutMarkup(document.dump(2, ' ', false, json::error_handler_t::replace)) + "\n";
}

}  // namespace kwz
