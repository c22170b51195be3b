/*
 * These constants nest, and the inner ones are filled first: rows, segments and legend items go
 * into a table or figures block, that goes into a question page or index item, and the result
 * becomes the content of the page shell. A fragment that has become markup goes into the next
 * template as it is, since escaping it again would show its tags as text. Most blocks end in a
 * newline, and the field taking them is followed by markup on the same line, so an empty block
 * leaves no blank line. Classes and child positions in the markup are what the style sheet selects
 * on, so the two change together.
 */
#pragma once

#include <string_view>

// The markup of the results site, in one place. Each template is filled by
// site_pages.cc with fmt, named fields in braces; every field that carries a
// text of the door's files is filled with htmlText() of it, never raw. The
// pages need no script and load nothing: the style is inline, the policy
// below forbids scripts and every fetch, and the icon link stops a browser
// asking the web server for /favicon.ico.
namespace kwz::site {

// A format string: any literal brace added to this markup must be doubled. The policy's
// 'unsafe-inline' is needed by the style element and also by the width attributes of the bars,
// which would otherwise have no length. Links are relative, so the site works under any path of a
// web server.
inline constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="color-scheme" content="dark light">
<meta name="generator" content="kwzmaint {version}">
<title>{title}</title>
<link rel="icon" href="data:,">
{canonical}<style>
{colours}{style}</style>
</head>
<body>
<header><a class="home" href="index.html">{siteTitle}</a>
<p class="made">{made} <time datetime="{madeIso}">{madeText}</time></p></header>
<main>
{content}</main>
</body>
</html>
)";

// Custom properties the style below draws with, from the colour table, on
// the dark page and on the light one.
inline constexpr std::string_view kColours =
    ":root {{ --label: {label}; --value: {value}; --count: {count}; --percent: {percent}; --text: {text}; }}\n"
    "@media (prefers-color-scheme: light) {{ :root {{ --label: {labelLight}; --value: {valueLight}; "
    "--count: {countLight}; --percent: {percentLight}; --text: {textLight}; }} }}\n"
    "{bold}";

// A question's page exists under two names; this tells search engines which one counts. The line
// break inside the literal is part of it, so a filled link stands on its own line before the style
// element.
inline constexpr std::string_view kCanonical = R"(<link rel="canonical" href="{page}">
)";

// The style hides the list's own numbering because each item prints its question's number, which
// need not equal its position in the list.
inline constexpr std::string_view kIndex = R"(<h1>Poll results</h1>
<p>{summary}</p>
<ol class="questions">
{items}</ol>
)";

// The date field can hold a finished time element, so it is inserted as markup, while question and
// author are plain text and need escaping.
inline constexpr std::string_view kIndexItem = R"(<li>
<h2><a href="{page}"><span class="number">{number}.</span> <span class="door-text">{question}</span></a></h2>
<p class="meta"><span class="label">Date of question:</span> <span class="value">{date}</span> <span class="label">Entered By:</span> <span class="value door-text">{author}</span></p>
{figures}</li>
)";

// Bar and legend are coloured by position, so segments and legend items must come in the same
// order and number. With shares 50, 0 and 50, leaving out the empty segment would give the third
// answer the second colour in the bar but the third in the legend. There are colours for three
// positions. The bar is hidden from screen readers because the legend says the same in text.
inline constexpr std::string_view kIndexFigures =
    R"(<p><span class="count">{votes}</span> {votesWord}. Leading: <span class="door-text">{leader}</span> (<span class="percent">{leaderPercent}%</span>)</p>
<div class="stack" aria-hidden="true">{segments}</div>
<ul class="legend">
{legend}</ul>
)";

// One answer of the bar: its colour, its text and its share.
inline constexpr std::string_view kLegendItem =
    R"(<li><span class="swatch" aria-hidden="true"></span><span class="door-text">{answer}</span> <span class="percent">{percent}%</span></li>
)";

// A date of the door's as a reader knows it, the stored text kept beside it.
inline constexpr std::string_view kDate = R"(<time datetime="{iso}" title="{raw}">{written}</time>)";

// The share is a CSS number and needs a decimal point, not a comma, or the browser drops the
// width. A share of 25 fills 5rem of the full 20rem bar.
inline constexpr std::string_view kSegment = R"(<span style="width: {share}%"></span>)";

// The number also builds a file name in the note, so it must be written exactly as in the name of
// the question's numbered page.
inline constexpr std::string_view kQuestion =
    R"(<h1><span class="number">Question {number}:</span> <span class="door-text">{question}</span></h1>
<p class="meta"><span class="label">Date of question:</span> <span class="value">{date}</span> <span class="label">Entered By:</span> <span class="value door-text">{author}</span></p>
{results}<p class="note">Permanent link to this question: <a href="{permanent}">{permanent}</a> (question-{number}.html shows whichever question has number {number})</p>
<p><a href="index.html">All questions</a></p>
)";

// The two percentages have different bases, so the column need not add up to 100. With 40 users of
// whom 10 voted, an answer with 5 votes reads 50% and the not-voted row, 30 of 40, reads 75%.
inline constexpr std::string_view kResultsTable = R"(<table>
<caption>Votes for each answer: <span class="count">{votes}</span> {votesWord} in all</caption>
<thead><tr><th scope="col">Answer</th><th scope="col" class="num">Votes</th><th scope="col" class="num">Percent</th></tr></thead>
<tbody>
{rows}</tbody>
<tfoot>
{notVoted}</tfoot>
</table>
<p class="note">An answer's percentage is of the votes cast; the not-voted one is of the board's users.</p>
)";

// The kind follows "bar" without a space, so it is either empty or starts with one: " not-voted"
// gives the two classes the style selects on, while "not-voted" would give "barnot-voted", which
// matches no rule.
inline constexpr std::string_view kRow =
    R"(<tr><th scope="row"><span class="door-text">{answer}</span><span class="bar{kind}" aria-hidden="true"><span style="width: {share}%"></span></span></th><td class="num count">{votes}</td><td class="num percent">{percent}%</td></tr>
)";

// Ends in a newline like the table and the index figures, so it can stand in the place of either.
inline constexpr std::string_view kNoFigures = R"(<p class="note">{text}</p>
)";

// Not a format string: its braces are single, so it may only be passed to fmt as an argument,
// which fmt copies without reading. The colours it does not define itself, such as --label and
// --text, come from the colour block before it. The stack and swatch rules must name the same
// colour for the same position.
inline constexpr std::string_view kStyle =
    R"(:root { color-scheme: dark; --ground: #111318; --note: #a8acb4; --rule: #2a2e36; --track: #262a33; }
@media (prefers-color-scheme: light) { :root { color-scheme: light; --ground: #ffffff; --note: #50545c; --rule: #d5d8de; --track: #e3e6eb; } }
* { box-sizing: border-box; }
body { margin: 0; background: var(--ground); color: var(--text); font: 1rem/1.5 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
header, main { max-width: 48rem; margin: 0 auto; padding: 0 1rem; }
header { padding-top: 1rem; }
a { color: var(--value); }
a.home { color: var(--label); }
h1 { font-size: 1.5rem; line-height: 1.3; margin: 0.5rem 0 0.75rem; }
h2 { font-size: 1.15rem; line-height: 1.3; margin: 0 0 0.25rem; }
.number { color: var(--label); }
.label { color: var(--label); }
.value { color: var(--value); }
.count { color: var(--count); }
.percent { color: var(--percent); }
.door-text { overflow-wrap: anywhere; }
.meta { margin: 0.25rem 0; }
.note { color: var(--note); }
.made { color: var(--note); margin: 0.25rem 0 0; font-size: 0.9rem; }
.questions { list-style: none; margin: 0; padding: 0; }
.questions > li { border-top: 1px solid var(--rule); padding: 1rem 0; }
.questions p { margin: 0.25rem 0; }
.stack { display: flex; max-width: 20rem; height: 0.6rem; margin-top: 0.4rem; background: var(--track); border-radius: 0.3rem; overflow: hidden; }
.stack span:nth-child(1) { background: var(--count); }
.stack span:nth-child(2) { background: var(--percent); }
.stack span:nth-child(3) { background: var(--value); }
.legend { list-style: none; display: flex; flex-wrap: wrap; gap: 0.2rem 1rem; margin: 0.4rem 0 0; padding: 0; font-size: 0.9rem; }
.legend li { display: flex; align-items: baseline; gap: 0.35rem; min-width: 0; }
.swatch { flex: none; width: 0.75rem; height: 0.75rem; border-radius: 0.15rem; align-self: center; }
.legend li:nth-child(1) .swatch { background: var(--count); }
.legend li:nth-child(2) .swatch { background: var(--percent); }
.legend li:nth-child(3) .swatch { background: var(--value); }
table { width: 100%; border-collapse: collapse; margin: 1rem 0; }
caption { text-align: left; padding-bottom: 0.5rem; }
th, td { padding: 0.5rem 0.3rem; border-bottom: 1px solid var(--rule); text-align: left; vertical-align: top; }
thead th { color: var(--label); font-weight: normal; border-bottom-width: 2px; }
tbody th, tfoot th { font-weight: normal; width: 100%; }
.num { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
.bar { display: block; height: 0.5rem; margin-top: 0.35rem; background: var(--track); border-radius: 0.25rem; overflow: hidden; }
.bar span { display: block; height: 100%; background: var(--count); }
.bar.not-voted span { background: var(--label); }
)";

}  // namespace kwz::site
