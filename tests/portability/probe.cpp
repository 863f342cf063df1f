// Linked with the shared C++ runtime on purpose: check-portable must refuse it.
#include <iostream>

int main() { std::cout << "probe\n"; }
