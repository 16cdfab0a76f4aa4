// The web address a hand-off card offers the person: a plain http or https
// address without credentials, stored in its normalised form.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "model/card_op_words.h"

namespace cards {

// Trims the text and reads it as an absolute web address. The normalised
// address, or the sentence the agent reads:
//   "url isn't a web address"                      it does not parse
//   "url must be an https web address"             sign-in, and not https or no host
//   "url must be an http or https web address"     other reasons, and not http(s) or no host
//   "url can't contain a user name or password"    a user name, or a colon before "@"
//   "url is too long"                              past 2000 characters once normalised
pv::Result<std::string> check_url(model::HandOffReason reason, std::string_view text);

}  // namespace cards
