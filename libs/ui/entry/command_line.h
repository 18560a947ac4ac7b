#pragma once
// The URLs given on the command line: arguments that begin with "cobrune:",
// "vantrel:", "pivra:" or "file:" (byte for byte, case-sensitive), and
// paths, made absolute (an absolute path as it stands, a relative one when
// it names something in the working folder). A path stays a path, not a
// file: URL, so that the URL handler can tell the user's own open from a
// link another program passed on. Anything else, and any argument that is
// not UTF-8, is passed over without a word.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::ui {

bool is_url_argument(std::string_view argument);
// What the URL queue takes from a later copy: a URL argument, or an
// absolute path in UTF-8 as the scan below passes a path argument on.
bool is_url_or_path(std::string_view text);

// The URL arguments after the program name, in order.
std::vector<std::string> url_arguments(std::span<char* const> arguments_after_program);

}  // namespace pivra::ui
