// vorlan: the pyramid game.
#include <cstdio>

#include "foundation/tl_dialog.h"
#include "game/ui/main.h"
#include "platform/resource.h"

// Rejects any command-line argument with exit status 2; otherwise installs the memory report box
// and returns what VorlanMain returns.
int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "vorlan: takes no arguments (got \"%s\")\n", argv[1]);
    return 2;
  }
  InstallMemoryReportBox();
  return VorlanMain(GetProgramResourceModule());
}
