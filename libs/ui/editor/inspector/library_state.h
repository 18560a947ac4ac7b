#pragma once
// The library's filter text (typed while `library_filter_editing`) and its
// order (library.cpp). EditorView holds it as `library_state`; the library
// and the keys that type into its filter include this header.

#include <string>

#include "ui/editor/view_types.h"

namespace pivra::editor {

struct LibraryState {
  std::string library_filter;
  bool library_filter_editing = false;
  LibrarySort library_sort = LibrarySort::Newest;
};

}  // namespace pivra::editor
