// Linked like kelvo: exceptions must unwind and std::random_device must work
// through the glibc functions that the executables define themselves.
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

[[gnu::noinline]] static void failDeep(int depth) {
  if (depth == 0) throw std::runtime_error("deep failure");
  failDeep(depth - 1);
  std::puts("unreachable");
}

int main() {
  try {
    failDeep(5);
  } catch (const std::exception& e) {
    std::printf("caught: %s\n", e.what());
  }
  std::random_device device;
  unsigned a = device(), b = device(), c = device();
  std::printf("random: %s\n", a == b && b == c ? "stuck" : "ok");
  return 0;
}
