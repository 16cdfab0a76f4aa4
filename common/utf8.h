// Text from the system (command lines, paths, file names) may hold bytes that
// are not UTF-8. Where such bytes become text, each broken sequence is
// replaced by U+FFFD, as the Unicode standard recommends: one replacement per
// maximal part of a sequence that could have begun a character.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD; well-formed
// input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace pv
