#include "geometry/colexp.h"

void colexp(GNode *, ColexpAction) {}
