// Text that goes into the KML document: the track name and the fields cut from the log.
//
// The document declares UTF-8, so whatever bytes arrive are made into well-formed XML text:
// "&", "<" and ">" become entities, characters XML 1.0 forbids (control characters other than
// tab, LF and CR, and U+FFFE/U+FFFF) are dropped, and bytes that are not valid UTF-8 become
// U+FFFD, one per maximal ill-formed subsequence. Text that needs none of this is copied as is.
#pragma once

#include <string>
#include <string_view>

namespace trelvar {

void AppendXmlText(std::string& out, std::string_view bytes);

// True when bytes can be copied into the document as they stand: printable ASCII without
// "&", "<" and ">". A fast check for the common case; false only means "let AppendXmlText
// decide".
bool IsPlainXmlText(std::string_view bytes);

}  // namespace trelvar
