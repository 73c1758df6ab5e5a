// Stand-ins for the value writing of the tree elements, which is still to
// come: writing through a path raises NotImplementedError until then.
#include "module/module.h"

int replaceElement(Element *, PyObject *) {
    raiseNotImplementedYet("setattr");
    return -1;
}

int appendValue(Element *, PyObject *, PyObject *) {
    raiseNotImplementedYet("addattr");
    return -1;
}
