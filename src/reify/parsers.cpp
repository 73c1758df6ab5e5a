// The default parser and the parse entry points.  Documents get this
// module's classes only through a parser that carries a
// ReifyElementClassLookup; the functions here fill in such a parser and
// forward to the tree module.
#include "lookup/lookup.h"
#include "module/messages.h"
#include "module/module.h"
#include "reify/root.h"

// A tree-module XMLParser(**options) carrying a new ReifyElementClassLookup.
static PyObject *newReifyParser(PyObject *options) {
    // PyObject_Call needs a tuple even without positional arguments; the options go in as
    // keywords. In this chain a null result makes every later one null, so the one test at the end
    // covers all steps, and the exception of the one that failed is still set.
    Ref no_args(PyTuple_New(0));
    Ref parser(no_args ? PyObject_Call(reify.tree_objects.XMLParser, no_args.get(), options) : nullptr);
    Ref lookup(parser ? PyObject_CallObject(reinterpret_cast<PyObject *>(&ReifyElementClassLookupType), nullptr)
                      : nullptr);
    // The method's result matters only as a sign of success. A parser whose lookup could not be
    // installed is dropped, not returned.
    Ref installed(lookup ? PyObject_CallMethod(parser.get(), KW("set_element_class_lookup"), KW("O"),
                                               lookup.get())
                         : nullptr);
    return installed ? parser.release() : nullptr;
}

// Both fields point to the same parser, each with its own reference: current_parser may be
// replaced later, while builtin_parser stays as what set_default_parser() goes back to. If the
// parser cannot be made, neither field changes.
int makeBuiltinParser() {
    Ref options(Py_BuildValue("{sO}", "remove_blank_text", Py_True));
    PyObject *parser = options ? newReifyParser(options.get()) : nullptr;
    if (!parser) return -1;
    replaceRef(&reify.builtin_parser, parser);
    replaceRef(&reify.current_parser, newRef(parser));
    return 0;
}

// ------------------------------------------------------------------ parsers

static PyObject *set_default_parser(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {"new_parser", nullptr};
    static const Signature sig = {"set_default_parser", names, 1, 0};
    PyObject *parser;
    if (bindArguments(sig, args, kw, &parser) < 0) return nullptr;
    // An argument left out arrives as null and is treated like None: both bring back the parser
    // made at import.
    if (!parser || parser == Py_None) {
        replaceRef(&reify.current_parser, newRef(reify.builtin_parser));
        Py_RETURN_NONE;
    }
    // Subclasses of XMLParser pass too. The test comes before the state is touched, so a rejected
    // argument leaves the current default in force.
    int is_parser = PyObject_IsInstance(parser, reify.tree_objects.XMLParser);
    if (is_parser < 0) return nullptr;
    if (!is_parser) {
        PyErr_SetString(PyExc_TypeError, msg::kNotAParser);
        return nullptr;
    }
    // The parser is stored as it is. No lookup is installed on it, so its documents have this
    // module's classes only if it already carries one, as those from makeparser() do.
    replaceRef(&reify.current_parser, newRef(parser));
    Py_RETURN_NONE;
}

// The caller's keywords are copied; an explicit remove_blank_text wins.
static PyObject *makeparser(PyObject *, PyObject *args, PyObject *kw) {
    static const char *const names[] = {nullptr};
    static const Signature sig = {"makeparser", names, 0, 0};
    // No parameter is named, so there is no value to receive; the array has one slot because C++
    // has no arrays of length zero.
    PyObject *no_values[1];
    PyObject *options_dict;
    if (bindArguments(sig, args, kw, no_values, &options_dict) < 0) return nullptr;
    Ref options(options_dict);
    // The test is for the key, not its value: remove_blank_text=False is found and stays False,
    // while a call without the keyword gets True.
    if (!PyDict_GetItemString(options.get(), "remove_blank_text") &&
        PyDict_SetItemString(options.get(), "remove_blank_text", Py_True) < 0)
        return nullptr;
    return newReifyParser(options.get());
}

// ------------------------------------------------------------------ parsing

// function(source, parser, base_url=base_url), with the default parser in
// force now when none is given.
static PyObject *parseWithDefault(PyObject *function, const Signature &sig, PyObject *args, PyObject *kw) {
    // The slots follow the order of the parameter names: source, parser, base_url. The source is
    // used below without a null check, so a signature passed here has to make it a required
    // argument.
    PyObject *values[3];
    if (bindArguments(sig, args, kw, values) < 0) return nullptr;
    // The default is read at each call, so set_default_parser() affects the next parse. The
    // argument tuple then holds its own reference, which keeps the parser alive even if the
    // default is replaced while parsing runs.
    PyObject *parser = values[1] && values[1] != Py_None ? values[1] : reify.current_parser;
    Ref call_args(PyTuple_Pack(2, values[0], parser));
    // Passed by keyword in every case, as None when the caller gave none. A tuple that could not
    // be made leaves this null as well, so one check serves for both.
    Ref call_kw(call_args ? Py_BuildValue("{sO}", "base_url", values[2] ? values[2] : Py_None) : nullptr);
    if (!call_kw) return nullptr;
    return PyObject_Call(function, call_args.get(), call_kw.get());
}

// Shared by fromstring() and XML(), whose first parameter has the same name; parse() calls its own
// "f". The order in both arrays must stay as it is, because parseWithDefault() picks the values by
// position.
static const char *const kStringParameters[] = {"xml", "parser", "base_url", nullptr};
static const char *const kFileParameters[] = {"f", "parser", "base_url", nullptr};

static PyObject *fromstring(PyObject *, PyObject *args, PyObject *kw) {
    static const Signature sig = {"fromstring", kStringParameters, 2, 1};
    return parseWithDefault(reify.tree_objects.fromstring, sig, args, kw);
}

// The tree module's fromstring too, not its XML: the two are one function.
static PyObject *XML(PyObject *, PyObject *args, PyObject *kw) {
    static const Signature sig = {"XML", kStringParameters, 2, 1};
    return parseWithDefault(reify.tree_objects.fromstring, sig, args, kw);
}

static PyObject *parse(PyObject *, PyObject *args, PyObject *kw) {
    static const Signature sig = {"parse", kFileParameters, 2, 1};
    return parseWithDefault(reify.tree_objects.parse, sig, args, kw);
}

// The tree module's iterparse with a parser of this module: the one given,
// one made from parser options as makeparser() makes it, or the default.
static PyObject *iterparse(PyObject *, PyObject *args, PyObject *kw) {
    // "parser" is deliberately not among the names: it arrives in the options dict with the other
    // keywords and is taken out of it below.
    static const char *const names[] = {"source", "events", "tag", nullptr};
    static const Signature sig = {"iterparse", names, 3, 1};
    PyObject *values[3];
    PyObject *options_dict;
    if (bindArguments(sig, args, kw, values, &options_dict) < 0) return nullptr;
    Ref options(options_dict);
    // Held through a Ref because the lookup gives a borrowed reference, and the deletion on the
    // next line drops the dict's own.
    Ref given = Ref::borrowed(PyDict_GetItemString(options.get(), "parser"));
    if (given && PyDict_DelItemString(options.get(), "parser") < 0) return nullptr;
    Ref parser;
    // With "parser" removed, whatever is left is a parser option. parser=p with recover=True
    // leaves one entry and is refused; parser=None with recover=True makes a new parser;
    // parser=None alone leaves the dict empty and takes the default.
    if (PyDict_Size(options.get()) > 0) {
        if (given && given.get() != Py_None) {
            PyErr_SetString(PyExc_TypeError, "iterparse() takes a parser or parser options, not both");
            return nullptr;
        }
        // The same default as in makeparser(), applied only when there is some other option:
        // without options no parser is made here, and the one in use keeps its own setting.
        if (!PyDict_GetItemString(options.get(), "remove_blank_text") &&
            PyDict_SetItemString(options.get(), "remove_blank_text", Py_True) < 0)
            return nullptr;
        parser.reset(newReifyParser(options.get()));
        if (!parser) return nullptr;
    } else {
        parser.reset(newRef(given && given.get() != Py_None ? given.get() : reify.current_parser));
    }
    // Events and tag go by position, so one that was left out has to be filled with None:
    // PyTuple_Pack cannot take a null.
    Ref call_args(PyTuple_Pack(3, values[0], values[1] ? values[1] : Py_None, values[2] ? values[2] : Py_None));
    Ref call_kw(call_args ? Py_BuildValue("{sO}", "parser", parser.get()) : nullptr);
    if (!call_kw) return nullptr;
    return PyObject_Call(reify.tree_objects.iterparse, call_args.get(), call_kw.get());
}

// Works by joining adjacent string literals at compile time, so both arguments have to be
// literals, not variables.
#define ARBO_PARSE_DOC(name, what)                                                                      \
    name "(xml, parser=None, base_url=None)\n\n"                                                       \
         "The arbo.reify version of arbo.etree's " what "(): parses XML text with this module's "      \
         "default parser.\n\n"                                                                          \
         "A different parser may be passed as second argument.  base_url (by keyword) sets the "       \
         "document's URL, against which relative references to external entities are resolved."

// The function objects keep pointers into these tables, which therefore have to be static; the
// entry of nulls marks the end.
static PyMethodDef parser_functions[] = {
    {"set_default_parser", ARBO_METHOD(set_default_parser), METH_VARARGS | METH_KEYWORDS,
     "set_default_parser(new_parser = None)\n\n"
     "Replace the default parser used by this module's Element() and fromstring() functions.\n\n"
     "The new parser must be an arbo.etree.XMLParser.  Called without argument, it resets to the "
     "parser made at import."},
    {"makeparser", ARBO_METHOD(makeparser), METH_VARARGS | METH_KEYWORDS,
     "makeparser(remove_blank_text=True, **kw)\n\n"
     "Create a new XML parser for arbo.reify trees.\n\n"
     "It accepts every keyword argument of arbo.etree's XMLParser() and removes blank text unless "
     "remove_blank_text is passed."},
    {nullptr, nullptr, 0, nullptr}};

static PyMethodDef parse_functions[] = {
    {"fromstring", ARBO_METHOD(fromstring), METH_VARARGS | METH_KEYWORDS, ARBO_PARSE_DOC("fromstring", "fromstring")},
    {"XML", ARBO_METHOD(XML), METH_VARARGS | METH_KEYWORDS, ARBO_PARSE_DOC("XML", "XML")},
    {nullptr, nullptr, 0, nullptr}};

static PyMethodDef file_functions[] = {
    {"parse", ARBO_METHOD(parse), METH_VARARGS | METH_KEYWORDS,
     "parse(f, parser=None, base_url=None)\n\n"
     "Parse a file or file-like object with this module's default parser; returns an element tree.\n\n"
     "A different parser may be passed as second argument.  base_url (by keyword) sets the document's "
     "URL, against which relative references to external entities are resolved."},
    {"iterparse", ARBO_METHOD(iterparse), METH_VARARGS | METH_KEYWORDS,
     "iterparse(source, events=(\"end\",), tag=None, **parser_options)\n\n"
     "arbo.etree's iterparse() with this module's parser, so that the elements handed out have this "
     "module's classes (rec.price + 1 works inside the loop).\n\n"
     "parser= gives the parser; other keywords make one as makeparser() does; without either, the "
     "default parser is used."},
    {nullptr, nullptr, 0, nullptr}};

// Runs after the tree module's objects are bound, since SubElement is that module's own object,
// published here unchanged. The parts are added in order, and the first failure ends the step with
// -1.
int addParserFunctions() {
    if (addModuleFunctions(parser_functions) < 0 ||
        setModuleGlobal("SubElement", reify.tree_objects.SubElement) < 0 || addModuleFunctions(parse_functions) < 0)
        return -1;
    return addModuleFunctions(file_functions);
}
