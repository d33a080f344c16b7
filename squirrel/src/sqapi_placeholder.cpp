// Placeholder translation unit until the engine sources land.
#include "squirrel.h"
