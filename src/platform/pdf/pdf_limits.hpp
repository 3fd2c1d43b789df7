#pragma once
// How much of a PDF the checks agree to read. Evidence PDFs are at most a few
// thousand pages of ordinary text; a file beyond these limits is either made
// to hurt or is so unusual that a person should look at it. A check that
// reaches a limit stops and says so instead of running for hours or taking
// the machine's memory.

#include <chrono>
#include <cstddef>

#include "errors/error.hpp"

namespace kelvra::platform {

// Pages of one document. qpdf keeps every page object in memory when it lists
// the pages, and a page tree whose nodes repeat (one node listed many times as
// a kid) multiplies the page count of a tiny file without end.
inline constexpr std::size_t MAX_PDF_PAGES = 20000;

// The memory the PDF engine may hold on one thread (one scan job): decoded
// streams, images, fonts, renders and its cache together.
inline constexpr std::size_t MAX_ENGINE_MEMORY = std::size_t{768} << 20;
// Nodes of the page tree visited while counting (page tree nodes and pages),
// so that a tree of repeated intermediate nodes with few pages stops too.
inline constexpr std::size_t MAX_PAGE_TREE_NODES = 2 * MAX_PDF_PAGES;
// Nesting of the page tree. Real trees are a handful of levels deep; qpdf
// walks the tree recursively, so a deep chain would exhaust the stack.
inline constexpr std::size_t MAX_PAGE_TREE_DEPTH = 64;

// Characters that the content of one page may show. A dense A4 page holds
// about 5,000; the text engine keeps each character with its box.
inline constexpr std::size_t MAX_PAGE_CHARS = 200000;
// Filled rectangles on one page. The covered-text check compares every
// rectangle with every character of its page, so their product is the cost.
inline constexpr std::size_t MAX_PAGE_FILLED_RECTS = 20000;
// Graphics states saved and not restored on one page. Real pages nest a few
// dozen; the interpreter keeps each saved state (about 600 bytes), so a 20 KB
// file of millions of `q` would take gigabytes.
inline constexpr std::size_t MAX_GSTATE_DEPTH = 10000;
// Points of one path before it is painted. A detailed map outline has tens of
// thousands; the interpreter and the rectangle check both keep every point.
inline constexpr std::size_t MAX_PATH_POINTS = 1'000'000;
// Operators interpreted on one page, forms included. A dense page has tens of
// thousands; a compressed stream of billions of cheap operators ends here
// instead of at the time budget.
inline constexpr std::size_t MAX_PAGE_OPERATORS = 10'000'000;
// Operators interpreted in all pages together. Pages that share one content
// stream unpack and interpret it again each: forty pages over a stream of a
// gigabyte would run for minutes. A long book of dense pages stays far below.
inline constexpr std::size_t MAX_DOCUMENT_OPERATORS = 10 * MAX_PAGE_OPERATORS;
// Characters of all pages together: the page texts are kept for the body-text
// check after the covered-text check (about 3 bytes each in UTF-8).
inline constexpr std::size_t MAX_DOCUMENT_CHARS = 20'000'000;
// Bytes of one embedded image stream read to cut its JPEG segments out. A
// full-page photograph at print resolution is a few megabytes; a compressed
// stream that unpacks beyond this is not read.
inline constexpr std::size_t MAX_PDF_IMAGE_STREAM_BYTES = 64 * 1024 * 1024;
// Bytes at the start of an embedded JPEG that the metadata check reads: the
// segments before the picture data (an Exif block is at most 64 KB) lie there.
inline constexpr std::size_t MAX_PDF_IMAGE_HEADER_BYTES = 4 * 1024 * 1024;
// Pixels rendered for the visibility check of one page's covered text, over
// all the regions rendered (the covered characters, in bands down the page)
// and the three renders of each (at TRACE_DPI): a whole A4 page is 2.2
// million per render, a whole A2 page 8.7 million. A region beyond what is
// left gets no verdict. The renders of the largest region take about two and
// a half bytes per pixel counted here.
inline constexpr std::size_t MAX_PAGE_TRACE_PIXELS = 30'000'000;
// Operators walked by the renders of the visibility check in one file: each
// render of a box walks its page's whole drawing, counted by the operators
// the page's content ran (three renders a box). A page of a few boxes over
// ordinary content takes well under a million; boxes beyond get no verdict.
inline constexpr std::size_t MAX_TRACE_OPERATORS = 200'000'000;
// Wall-clock time that the visibility check of covered text may take in one
// file, out of CONTENT_TIME_BUDGET: a table of thousands of shaded cells is
// left without verdicts rather than leaving later pages unread.
inline constexpr std::chrono::seconds TRACE_TIME_BUDGET{20};
// Wall-clock time for reading the content of one file (both content checks
// share one reading). A content stream of millions of operators that draw
// nothing, or a compressed stream that unpacks to gigabytes, ends here. A
// long scanned-and-typed document of thousands of pages reads in a few seconds.
inline constexpr std::chrono::seconds CONTENT_TIME_BUDGET{30};

// The page limit, as both engines' readers report it when they stop on it.
inline constexpr Limit PAGE_COUNT_LIMIT{LimitKind::PDF_PAGES, MAX_PDF_PAGES};

// A limit was reached: Error with code PDF_OVER_LIMIT and the limit.
[[noreturn]] void throw_limit(Limit limit);

}  // namespace kelvra::platform
