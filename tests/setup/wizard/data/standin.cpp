// A stand-in for the game in the tests' payload: small, quick to install,
// with an icon for the desktop's menu entry. It says what it is and ends.
#include <cstdio>

int main() {
  std::printf("stand-in game\n");
  return 0;
}
