#include "dropt.h"
