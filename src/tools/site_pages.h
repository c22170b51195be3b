#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/poll_results.h"
#include "tools/site_colours.h"

namespace kwz {

// One file of the results site: its name inside the site directory and its bytes.
struct SitePage {
    std::string name;
    std::string html;
};

// "question-3.html": the page of question 3.
std::string questionPageName(std::int32_t number);

// The index of every question and one page per question.
std::string indexPage(const std::vector<PollQuestion>& questions, const SiteColours& colours);
std::string questionPage(const PollQuestion& question, const SiteColours& colours);

// index.html first, then each question's page in the order given.
std::vector<SitePage> sitePages(const std::vector<PollQuestion>& questions, const SiteColours& colours);

}  // namespace kwz
