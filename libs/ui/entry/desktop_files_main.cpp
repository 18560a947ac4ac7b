// cobrune-desktop-files SHARE: writes the desktop entry and the icons that an
// installed copy brings under <prefix>/share, with the code that writes the
// home's own for a copy that is not installed. Run by the build.

#include <cstdio>

#include "ui/entry/desktop_entry.h"
#include "ui/services/brand.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: cobrune-desktop-files SHARE-FOLDER\n", stderr);
    return 2;
  }
  return pivra::desktop_entry::write_installed_files(argv[1], pivra::brand::logo_png()) ? 0 : 1;
}
