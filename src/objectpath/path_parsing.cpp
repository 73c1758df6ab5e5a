// Parsing an object path, as text ("root.child[1].{urn:x}leaf") or as a
// sequence of steps, into segments, and compiling those into the C records
// that evaluation walks.  Only the syntax is checked here; whether a tree
// has the path is up to evaluation.
#include "objectpath/messages.h"
#include "objectpath/path.h"

#include <cstring>

static int raiseValueError(const char *message) {
    PyErr_SetString(PyExc_ValueError, message);
    return -1;
}

// A segment tuple; takes over the three references.
static int appendSegment(PyObject *segments, PyObject *href, PyObject *name, PyObject *index) {
    Ref segment(PyTuple_New(3));
    if (!segment) {
        Py_DECREF(href);
        Py_DECREF(name);
        Py_DECREF(index);
        return -1;
    }
    PyTuple_SET_ITEM(segment.get(), 0, href);
    PyTuple_SET_ITEM(segment.get(), 1, name);
    PyTuple_SET_ITEM(segment.get(), 2, index);
    return PyList_Append(segments, segment.get());
}

// ------------------------------------------------------------- path text

// The text of a path as an exact unicode string (new reference): byte
// strings are read as ASCII.
static PyObject *pathText(PyObject *path) {
    if (PyBytes_Check(path)) return PyUnicode_DecodeASCII(PyBytes_AS_STRING(path), PyBytes_GET_SIZE(path), nullptr);
    if (PyUnicode_CheckExact(path)) return newRef(path);
    Ref text(ArboObject_Unicode(path));
    if (!text || PyUnicode_CheckExact(text.get())) return text.release();
    return ArboUnicode_Substring(text.get(), 0, ArboUnicode_GET_LENGTH(text.get()));
}

// A group of the pattern as UTF-8 bytes, None staying None.  No element
// or namespace name holds a NUL, and the C string of one that did would
// end before it, naming another element: such a step is no path.
static PyObject *groupBytes(PyObject *group) {
    if (group == Py_None) return newRef(Py_None);
    Ref bytes(PyUnicode_AsUTF8String(group));
    if (bytes && memchr(PyBytes_AS_STRING(bytes.get()), '\0', PyBytes_GET_SIZE(bytes.get()))) {
        raiseValueError(msg::kInvalidPath);
        return nullptr;
    }
    return bytes.release();
}

// int() of the index group, or 0 without one (new reference).
static PyObject *groupIndex(PyObject *group) {
    if (group == Py_None || ArboUnicode_GET_LENGTH(group) == 0) return ArboInt_FromLong(0);
    return ArboNumber_Int(group);
}

static bool isDot(PyObject *group) {
    return PyUnicode_Check(group) && ArboUnicode_GET_LENGTH(group) == 1 && ArboUnicode_READ_CHAR(group, 0) == '.';
}

// Takes the step that match found; *position moves to its end.
static int takeMatchedStep(PyObject *segments, PyObject *match, Py_ssize_t *position) {
    Ref groups(PyObject_CallMethod(match, KW("groups"), nullptr));
    if (!groups) return -1;
    if (!PyTuple_Check(groups.get()) || PyTuple_GET_SIZE(groups.get()) != 4) {
        PyErr_BadInternalCall();
        return -1;
    }
    PyObject *dot = PyTuple_GET_ITEM(groups.get(), 0), *ns = PyTuple_GET_ITEM(groups.get(), 1);
    PyObject *name = PyTuple_GET_ITEM(groups.get(), 2);
    Ref index(groupIndex(PyTuple_GET_ITEM(groups.get(), 3)));
    if (!index) return -1;
    bool dotted = isDot(dot);
    if (PyList_GET_SIZE(segments) == 0) {
        if (dotted) {
            // Relative: the path starts at whatever element it is applied
            // to, and this step is a child step, which may carry an index.
            if (PyList_Append(segments, reify.any_root_segment) < 0) return -1;
        } else {
            int indexed = PyObject_IsTrue(index.get());
            if (indexed < 0) return -1;
            if (indexed) return raiseValueError(msg::kIndexOnRoot);
        }
    } else if (!dotted) {
        return raiseValueError(msg::kInvalidPath);
    }
    Ref href(groupBytes(ns));
    Ref name_bytes(href ? groupBytes(name) : nullptr);
    if (!name_bytes) return -1;
    Ref end(PyObject_CallMethod(match, KW("end"), nullptr));
    if (!end) return -1;
    *position = PyNumber_AsSsize_t(end.get(), PyExc_OverflowError);
    if (*position == -1 && PyErr_Occurred()) return -1;
    return appendSegment(segments, href.release(), name_bytes.release(), index.release());
}

PyObject *parse_object_path_string(PyObject *path) {
    Ref unstripped(pathText(path));
    Ref text(unstripped ? PyObject_CallMethod(unstripped.get(), KW("strip"), nullptr) : nullptr);
    if (!text) return nullptr;
    if (!PyUnicode_Check(text.get())) {
        PyErr_BadInternalCall();
        return nullptr;
    }
    if (isDot(text.get())) return Py_BuildValue("[O]", reify.any_root_segment);

    Ref segments(PyList_New(0));
    if (!segments) return nullptr;
    Py_ssize_t length = ArboUnicode_GET_LENGTH(text.get()), position = 0;
    while (length > 0) {   // every match takes a name at least; the first that fails ends the loop
        Ref start(ArboInt_FromSsize_t(position));
        Ref match(start ? PyObject_CallFunctionObjArgs(reify.segment_matcher, text.get(), start.get(), nullptr)
                        : nullptr);
        if (!match) return nullptr;
        if (match.get() == Py_None) break;
        if (takeMatchedStep(segments.get(), match.get(), &position) < 0) return nullptr;
    }
    if (PyList_GET_SIZE(segments.get()) == 0 || length > position) {
        raiseValueError(msg::kInvalidPath);
        return nullptr;
    }
    return segments.release();
}

// ------------------------------------------------------- sequence of steps

// The index written after a step's name ("child[2]"; new reference), 0
// without one; *name_length becomes the length of the name before it.
// What follows the "]" is ignored.
static PyObject *stepIndex(PyObject *name, Py_ssize_t *name_length) {
    const char *s = PyBytes_AS_STRING(name);
    Py_ssize_t length = PyBytes_GET_SIZE(name);
    *name_length = length;
    const char *open = static_cast<const char *>(memchr(s, '[', length));
    if (!open) return ArboInt_FromLong(0);
    const char *close = static_cast<const char *>(memchr(open + 1, ']', length - (open + 1 - s)));
    if (!close) {
        raiseValueError(msg::kIndexNotEnclosed);
        return nullptr;
    }
    *name_length = open - s;
    Ref digits(PyBytes_FromStringAndSize(open + 1, close - (open + 1)));
    return digits ? ArboNumber_Int(digits.get()) : nullptr;
}

// "{}name" is a name without namespace here too, as in the path text.
static int takeStep(PyObject *segments, PyObject *step) {
    Ref split(reify.tree.getNsTagWithEmptyNs(step));
    if (!split) return -1;
    if (!PyTuple_Check(split.get()) || PyTuple_GET_SIZE(split.get()) != 2) {
        PyErr_BadInternalCall();
        return -1;
    }
    PyObject *href = PyTuple_GET_ITEM(split.get(), 0), *name = PyTuple_GET_ITEM(split.get(), 1);
    Py_ssize_t name_length;
    Ref index(stepIndex(name, &name_length));
    if (!index) return -1;
    if (PyList_GET_SIZE(segments) == 0) {
        int indexed = PyObject_IsTrue(index.get());
        if (indexed < 0) return -1;
        if (indexed) return raiseValueError(msg::kIndexOnRoot);
    }
    Ref bare(name_length == PyBytes_GET_SIZE(name) ? newRef(name)
                                                    : PyBytes_FromStringAndSize(PyBytes_AS_STRING(name), name_length));
    if (!bare) return -1;
    return appendSegment(segments, newRef(href), bare.release(), index.release());
}

// Whether a stripped step equals u"": plain strings by their length, so
// that one of non-ASCII bytes gives no UnicodeWarning; others by their
// own comparison.  -1 on error.
static int isEmptyText(PyObject *step, PyObject *empty) {
    if (PyBytes_CheckExact(step)) return PyBytes_GET_SIZE(step) == 0;
    if (PyUnicode_CheckExact(step)) return ArboUnicode_GET_LENGTH(step) == 0;
    return PyObject_RichCompareBool(step, empty, Py_EQ);
}

PyObject *parse_object_path_list(PyObject *steps) {
    Ref segments(PyList_New(0));
    Ref empty(ArboUnicode_Empty());
    if (!segments || !empty) return nullptr;
    // The sequence is re-read each round: stripping a step may run Python code.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(steps); i++) {
        Ref item = Ref::borrowed(PySequence_Fast_GET_ITEM(steps, i));
        Ref step(PyObject_CallMethod(item.get(), KW("strip"), nullptr));
        if (!step) return nullptr;
        if (PyList_GET_SIZE(segments.get()) == 0) {
            int relative = isEmptyText(step.get(), empty.get());
            if (relative < 0) return nullptr;
            if (relative) {
                if (PyList_Append(segments.get(), reify.any_root_segment) < 0) return nullptr;
                continue;
            }
        }
        if (takeStep(segments.get(), step.get()) < 0) return nullptr;
    }
    if (PyList_GET_SIZE(segments.get()) == 0) {
        raiseValueError(msg::kInvalidPath);
        return nullptr;
    }
    return segments.release();
}

// ------------------------------------------------------------- C records

// The bytes of a segment part, nullptr for None.
static int segmentString(PyObject *part, const xmlChar **c) {
    if (part == Py_None) {
        *c = nullptr;
        return 0;
    }
    if (!PyBytes_Check(part)) {
        PyErr_BadInternalCall();
        return -1;
    }
    *c = BAD_CAST PyBytes_AS_STRING(part);
    return 0;
}

static int fillRecord(PyObject *segment, PathSegment *record) {
    if (!PyTuple_Check(segment) || PyTuple_GET_SIZE(segment) != 3) {
        PyErr_BadInternalCall();
        return -1;
    }
    if (segmentString(PyTuple_GET_ITEM(segment, 0), &record->href) < 0 ||
        segmentString(PyTuple_GET_ITEM(segment, 1), &record->name) < 0)
        return -1;
    record->index = PyNumber_AsSsize_t(PyTuple_GET_ITEM(segment, 2), PyExc_OverflowError);
    return record->index == -1 && PyErr_Occurred() ? -1 : 0;
}

PathSegment *build_object_path_segments(PyObject *segments) {
    Py_ssize_t count = PyList_GET_SIZE(segments);
    if (count > PY_SSIZE_T_MAX / static_cast<Py_ssize_t>(sizeof(PathSegment))) {
        PyErr_NoMemory();
        return nullptr;
    }
    PathSegment *records = static_cast<PathSegment *>(PyMem_Malloc(count * sizeof(PathSegment)));
    if (!records) {
        PyErr_NoMemory();
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < count; i++) {
        // Only the first step may be the relative start; the walk gives
        // every later one a name to look up.
        if (fillRecord(PyList_GET_ITEM(segments, i), &records[i]) < 0 || (i > 0 && !records[i].name)) {
            if (!PyErr_Occurred()) PyErr_BadInternalCall();
            PyMem_Free(records);
            return nullptr;
        }
    }
    return records;
}
