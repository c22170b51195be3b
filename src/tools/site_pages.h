#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/poll_results.h"
#include "tools/question_page_name.h"
#include "tools/site_colours.h"
#include "tools/site_facts.h"

namespace kwz {

// One file of the results site: its name inside the site directory and its bytes.
struct SitePage {
    std::string name;
    std::string html;
};

// The index of every question, linking each question's permanent page.
std::string indexPage(const std::vector<PollQuestion>& questions, const SiteColours& colours, const SiteFacts& facts);

// A question's page; the same under its permanent name and its number's.
std::string questionPage(const PollQuestion& question, const std::string& permanentPage, const SiteColours& colours,
                         const SiteFacts& facts);

// index.html first, then each question's page under its number's name and
// its permanent one, in the order given, then results.json.
std::vector<SitePage> sitePages(const std::vector<PollQuestion>& questions, const SiteColours& colours,
                                const SiteFacts& facts);

}  // namespace kwz
