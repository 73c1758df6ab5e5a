// The owned-reference holder, shared with the tree module.
#ifndef ARBO_PYREF_H
#define ARBO_PYREF_H

#include "ref.h"

#endif
