#include "kelvo.h"

int main() { return 1; }
