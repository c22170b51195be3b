/*
 * Makes the file names of question pages, one kind from the current number and one from the
 * question's date and text. permanentPageNames builds each name with permanentPageName and marks
 * repeats, so the order of the list decides which of them keeps the plain name.
 */
#include "tools/question_page_name.h"

#include <fmt/format.h>

#include <map>

namespace kwz {

namespace {

constexpr std::size_t kLongestSlug = 40;

// 32-bit FNV-1a: small, the same on every host and in every version.
std::uint32_t fnv1a(const std::string& bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        // Without the cast, a byte from 128 up would be negative where char is signed, and the
        // hash would differ between hosts.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Lower-case ASCII letters and digits, every other run of bytes one hyphen,
// cut at a hyphen where it grows too long.
std::string slugOf(const std::string& text) {
    std::string slug;
    for (const char c : text) {
        if (isAsciiLetterOrDigit(c)) {
            slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    if (slug.size() > kLongestSlug) {
        // The search includes index 40, so a word that ends exactly at the limit is kept whole; a
        // single longer word is cut at 40.
        const auto cut = slug.rfind('-', kLongestSlug);
        slug.resize(cut == std::string::npos || cut == 0 ? kLongestSlug : cut);
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

}  // namespace

std::string questionPageName(std::int32_t number) { return fmt::format("question-{}.html", number); }

std::string permanentPageName(const PollQuestion& question) {
    const std::string slug = slugOf(question.text);
    const std::uint32_t hash = fnv1a(question.dateEntered + '\n' + question.text);
    return slug.empty() ? fmt::format("q-{:08x}.html", hash) : fmt::format("q-{}-{:08x}.html", slug, hash);
}

std::vector<std::string> permanentPageNames(const std::vector<PollQuestion>& questions) {
    std::vector<std::string> names;
    std::map<std::string, int> seen;
    for (const auto& question : questions) {
        std::string name = permanentPageName(question);
        const int times = ++seen[name];
        // Five is the length of ".html", which puts the count before the ending.
        if (times > 1) name.insert(name.size() - 5, fmt::format("-{}", times));
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace kwz
