// Guessing the type of a text: the registered checks are tried in the
// guessing order, and the first that accepts the text decides.  A check
// accepts by returning and rejects by raising ValueError or TypeError; any
// other exception is an error of the check and is passed on.
#include "module/module.h"
#include "types/types.h"
#include "data/data.h"

#include <cstring>
#include <string>
#include <strings.h>

// The built-in checks' decisions that need no call.  int() and float() on
// a byte string accept only what matches their literal's shape (spaces, a
// sign, digits, a point, an exponent, or inf/nan words): a text of another
// shape is sure to be rejected, and most leaves are words.  A text that is
// a plain literal (spaces, a sign, then digits, or a decimal number) is sure
// to be accepted.  What lies between is left to them: the check is asked.

// What a check says of a text; only the quick decision may leave it to the
// check itself.
enum Verdict { kCheckError, kRejected, kAccepted, kAskTheCheck };

static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
static bool isDigit(char c) { return c >= '0' && c <= '9'; }

// long() also takes a trailing l or L.
static bool hasIntShape(const char *s, const char *end, bool is_long) {
    while (s < end && isSpace(*s)) s++;
    if (s < end && (*s == '+' || *s == '-')) s++;
    while (s < end && isSpace(*s)) s++;
    const char *digits = s;
    while (s < end && isDigit(*s)) s++;
    if (s == digits) return false;
    if (is_long && s < end && (*s == 'l' || *s == 'L')) s++;
    while (s < end && isSpace(*s)) s++;
    return s == end;
}

static bool hasFloatShape(const char *s, const char *end) {
    while (s < end && isSpace(*s)) s++;
    if (s < end && (*s == '+' || *s == '-')) s++;
    while (s < end && isSpace(*s)) s++;
    const char *body = s;
    while (s < end && (isDigit(*s) || *s == '.' || *s == 'e' || *s == 'E' || *s == '+' || *s == '-')) s++;
    if (s == body) {   // inf, infinity, nan in any case
        while (s < end && ((*s | 0x20) >= 'a' && (*s | 0x20) <= 'z')) s++;
        size_t n = static_cast<size_t>(s - body);
        static const char *const words[] = {"inf", "infinity", "nan"};
        bool word = false;
        for (const char *w : words) word |= n == strlen(w) && strncasecmp(body, w, n) == 0;
        if (!word) return false;
    } else {
        bool digit = false;
        for (const char *p = body; p < s; p++) digit |= isDigit(*p);
        if (!digit) return false;
    }
    while (s < end && isSpace(*s)) s++;
    return s == end;
}

// A decimal literal of float(): digits with an optional point and fraction
// (or a point and digits), an optional exponent; nothing else.
static const char *skipDigits(const char *s, const char *end) {
    while (s < end && isDigit(*s)) s++;
    return s;
}

static bool isPlainLiteral(const char *s, const char *end, bool decimal) {
    while (s < end && isSpace(*s)) s++;
    while (end > s && isSpace(end[-1])) end--;
    if (s < end && (*s == '+' || *s == '-')) s++;
    const char *digits = s;
    s = skipDigits(s, end);
    bool whole = s > digits;
    if (!decimal) return whole && s == end;
    if (s < end && *s == '.') {
        const char *fraction = ++s;
        s = skipDigits(s, end);
        whole |= s > fraction;
    }
    if (!whole) return false;
    if (s < end && (*s == 'e' || *s == 'E')) {
        s++;
        if (s < end && (*s == '+' || *s == '-')) s++;
        const char *exponent = s;
        s = skipDigits(s, end);
        if (s == exponent) return false;
    }
    return s == end;
}

enum DecimalForm { kUnmade, kMade, kRefused };

// A text the checks judge.  A str's bytes are read here without making
// it: a leaf's text is made into an object only for a check that is called.
struct CheckedText {
    const char *bytes;   // the content when it is a str, else nullptr
    Py_ssize_t length;
    Ref object;          // the text itself, once made
    // For a unicode text: the bytes that int() and float() read, once made.
    DecimalForm decimal_form = kUnmade;
    std::string decimal;
};

// Made before the first check is called, and read from then on: a check
// may change the node that the bytes came from.
static PyObject *textObject(CheckedText *text) {
    if (text->object) return text->object.get();
    // A str on either interpreter: the bytes are UTF-8, ASCII when they are a 2.7 str.
    text->object.reset(ArboStr_FromStringAndSize(text->bytes, text->length));
    if (text->object) text->bytes = ArboStr_AsUTF8(text->object.get());
    return text->object.get();
}

static bool hasSpaceAfterSign(const char *s, const char *end) {
    while (s < end && isSpace(*s)) s++;
    return end - s >= 2 && (*s == '+' || *s == '-') && isSpace(s[1]);
}

// int() and float() read a unicode text as the interpreter's decimal
// encoder gives it: spaces become ' ', decimal digits of any script their
// ASCII digit, other characters below 256 stay as they are, and any other
// character makes them refuse the text.
static DecimalForm makeDecimalForm(PyObject *unicode, std::string *out) {
#if !ARBO_PY3
    const Py_UNICODE *u = PyUnicode_AS_UNICODE(unicode);
#endif
    Py_ssize_t n = ArboUnicode_GET_LENGTH(unicode);
    out->resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; i++) {
#if ARBO_PY3
        Py_UCS4 ch = PyUnicode_READ_CHAR(unicode, i);
#else
        Py_UNICODE ch = u[i];
#endif
        int digit;
        if (Py_UNICODE_ISSPACE(ch))
            (*out)[static_cast<size_t>(i)] = ' ';
        else if ((digit = Py_UNICODE_TODECIMAL(ch)) >= 0)
            (*out)[static_cast<size_t>(i)] = static_cast<char>('0' + digit);
        else if (ch > 0 && ch < 256)
            (*out)[static_cast<size_t>(i)] = static_cast<char>(ch);
        else
            return kRefused;
    }
    return kMade;
}

// The bytes int() and float() read from the text in *s and *end; false
// when they would refuse it, or when it is no str or unicode at all.
static bool numberBytes(CheckedText *text, const char **s, const char **end, bool *refused) {
    *refused = false;
    if (text->bytes) {
        *s = text->bytes;
        *end = text->bytes + text->length;
        return true;
    }
    PyObject *object = text->object.get();
    if (!PyUnicode_CheckExact(object)) return false;
    if (text->decimal_form == kUnmade) text->decimal_form = makeDecimalForm(object, &text->decimal);
    *refused = text->decimal_form == kRefused;
    *s = text->decimal.data();
    *end = *s + text->decimal.size();
    return !*refused;
}

// Whether the text, past its leading blanks, a sign and blanks, opens with
// a character that starts none of the shapes above: neither a digit nor a
// point, an exponent's or a sign's character, nor the first letter of inf,
// infinity or nan.  Most texts are words, which this tells at their first
// letter.  Blanks and a sign alone are left to the shapes.
static bool opensNoNumber(const char *s, const char *end) {
    while (s < end && isSpace(*s)) s++;
    if (s < end && (*s == '+' || *s == '-')) s++;
    while (s < end && isSpace(*s)) s++;
    if (s == end || isDigit(*s)) return false;
    switch (*s) {
    case '.': case 'e': case 'E': case '+': case '-': case 'i': case 'I': case 'n': case 'N': return false;
    default: return true;
    }
}

static Verdict verdictOf(bool accepted) { return accepted ? kAccepted : kRejected; }

static Verdict quickDecision(PyObject *check, CheckedText *text) {
    if (PyCFunction_Check(check) && PyCFunction_GET_FUNCTION(check) == boolCheckFunction()) {
        if (text->bytes) return verdictOf(isBoolBytes(text->bytes, text->length));
        int accepted = isBoolText(text->object.get());
        return accepted < 0 ? kCheckError : verdictOf(accepted);
    }
    bool is_int = check == reinterpret_cast<PyObject *>(&ArboInt_Type);
    bool is_long = check == reinterpret_cast<PyObject *>(&PyLong_Type);
    bool is_float = check == reinterpret_cast<PyObject *>(&PyFloat_Type);
    if (!is_int && !is_long && !is_float) return kAskTheCheck;
    const char *s, *end;
    bool refused;
    if (!numberBytes(text, &s, &end, &refused)) return refused ? kRejected : kAskTheCheck;
    if (opensNoNumber(s, end)) return kRejected;
    if (memchr(s, 0, static_cast<size_t>(end - s))) return kRejected;
    if (isPlainLiteral(s, end, is_float)) return kAccepted;
    // What is not a plain integer literal has int()'s shape only with
    // spaces after the sign (or long()'s trailing L).
    if (!is_float && !is_long && !hasSpaceAfterSign(s, end)) return kRejected;
    bool shaped = is_float ? hasFloatShape(s, end) : hasIntShape(s, end, is_long);
    return shaped ? kAskTheCheck : kRejected;
}

PyObject *applyToText(PyObject *function, PyObject *text) {
    if (function == reinterpret_cast<PyObject *>(&ArboInt_Type)) return ArboNumber_Int(text);
    if (function == reinterpret_cast<PyObject *>(&PyLong_Type)) return PyNumber_Long(text);
    if (function == reinterpret_cast<PyObject *>(&PyFloat_Type)) return PyNumber_Float(text);
    return PyObject_CallFunctionObjArgs(function, text, nullptr);
}

// Accepted, rejected or an error, never left to ask.  Each check is called
// once.
static Verdict accepts(PyObject *check, CheckedText *text) {
    Verdict quick = quickDecision(check, text);
    if (quick != kAskTheCheck) return quick;
    PyObject *value = textObject(text);
    if (!value) return kCheckError;
    Ref result(applyToText(check, value));
    if (result) return kAccepted;
    if (!PyErr_ExceptionMatches(reify.type_check_errors)) return kCheckError;
    PyErr_Clear();
    return kRejected;
}

static void holdText(CheckedText *text, PyObject *value) {
    bool is_bytes = PyBytes_CheckExact(value);
    text->bytes = is_bytes ? PyBytes_AS_STRING(value) : nullptr;
    text->length = is_bytes ? PyBytes_GET_SIZE(value) : 0;
    text->object.reset(newRef(value));
}

static PyObject *guessFrom(CheckedText *text, PyObject *fallback) {
    // A check may change the registry: the list is read one index at a
    // time, and the list and the pair at hand are held.
    Ref checks(newRef(reify.type_check_list));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(checks.get()); i++) {
        Ref pair(newRef(PyList_GET_ITEM(checks.get(), i)));
        Verdict verdict = accepts(PyTuple_GET_ITEM(pair.get(), 0), text);
        if (verdict == kCheckError) return nullptr;
        if (verdict == kAccepted) return newRef(PyTuple_GET_ITEM(pair.get(), 1));
    }
    return newRef(fallback ? fallback : Py_None);
}

PyObject *guessPyType(PyObject *value, PyObject *fallback) {
    if (value == Py_None) return newRef(Py_None);
    CheckedText text;
    holdText(&text, value);
    return guessFrom(&text, fallback);
}

PyObject *guessPyTypeOfBytes(const char *bytes, Py_ssize_t length, PyObject *fallback) {
    CheckedText text;
    text.bytes = bytes;
    text.length = length;
    return guessFrom(&text, fallback);
}

const char *singleAsciiText(const xmlNode *c_node, Py_ssize_t *length) {
    const xmlNode *text = c_node->children;
    if (!text || (text->type != XML_TEXT_NODE && text->type != XML_CDATA_SECTION_NODE) || !text->content)
        return nullptr;
    if (text->next && (text->next->type == XML_TEXT_NODE || text->next->type == XML_CDATA_SECTION_NODE))
        return nullptr;
    const xmlChar *s = text->content;
    size_t n = 0;
    for (; s[n]; n++)
        if (s[n] & 0x80) return nullptr;
    *length = static_cast<Py_ssize_t>(n);
    return reinterpret_cast<const char *>(s);
}

// The text of c_node as the checks see it: most leaves are judged from
// the node's content, without making an object.  Returns -1 on error.
static int holdNodeText(CheckedText *text, xmlNode *c_node) {
    if ((text->bytes = singleAsciiText(c_node, &text->length))) return 0;
    text->object.reset(reify.tree.textOf(c_node));
    if (!text->object) return -1;
    holdText(text, text->object.get());
    return 0;
}

PyObject *guessPyTypeOfNode(xmlNode *c_node, PyObject *fallback) {
    CheckedText text;
    if (holdNodeText(&text, c_node) < 0) return nullptr;
    if (text.object.get() == Py_None) return newRef(Py_None);
    return guessFrom(&text, fallback);
}

PyObject *checkType(xmlNode *c_node, PyObject *pytype) {
    if (pytype == Py_None) return newRef(Py_None);
    PyObject *check = reinterpret_cast<ReifyPyType *>(pytype)->type_check;
    // Calling None would raise TypeError: a rejection.
    if (!check || check == Py_None) return newRef(Py_None);
    Ref held(newRef(pytype));
    CheckedText text;
    if (holdNodeText(&text, c_node) < 0) return nullptr;
    Verdict verdict = accepts(check, &text);
    if (verdict == kCheckError) return nullptr;
    return newRef(verdict == kAccepted ? pytype : Py_None);
}

bool isBuiltinCheck(PyObject *check) {
    return check == reinterpret_cast<PyObject *>(&ArboInt_Type) || check == reinterpret_cast<PyObject *>(&PyLong_Type) ||
           check == reinterpret_cast<PyObject *>(&PyFloat_Type) ||
           (PyCFunction_Check(check) && PyCFunction_GET_FUNCTION(check) == boolCheckFunction());
}
