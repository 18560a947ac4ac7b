#pragma once
// The URLs given on the command line: arguments that begin with "cobrune:",
// "vantrel:", "pivra:" or "file:" (byte for byte, case-sensitive), and
// paths, taken as their file:// URLs (an absolute path as it stands, a
// relative one when it names something in the working folder). Anything
// else, and any argument that is not UTF-8, is passed over without a word.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::ui {

bool is_url_argument(std::string_view argument);

// The file:// URL of an absolute path: every byte but the unreserved ones
// and "/" percent-encoded, so that the URL reader gives the path back.
std::string file_url_of(std::string_view absolute_path);

// The URL arguments after the program name, in order.
std::vector<std::string> url_arguments(std::span<char* const> arguments_after_program);

}  // namespace pivra::ui
