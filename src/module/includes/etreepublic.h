// arbo.reify's declarations of the tree module's interface: the instance
// structs, the table of exported functions with their contracts, and the
// binding of both, all taken from the tree module's own public headers.
#ifndef ARBO_ETREEPUBLIC_H
#define ARBO_ETREEPUBLIC_H

#include "etree_api.h"
#include "etree_import.h"

#endif
