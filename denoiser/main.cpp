#include <cstdio>
int main() {
  std::fprintf(stderr, "deep-filter: not built yet\n");
  return 1;
}
