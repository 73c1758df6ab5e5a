// QName: a qualified name as a value.  It stands wherever a tag or an
// attribute name is taken, and as an attribute value it is written as
// "prefix:local" with its namespace declared in the element's scope.  It
// compares and hashes like its Clark-name text.
#include "module/etree_state.h"
#include "names/names.h"
#include "names/namespaces.h"

#include <structmember.h>

namespace {

// Immutable once built: qname_new fills the three fields together, and Python code can only read
// them. All three come from one split of the name, so text always agrees with localname and
// namespace_. For "{u}a" they hold "{u}a", "a" and "u"; for plain "a" they hold "a", "a" and None.
struct QName {
    PyObject_HEAD
    PyObject *text;        // "{uri}local" or "local": str when ASCII, else unicode
    PyObject *localname;
    PyObject *namespace_;  // None without one
};

}  // namespace

PyTypeObject QNameType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static QName *asQName(PyObject *o) { return reinterpret_cast<QName *>(o); }

// Returns a borrowed reference and does no type check, so the caller must already know that the
// object is a QName.
PyObject *qnameText(PyObject *qname) { return asQName(qname)->text; }

// The Clark name that the constructor's arguments denote (new reference).
static PyObject *clarkNameOf(PyObject *text_or_uri_or_element, PyObject *tag) {
    PyObject *first = text_or_uri_or_element;
    // Keeps the namespace URI string alive while first borrows it, up to the end of the function.
    Ref element_tag;
    if (isElement(first)) {
        Element *e = reinterpret_cast<Element *>(first);
        if (checkElement(e) < 0) return nullptr;
        if (e->c_node->type != XML_ELEMENT_NODE) {
            PyErr_SetString(PyExc_ValueError, "QName() needs an element, not a comment or processing instruction");
            return nullptr;
        }
        // An element alone gives its own full name, namespace included.
        if (tag == Py_None) return namespacedName(e->c_node);
        // An element with a tag: the element's namespace with that local name.
        if (e->c_node->ns && e->c_node->ns->href) {
            element_tag.reset(pyunicode(e->c_node->ns->href));
            if (!element_tag) return nullptr;
            first = element_tag.get();
        } else {
            first = Py_None;
        }
    } else if (PyObject_TypeCheck(first, &QNameType)) {
        first = asQName(first)->text;
    }
    if (tag == Py_None) return newRef(first);
    // With no namespace to add, the tag is the whole name: QName(None, "b") gives "b", and so does
    // an element without a namespace combined with "b".
    if (first == Py_None) return newRef(tag);
    Ref uri(utf8(first));
    // The tag is converted only if the URI was, so the one check below covers both failures and
    // the first error stays set.
    Ref local(uri ? utf8(tag) : nullptr);
    if (!local) return nullptr;
    return namespacedNameFromNsName(BAD_CAST PyBytes_AS_STRING(uri.get()),
                                    BAD_CAST PyBytes_AS_STRING(local.get()));
}

// Every argument form is first reduced to a Clark name, then split and rebuilt, so equal names get
// the same text however they were given: QName("{u}a") and QName("u", "a") both hold "{u}a".
static PyObject *qname_new(PyTypeObject *type, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("text_or_uri_or_element"), KW("tag"), nullptr};
    PyObject *first, *tag = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "O|O:QName", kwlist, &first, &tag)) return nullptr;
    Ref name(clarkNameOf(first, tag));
    if (!name) return nullptr;
    PyObject *href_raw, *local_raw;
    if (splitClarkName(name.get(), &href_raw, &local_raw, false) < 0) return nullptr;
    Ref href(href_raw), local(local_raw);
    if (checkTagName(BAD_CAST PyBytes_AS_STRING(local.get())) < 0) return nullptr;
    Ref self(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    QName *q = asQName(self.get());
    q->text = namespacedNameFromNsName(href ? BAD_CAST PyBytes_AS_STRING(href.get()) : nullptr,
                                       BAD_CAST PyBytes_AS_STRING(local.get()));
    q->localname = pyunicode(BAD_CAST PyBytes_AS_STRING(local.get()));
    q->namespace_ = href ? pyunicode(BAD_CAST PyBytes_AS_STRING(href.get())) : newRef(Py_None);
    // The fields are filled before any is checked; on failure self drops the half-built object,
    // and qname_dealloc copes with the fields still null.
    if (!q->text || !q->localname || !q->namespace_) return nullptr;
    return self.release();
}

static void qname_dealloc(PyObject *o) {
    Py_CLEAR(asQName(o)->text);
    Py_CLEAR(asQName(o)->localname);
    Py_CLEAR(asQName(o)->namespace_);
    Py_TYPE(o)->tp_free(o);
}

static PyObject *qname_str(PyObject *o) { return newRef(asQName(o)->text); }

static PyObject *qname_repr(PyObject *o) {
    Ref text_repr(PyObject_Repr(asQName(o)->text));
    if (!text_repr) return nullptr;
    const char *shown = ArboStr_AsUTF8(text_repr.get());
    if (!shown) return nullptr;
    return ArboStr_FromFormat("QName(%s)", shown);
}

// Must stay the hash of text, because qname_richcompare makes a QName equal to that string: either
// one then finds the same dictionary entry.
static long qname_hash(PyObject *o) { return PyObject_Hash(asQName(o)->text); }

static PyObject *qname_richcompare(PyObject *a, PyObject *b, int op) {
    PyObject *left = PyObject_TypeCheck(a, &QNameType) ? asQName(a)->text : a;
    PyObject *right = PyObject_TypeCheck(b, &QNameType) ? asQName(b)->text : b;
    if (!(PyBytes_Check(left) || PyUnicode_Check(left)) || !(PyBytes_Check(right) || PyUnicode_Check(right))) {
        // Lets Python try the other operand's comparison instead of raising an error here.
        return newRef(Py_NotImplemented);
    }
    return PyObject_RichCompare(left, right, op);
}

static PyMemberDef qname_members[] = {
    {KW("text"), T_OBJECT, offsetof(QName, text), READONLY, KW("The name in Clark notation.")},
    {KW("localname"), T_OBJECT, offsetof(QName, localname), READONLY, KW("The local part of the name.")},
    {KW("namespace"), T_OBJECT, offsetof(QName, namespace_), READONLY,
     KW("The namespace URI, or None.")},
    {nullptr, 0, 0, 0, nullptr}};

// The slots have to be set before PyType_Ready, which completes the type from them. Subclassing is
// allowed, hence the PyObject_TypeCheck tests elsewhere rather than exact type comparisons.
int initQNameType() {
    PyTypeObject *t = &QNameType;
    t->tp_name = "arbo.etree.QName";
    t->tp_doc = "QName(text_or_uri_or_element, tag=None)\n\n"
                "A qualified name: QName('{uri}local'), QName('uri', 'local') or QName(element).";
    t->tp_basicsize = sizeof(QName);
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t->tp_new = ARBO_SLOT(qname_new);
    t->tp_dealloc = qname_dealloc;
    t->tp_str = ARBO_SLOT(qname_str);
    t->tp_repr = ARBO_SLOT(qname_repr);
    t->tp_hash = ARBO_SLOT(qname_hash);
    t->tp_richcompare = ARBO_SLOT(qname_richcompare);
    t->tp_members = qname_members;
    return PyType_Ready(t);
}

// Returns the value as new UTF-8 bytes, and may add a declaration to c_node on the way. With
// "{u}a", no declaration or registered prefix for "u", and ns0 as the next free prefix, c_node
// gains xmlns:ns0="u" and the result is "ns0:a".
PyObject *resolvedQNameValue(Document *doc, xmlNode *c_node, PyObject *qname) {
    QName *q = asQName(qname);
    Ref local(utf8(q->localname));
    // Also the failure exit: if the conversion failed, release() hands back nullptr.
    if (!local || q->namespace_ == Py_None) return local.release();
    Ref href(utf8(q->namespace_));
    if (!href) return nullptr;
    // Asking as for an attribute rules out a default namespace, so ns->prefix is never null in the
    // format below.
    xmlNs *ns = findOrBuildNodeNs(doc, c_node, BAD_CAST PyBytes_AS_STRING(href.get()), nullptr, true);
    if (!ns) return nullptr;
    return PyBytes_FromFormat("%s:%s", reinterpret_cast<const char *>(ns->prefix), PyBytes_AS_STRING(local.get()));
}
