// Every test of this suite runs with the library started.
#include "support/library_environment.h"
