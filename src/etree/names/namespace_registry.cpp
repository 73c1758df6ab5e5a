// register_namespace(): the prefixes that new declarations made by the
// program take for well-known namespace URIs, instead of a generated "nsN".
// Documents that were parsed keep the prefixes they were written with.
#include "module/etree_state.h"
#include "names/names.h"
#include "names/namespaces.h"

#include <cstring>

static const struct {
    const char *href;
    const char *prefix;
} kWellKnownPrefixes[] = {
    {"http://www.w3.org/XML/1998/namespace", "xml"},
    {"http://www.w3.org/1999/xhtml", "html"},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {"http://schemas.xmlsoap.org/wsdl/", "wsdl"},
    {"http://www.w3.org/2001/XMLSchema", "xs"},
    {"http://www.w3.org/2001/XMLSchema-instance", "xsi"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
};

int initNamespaceRegistry() {
    etree_state.registered_prefixes = PyDict_New();
    if (!etree_state.registered_prefixes) return -1;
    for (auto &known : kWellKnownPrefixes) {
        Ref prefix(PyBytes_FromString(known.prefix));
        if (!prefix || PyDict_SetItemString(etree_state.registered_prefixes, known.href, prefix.get()) < 0)
            return -1;
    }
    return 0;
}

const xmlChar *registeredPrefix(const xmlChar *href) {
    if (!etree_state.registered_prefixes || !href) return nullptr;
    PyObject *prefix = PyDict_GetItemString(etree_state.registered_prefixes, reinterpret_cast<const char *>(href));
    return prefix ? BAD_CAST PyBytes_AS_STRING(prefix) : nullptr;
}

// "nsN" stays free for the generated prefixes, so that a registered prefix
// never collides with one.
static bool isGeneratedPrefixForm(const char *s) {
    if (strncmp(s, "ns", 2) != 0 || !s[2]) return false;
    for (const char *p = s + 2; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

static PyObject *module_register_namespace(PyObject *, PyObject *args, PyObject *kw) {
    static char *kwlist[] = {KW("prefix"), KW("uri"), nullptr};
    PyObject *prefix, *uri;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "OO:register_namespace", kwlist, &prefix, &uri)) return nullptr;
    Ref prefix_bytes(utf8(prefix));
    Ref uri_bytes(prefix_bytes ? utf8(uri) : nullptr);
    if (!uri_bytes) return nullptr;
    const char *p = PyBytes_AS_STRING(prefix_bytes.get());
    if (isGeneratedPrefixForm(p)) {
        PyErr_SetString(PyExc_ValueError, "Prefix format reserved for internal use");
        return nullptr;
    }
    if (xmlValidateNCName(BAD_CAST p, 0) != 0 || (xmlStrcasecmp(BAD_CAST p, BAD_CAST "xml") == 0)) {
        PyErr_Format(PyExc_ValueError, "Invalid namespace prefix '%.200s'", p);
        return nullptr;
    }
    if (PyBytes_GET_SIZE(uri_bytes.get()) == 0 ||
        strcmp(PyBytes_AS_STRING(uri_bytes.get()), reinterpret_cast<const char *>(XML_XML_NAMESPACE)) == 0) {
        PyErr_Format(PyExc_ValueError, "Invalid namespace URI '%.200s'", PyBytes_AS_STRING(uri_bytes.get()));
        return nullptr;
    }
    // One URI per prefix: an earlier registration of the prefix is dropped.
    PyObject *registry = etree_state.registered_prefixes;
    Ref items(PyDict_Items(registry));
    if (!items) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); i++) {
        PyObject *pair = PyList_GET_ITEM(items.get(), i);
        if (strcmp(PyBytes_AS_STRING(PyTuple_GET_ITEM(pair, 1)), p) == 0 &&
            PyDict_DelItem(registry, PyTuple_GET_ITEM(pair, 0)) < 0)
            return nullptr;
    }
    // Keyed by the URI as a native string, as the well-known prefixes are and
    // as registeredPrefix() looks it up.
    if (PyDict_SetItemString(registry, PyBytes_AS_STRING(uri_bytes.get()), prefix_bytes.get()) < 0) return nullptr;
    Py_RETURN_NONE;
}

static PyMethodDef registry_functions[] = {
    {"register_namespace", ARBO_METHOD(module_register_namespace), METH_VARARGS | METH_KEYWORDS,
     "register_namespace(prefix, uri)\n\nThe prefix that new declarations of uri take when the program "
     "makes elements or attributes in it."},
    {nullptr, nullptr, 0, nullptr}};

int addNamespaceRegistryFunctions(PyObject *module) {
    if (initNamespaceRegistry() < 0) return -1;
    return addFunctions(module, registry_functions);
}
