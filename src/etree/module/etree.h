// Everything the files of the tree module offer each other, one header per
// concern.  A file may include just the headers it needs.
#ifndef ARBO_ETREE_H
#define ARBO_ETREE_H

#include "etree_state.h"

#include "attributes.h"
#include "elementpath.h"
#include "io.h"
#include "messages.h"
#include "names.h"
#include "namespaces.h"
#include "proxies.h"
#include "sibling_index.h"
#include "structure.h"
#include "tag_matching.h"
#include "text.h"
#include "trees.h"

#endif
