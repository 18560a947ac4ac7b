#pragma once
// The URLs given on the command line: arguments that begin with "cobrune:",
// "vantrel:", "pivra:" or "file:" (byte for byte, case-sensitive), and
// paths, made absolute (an absolute path as it stands, a relative one
// whether or not it names something: the application opens it or says it
// is missing). A path stays a path, not a file: URL, so that the URL handler
// can tell the user's own open from a link another program passed on.
// Anything else (another scheme, an option, an argument that is not UTF-8)
// is passed over, and the start says so.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::ui {

bool is_url_argument(std::string_view argument);
// What the URL queue takes from a later copy: a URL argument, or an
// absolute path in UTF-8 as the scan below passes a path argument on.
bool is_url_or_path(std::string_view text);

// The URL arguments after the program name, in order; `passed_over` takes
// the others (made valid UTF-8).
std::vector<std::string> url_arguments(std::span<char* const> arguments_after_program,
                                       std::vector<std::string>* passed_over = nullptr);

}  // namespace pivra::ui
