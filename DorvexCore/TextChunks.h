#pragma once

// Typed text goes out in pieces: the system keeps at most a fixed number of UTF-16 units of
// one keyboard event's text and drops the rest silently, so a longer text is split before it
// is posted.
#include <cstddef>
#include <string>
#include <vector>

namespace dorvex::text {

// What one keyboard event carries of a typed text, in UTF-16 units.
inline constexpr size_t maxEventTextUnits = 20;

// The text cut into consecutive pieces of at most `limit` UTF-16 units (at least 2) that join
// back to the whole. A piece never ends inside a surrogate pair, and ends between two
// user-perceived characters wherever a character fits in a piece; only a character longer than
// a piece (a long emoji sequence, a letter with many marks) is cut inside, between code
// points.
std::vector<std::u16string> eventTextChunks(const std::u16string& text,
                                            size_t limit = maxEventTextUnits);

} // namespace dorvex::text
