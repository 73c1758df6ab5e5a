// The proxy types of the nodes that are not elements: comments, processing instructions
// (with their target) and entity references (with their name), and their
// reprs.
#include "elements/element_type.h"
#include "names/names.h"
#include "tree/text.h"

// Gives the three non-element node types one shared repr and their own attributes, a PI's writable
// target and an entity's read-only name. Each entry point reached from Python first passes its
// proxy through checkElement and only then reads c_node. Type setup fills the slots before handing
// each type to readyProxyType with ElementType as base, so that type must be ready earlier.
static PyObject *nonelement_repr(PyObject *o) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    Ref text(textOf(self->c_node));
    if (!text) return nullptr;
    // A node without text prints as if it were empty, so such a comment gives "<!---->".
    if (text.get() == Py_None) text.reset(ArboStr_FromString(""));
    if (!text) return nullptr;
    // Non-ASCII characters become escapes, so U+00E9 prints as \xe9; text that is already bytes is
    // used unchanged.
    Ref bytes(PyUnicode_Check(text.get()) ? PyUnicode_AsEncodedString(text.get(), "ascii", "backslashreplace")
                                          : newRef(text.get()));
    if (!bytes) return nullptr;
    const char *s = PyBytes_AS_STRING(bytes.get());
    switch (self->c_node->type) {
    case XML_COMMENT_NODE: return ArboStr_FromFormat("<!--%s-->", s);
    case XML_PI_NODE:
        // Without content the space is dropped too: target "a" gives "<?a?>", and with text "b" it
        // gives "<?a b?>".
        if (self->c_node->content && self->c_node->content[0])
            return ArboStr_FromFormat("<?%s %s?>", self->c_node->name, s);
        return ArboStr_FromFormat("<?%s?>", self->c_node->name);
    default: return ArboStr_FromString(s);
    }
}

static PyObject *pi_get_target(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return pyunicode(self->c_node->name);
}

static int pi_set_target(PyObject *o, PyObject *value, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return -1;
    // Python calls a setter with a null value for "del pi.target".
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "cannot delete the target");
        return -1;
    }
    Ref bytes(utf8(value));
    // Everything that can reject the value comes before the tree is touched, so a bad name leaves
    // the old target in place.
    if (!bytes || checkTagName(BAD_CAST PyBytes_AS_STRING(bytes.get())) < 0) return -1;
    awaitTreeReaders(self->c_node->doc);
    if (internNameFor(self->c_node, BAD_CAST PyBytes_AS_STRING(bytes.get())) < 0) return -1;
    xmlNodeSetName(self->c_node, BAD_CAST PyBytes_AS_STRING(bytes.get()));
    return 0;
}

static PyObject *entity_get_name(PyObject *o, void *) {
    Element *self = asProxy(o);
    if (checkElement(self) < 0) return nullptr;
    return pyunicode(self->c_node->name);
}

static PyGetSetDef pi_getset[] = {
    {KW("target"), ARBO_SLOT(pi_get_target), ARBO_SLOT(pi_set_target), KW("The target of the processing instruction."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

static PyGetSetDef entity_getset[] = {
    {KW("name"), ARBO_SLOT(entity_get_name), nullptr, KW("The name of the entity."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

int initCommentPIEntityTypes() {
    CommentType.tp_repr = ARBO_SLOT(nonelement_repr);
    if (readyProxyType(&CommentType, "arbo.etree._Comment", "A comment.", &ElementType) < 0) return -1;
    PIType.tp_repr = ARBO_SLOT(nonelement_repr);
    PIType.tp_getset = pi_getset;
    if (readyProxyType(&PIType, "arbo.etree._ProcessingInstruction", "A processing instruction.",
                       &ElementType) < 0)
        return -1;
    EntityType.tp_repr = ARBO_SLOT(nonelement_repr);
    EntityType.tp_getset = entity_getset;
    return readyProxyType(&EntityType, "arbo.etree._Entity", "An entity reference.", &ElementType);
}
