#pragma once
// The messages of the diagnostic log's breadcrumbs, without their time stamps,
// oldest first: what tests look for after the code under test has logged.

#include <string>
#include <vector>

#include "base/diag.h"

namespace pivra::testing {

inline std::vector<std::string> logged_messages() {
  std::vector<std::string> out;
  for (const std::string& crumb : diag::breadcrumbs()) {
    auto blank = crumb.find(' ');
    out.push_back(blank == std::string::npos ? crumb : crumb.substr(blank + 1));
  }
  return out;
}

inline bool was_logged(const std::string& message) {
  for (const std::string& m : logged_messages())
    if (m == message) return true;
  return false;
}

}  // namespace pivra::testing
