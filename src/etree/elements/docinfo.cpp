// _ElementTree.docinfo: what the document says about itself (XML version,
// encoding, standalone flag, DOCTYPE and URL), read from libxml2's document
// as it is now.
#include "elements/trees.h"
#include "module/etree_state.h"
#include "names/names.h"

namespace {

// Exposes a document's own metadata to Python through a small garbage-collected object that holds
// one reference to its Document. Nothing is cached: each getter goes through cDoc to the xmlDoc
// and builds its Python value anew, so a later read sees later changes. The DOCTYPE getters first
// pick a DTD through doctypeOf, and null strings mostly become None through textOrNone. URL is the
// one attribute with a setter. initDocInfoType has to run before newDocInfo, since it fills in the
// size, slots and attribute table of the type.
struct DocInfo {
    PyObject_HEAD
    Document *doc;
};

}  // namespace

PyTypeObject DocInfoType = {PyVarObject_HEAD_INIT(nullptr, 0)};

static xmlDoc *cDoc(PyObject *o) { return reinterpret_cast<DocInfo *>(o)->doc->c_doc; }

static PyObject *textOrNone(const xmlChar *s) {
    if (!s) Py_RETURN_NONE;
    return pyunicode(s);
}

// The DOCTYPE of the document: its internal subset, else its external one.
static xmlDtd *doctypeOf(xmlDoc *c_doc) {
    // A document with both subsets reports the internal one. With neither, the result is null,
    // which each caller has to test.
    xmlDtd *dtd = xmlGetIntSubset(c_doc);
    return dtd ? dtd : c_doc->extSubset;
}

static PyObject *docinfo_xml_version(PyObject *o, void *) { return textOrNone(cDoc(o)->version); }

static PyObject *docinfo_encoding(PyObject *o, void *) {
    awaitTreeReaders(cDoc(o));   // writing sets it for the time it writes
    // An unrecorded encoding is given as UTF-8, the XML default, so this getter does not answer
    // None as its neighbours do.
    const xmlChar *encoding = cDoc(o)->encoding;
    return pyunicode(encoding ? encoding : BAD_CAST "UTF-8");
}

static PyObject *docinfo_standalone(PyObject *o, void *) {
    // libxml2 uses two negative values, -1 and -2, for a missing flag, so the test is for a range;
    // 1 gives True and 0 gives False.
    int standalone = cDoc(o)->standalone;
    if (standalone < 0) Py_RETURN_NONE;   // no standalone declaration
    return PyBool_FromLong(standalone);
}

static PyObject *docinfo_root_name(PyObject *o, void *) {
    xmlDtd *dtd = doctypeOf(cDoc(o));
    return textOrNone(dtd ? dtd->name : nullptr);
}

static PyObject *docinfo_public_id(PyObject *o, void *) {
    xmlDtd *dtd = doctypeOf(cDoc(o));
    return textOrNone(dtd ? dtd->ExternalID : nullptr);
}

static PyObject *docinfo_system_url(PyObject *o, void *) {
    xmlDtd *dtd = doctypeOf(cDoc(o));
    return textOrNone(dtd ? dtd->SystemID : nullptr);
}

// The DOCTYPE declaration as the document would write it, or "".
static PyObject *docinfo_doctype(PyObject *o, void *) {
    xmlDtd *dtd = doctypeOf(cDoc(o));
    // A DTD without a name also gives "", since each format below needs one.
    if (!dtd || !dtd->name) return ArboStr_FromString("");
    const char *name = reinterpret_cast<const char *>(dtd->name);
    Ref text;
    // In XML a public identifier must be followed by a system literal, so a null SystemID is
    // written here as empty quotes. A name of html with only the SystemID a.dtd takes the next
    // branch and ends in: html SYSTEM "a.dtd".
    if (dtd->ExternalID)
        text.reset(PyBytes_FromFormat("<!DOCTYPE %s PUBLIC \"%s\" \"%s\">", name,
                                       reinterpret_cast<const char *>(dtd->ExternalID),
                                       dtd->SystemID ? reinterpret_cast<const char *>(dtd->SystemID) : ""));
    else if (dtd->SystemID)
        text.reset(PyBytes_FromFormat("<!DOCTYPE %s SYSTEM \"%s\">", name,
                                       reinterpret_cast<const char *>(dtd->SystemID)));
    else
        text.reset(PyBytes_FromFormat("<!DOCTYPE %s>", name));
    if (!text) return nullptr;
    return pyunicode(BAD_CAST PyBytes_AS_STRING(text.get()));
}

static PyObject *docinfo_url(PyObject *o, void *) { return textOrNone(cDoc(o)->URL); }

// None and del (a null value) both clear the URL. The old string is freed only after the
// conversion and the copy have succeeded, so a failure leaves the document as it was.
static int docinfo_set_url(PyObject *o, PyObject *value, void *) {
    xmlDoc *c_doc = cDoc(o);
    awaitTreeReaders(c_doc);
    Ref bytes;
    // The comma expression stores the converted value and then tests it, so a null result leaves
    // before anything is changed.
    if (value && value != Py_None && !(bytes.reset(utf8(value)), bytes)) return -1;
    xmlChar *url = nullptr;
    if (bytes && !(url = xmlStrdup(BAD_CAST PyBytes_AS_STRING(bytes.get())))) {
        PyErr_NoMemory();
        return -1;
    }
    if (c_doc->URL) xmlFree(const_cast<xmlChar *>(c_doc->URL));
    c_doc->URL = url;
    return 0;
}

static void docinfo_dealloc(PyObject *o) {
    // Untracking comes first, so that the collector cannot traverse the object while its field is
    // being cleared.
    PyObject_GC_UnTrack(o);
    Py_CLEAR(reinterpret_cast<DocInfo *>(o)->doc);
    Py_TYPE(o)->tp_free(o);
}

static int docinfo_traverse(PyObject *o, visitproc visit, void *arg) {
    Py_VISIT(reinterpret_cast<DocInfo *>(o)->doc);
    return 0;
}

static PyGetSetDef docinfo_getset[] = {
    {KW("xml_version"), ARBO_SLOT(docinfo_xml_version), nullptr, KW("The version of the XML declaration, or None."), nullptr},
    {KW("encoding"), ARBO_SLOT(docinfo_encoding), nullptr, KW("The encoding the document declared or was read in."), nullptr},
    {KW("standalone"), ARBO_SLOT(docinfo_standalone), nullptr,
     KW("The standalone flag of the XML declaration: True, False, or None without one."), nullptr},
    {KW("doctype"), ARBO_SLOT(docinfo_doctype), nullptr, KW("The DOCTYPE declaration, or \"\"."), nullptr},
    {KW("root_name"), ARBO_SLOT(docinfo_root_name), nullptr, KW("The root name the DOCTYPE gives, or None."), nullptr},
    {KW("public_id"), ARBO_SLOT(docinfo_public_id), nullptr, KW("The public identifier of the DOCTYPE, or None."), nullptr},
    {KW("system_url"), ARBO_SLOT(docinfo_system_url), nullptr, KW("The system URL of the DOCTYPE, or None."), nullptr},
    {KW("URL"), ARBO_SLOT(docinfo_url), ARBO_SLOT(docinfo_set_url), KW("The URL or file name of the document, or None."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyObject *newDocInfo(Document *doc) {
    DocInfo *info = PyObject_GC_New(DocInfo, &DocInfoType);
    if (!info) return nullptr;
    // PyObject_GC_New does not set the field, so it is filled before tracking; from then on the
    // collector may call docinfo_traverse.
    info->doc = newRef(doc);
    PyObject_GC_Track(info);
    return reinterpret_cast<PyObject *>(info);
}

int initDocInfoType() {
    PyTypeObject *t = &DocInfoType;
    t->tp_name = "arbo.etree.DocInfo";
    t->tp_doc = "What a document says about itself: its XML declaration, DOCTYPE and URL.";
    t->tp_basicsize = sizeof(DocInfo);
    // No tp_new is set, and a static type directly under object does not inherit one, so Python
    // code cannot call this type. tp_free is inherited in its GC form, which docinfo_dealloc
    // relies on.
    t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t->tp_dealloc = docinfo_dealloc;
    t->tp_traverse = docinfo_traverse;
    t->tp_getset = docinfo_getset;
    return PyType_Ready(t);
}
