#include "sajson.h"

int main() { return 2; }
