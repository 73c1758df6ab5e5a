// ElementPath, the path language of find, findall, iterfind and findtext.
// A path is compiled into a short list of steps, then evaluated one step at
// a time over a list of nodes kept in document order without duplicates.
// Walks over descendants are loops over children/next/parent, so the depth
// of a document costs no stack.
#include "search/elementpath.h"

#include "memory/proxies.h"
#include "names/names.h"
#include "tree/text.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// ------------------------------------------------------------------ messages

const char kEmptyPath[] = "empty path expression";
const char kAbsolutePath[] = "cannot use absolute path on element";
const char kTrailingSlash[] = "path must not end with '/'";
// Unlike its neighbours this is itself a format string; its %s takes the repr of the prefix,
// quotes included.
const char kPrefixNotFound[] = "prefix %s not found in prefix map";
const char kExpectedStep[] = "expected a tag name, '*', '.' or '..'";
const char kExpectedSlash[] = "expected '/' or '[' after a step";
const char kDotAfterDescendant[] = "'//' must be followed by a tag name or '*'";
const char kMissingBrace[] = "missing '}' after a namespace";
const char kExpectedLocalName[] = "expected a local name";
const char kBadAttributeName[] = "expected an attribute name";
const char kExpectedBracket[] = "expected ']' to close the predicate";
const char kExpectedString[] = "expected a quoted string";
const char kUnterminatedString[] = "unterminated string";
const char kBadPosition[] = "position must be 1 or greater";
const char kUnsupportedFunction[] = "unsupported function (only last() is known)";
const char kBadLastOffset[] = "expected a number after 'last()-'";
const char kBadPredicate[] = "unsupported predicate";

// ------------------------------------------------------------ compiled paths

// What a name test accepts.  Names are UTF-8; the interned pointer is looked
// up in the document's dictionary once per evaluation.
struct NameTest {
    // The flags combine: "{uri}*" sets any_name and has_ns, "{*}name" sets any_ns alone, and a
    // bare "name" sets none of the three, which restricts it to elements in no namespace.
    bool any_name = false;    // "*", "{uri}*"
    bool any_ns = false;      // "*", "{*}name"
    bool has_ns = false;      // a non-empty namespace URI is required
    std::string href;
    std::string name;
    // Null has two meanings, told apart by absent: the name is missing from the dictionary, or
    // there was no dictionary to ask and names must be compared by content.
    const xmlChar *interned = nullptr;   // name in the dictionary, when it has one
    bool absent = false;                 // the dictionary lacks the name: nothing matches
};

enum class PredicateKind {
    HasAttribute,      // [@name]
    AttributeEquals,   // [@name='value']
    HasChild,          // [tag]
    ChildTextEquals,   // [tag='value']
    Position,          // [N]
    FromLast,          // [last()] (n = 0), [last()-n]
};

// The kind decides which fields count: test for the first four kinds, value for the two Equals
// kinds, n for the two positional ones.
struct Predicate {
    PredicateKind kind;
    NameTest test;
    std::string value;
    size_t n = 0;
};

// These two depend on a node's place among the collected nodes, so they cannot be answered by
// passes(), which sees one node.
static bool isPositional(const Predicate &p) {
    return p.kind == PredicateKind::Position || p.kind == PredicateKind::FromLast;
}

enum class Axis { Child, Descendant, Self, Parent };

struct Step {
    Axis axis = Axis::Child;
    NameTest test;
    std::vector<Predicate> predicates;
    // The leading predicates that look at one node alone; they are checked
    // while the step collects nodes, the rest over the collected list.
    size_t inline_count = 0;
};

// ----------------------------------------------------------------- compiling

static bool isPathSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A colon, dot, dash or digit is a name character, so "p:name" and ".." are each read as one
// token. Bytes of 0x80 and above pass too, which keeps UTF-8 sequences whole.
static bool isNameChar(char c) {
    return !isPathSpace(c) && !strchr("/[]()@=*{}'\"", c);   // strchr also finds '\0'
}

static bool isPathDigit(char c) { return c >= '0' && c <= '9'; }

// One forward pass over the text, with pos_ as the only cursor. The parse methods return 0, or -1
// with a Python exception set; before fail() they leave or move pos_ to the place the message
// should name. An object compiles one path, since pos_ is set to 0 in the constructor alone.
class Compiler {
  public:
    Compiler(const char *s, size_t len, PyObject *namespaces)
        : s_(s), len_(len), pos_(0), namespaces_(namespaces) {}

    int compile(std::vector<Step> *steps) {
        skipSpace();
        if (atEnd()) return failPlain(kEmptyPath);
        // A leading slash is refused even when doubled, so a search of all descendants has to
        // start from a step, as in ".//b": a Self step followed by a Descendant step.
        if (peek() == '/') return failPlain(kAbsolutePath);
        Axis axis = Axis::Child;
        for (;;) {
            steps->emplace_back();
            // The reference holds only until the next emplace_back, which may move the vector's
            // storage; each round takes a fresh one.
            Step &step = steps->back();
            step.axis = axis;
            if (parseStep(&step) < 0) return -1;
            skipSpace();
            if (atEnd()) return 0;
            if (peek() != '/') return fail(kExpectedSlash);
            pos_++;
            axis = Axis::Child;
            // The second slash must follow directly. In "a/ /b" the axis stays Child and parseStep
            // then fails on the stray slash, because spaces are skipped only after this test.
            if (!atEnd() && peek() == '/') {
                pos_++;
                axis = Axis::Descendant;
            }
            skipSpace();
            if (atEnd() && axis == Axis::Descendant) {
                // A path ending in "//" selects every descendant, as "//*" does.
                steps->emplace_back();
                steps->back().axis = Axis::Descendant;
                steps->back().test.any_name = steps->back().test.any_ns = true;
                return 0;
            }
            if (atEnd()) return failPlain(kTrailingSlash);
        }
    }

  private:
    bool atEnd() const { return pos_ >= len_; }
    char peek() const { return atEnd() ? '\0' : s_[pos_]; }
    void skipSpace() {
        while (!atEnd() && isPathSpace(s_[pos_])) pos_++;
    }

    int failPlain(const char *what) {
        PyErr_SetString(PyExc_SyntaxError, what);
        return -1;
    }
    // Counts characters, not UTF-8 bytes, up to the place of the fault.
    int fail(const char *what) {
        // Starts at 1, so a fault at byte 0 is character 1. In "é/=" the fault is at byte 3, and
        // the second byte of "é" is a continuation byte (top bits 10) that is not counted, so the
        // message says character 3.
        int column = 1;
        for (size_t i = 0; i < pos_ && i < len_; i++)
            if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) column++;
        PyErr_Format(PyExc_SyntaxError, "%s (at character %d of '%.200s')", what, column, s_);
        return -1;
    }

    // Returns an empty string when the cursor is not on a name character, without moving it; the
    // callers turn that into their own error.
    std::string readName() {
        size_t start = pos_;
        while (!atEnd() && isNameChar(s_[pos_])) pos_++;
        return std::string(s_ + start, pos_ - start);
    }

    int parseStep(Step *step) {
        if (peek() == '.') {
            // A name may start with a dot as far as this parser cares, so the whole token is read
            // first; anything but "." or ".." is rewound and parsed as a name test.
            size_t save = pos_;
            std::string token = readName();
            if (token == "." || token == "..") {
                if (step->axis == Axis::Descendant) {
                    pos_ = save;
                    return fail(kDotAfterDescendant);
                }
                step->axis = token == "." ? Axis::Self : Axis::Parent;
                // Self and Parent steps do not run elementMatches. The flag matters to resolve(),
                // which would otherwise look up the empty name in the dictionary.
                step->test.any_name = true;
                return parsePredicates(step);
            }
            pos_ = save;
        }
        if (parseNameTest(&step->test, false) < 0) return -1;
        return parsePredicates(step);
    }

    int parsePredicates(Step *step) {
        for (;;) {
            skipSpace();
            if (peek() != '[') break;
            step->predicates.emplace_back();
            if (parsePredicate(&step->predicates.back()) < 0) return -1;
        }
        // Counts up to the first positional predicate: "a[@x][b][2][@y]" gives 2. [@y] must wait
        // although it looks at one node, since "a[2][@y]" tests the second a, while "a[@y][2]"
        // takes the second of those that have y.
        size_t k = 0;
        while (k < step->predicates.size() && !isPositional(step->predicates[k])) k++;
        step->inline_count = k;
        return 0;
    }

    // "*", "name", "prefix:name", "prefix:*", "{uri}name", "{uri}*", "{}name",
    // "{*}name"; attributes take no wildcard.
    int parseNameTest(NameTest *t, bool attribute) {
        if (peek() == '*') {
            if (attribute) return fail(kBadAttributeName);
            pos_++;
            t->any_name = t->any_ns = true;
            return 0;
        }
        if (peek() == '{') {
            // The scan stops at the closing brace and nothing else, so slashes and brackets inside
            // a URI do not end the step. An empty URI leaves has_ns false, which makes "{}name"
            // equal to "name".
            size_t start = ++pos_;
            while (!atEnd() && s_[pos_] != '}') pos_++;
            if (atEnd()) return fail(kMissingBrace);
            std::string uri(s_ + start, pos_ - start);
            pos_++;
            if (uri == "*") {
                if (attribute) return fail(kBadAttributeName);
                t->any_ns = true;
            } else if (!uri.empty()) {
                t->has_ns = true;
                t->href = uri;
            }
            return parseLocalName(t, attribute);
        }
        size_t start = pos_;
        std::string token = readName();
        if (token.empty()) return fail(attribute ? kBadAttributeName : kExpectedStep);
        size_t colon = token.find(':');
        if (colon == std::string::npos) {
            // An unprefixed name means no namespace. The prefix map is not consulted for it, so a
            // default namespace in the map has no effect here.
            t->name = token;
            return 0;
        }
        if (colon == 0) {
            pos_ = start;
            return fail(kExpectedStep);
        }
        if (resolvePrefix(token.substr(0, colon), &t->href) < 0) return -1;
        // A prefix mapped to an empty URI asks for elements without a namespace, just as "{}"
        // does.
        t->has_ns = !t->href.empty();
        // The star is not a name character, so "p:*" arrives as the token "p:" with an empty local
        // part, and the cursor on the star; parseLocalName then picks it up. A bare "p:" ends
        // there as a missing local name.
        std::string local = token.substr(colon + 1);
        if (!local.empty()) {
            t->name = local;
            return 0;
        }
        return parseLocalName(t, attribute);
    }

    int parseLocalName(NameTest *t, bool attribute) {
        if (peek() == '*' && !attribute) {
            pos_++;
            t->any_name = true;
            return 0;
        }
        // For an attribute a star falls through to here, reads as an empty name and is refused.
        t->name = readName();
        if (t->name.empty()) return fail(kExpectedLocalName);
        return 0;
    }

    int resolvePrefix(const std::string &prefix, std::string *href) {
        Ref key(pyunicodeLen(BAD_CAST prefix.data(), static_cast<Py_ssize_t>(prefix.size())));
        if (!key) return -1;
        Ref uri;
        if (namespaces_ && namespaces_ != Py_None) {
            // Works with any object that supports item lookup. A KeyError just means the prefix is
            // unknown and becomes the SyntaxError below; any other exception is passed on
            // unchanged.
            uri.reset(PyObject_GetItem(namespaces_, key.get()));
            if (!uri) {
                if (!PyErr_ExceptionMatches(PyExc_KeyError)) return -1;
                PyErr_Clear();
            }
        }
        if (!uri) {
            // The Ref has to stay alive until the message is formatted, because the text handed to
            // PyErr_Format belongs to it.
            Ref repr(PyObject_Repr(key.get()));
            if (!repr) return -1;
            PyErr_Format(PyExc_SyntaxError, kPrefixNotFound, ArboStr_AsUTF8(repr.get()));
            return -1;
        }
        Ref bytes(utf8(uri.get()));
        if (!bytes) return -1;
        href->assign(PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()));
        return 0;
    }

    // Saturates: a position past any real count simply matches nothing.
    size_t readNumber() {
        // Returns 0 when there is no digit, so both callers check for one first.
        size_t n = 0;
        while (!atEnd() && isPathDigit(s_[pos_])) {
            size_t d = static_cast<size_t>(s_[pos_] - '0');
            // The test is done before multiplying: n * 10 + d fits exactly when n is at most
            // (SIZE_MAX - d) / 10. Once n is SIZE_MAX, each further digit keeps it there.
            n = n > (SIZE_MAX - d) / 10 ? SIZE_MAX : n * 10 + d;
            pos_++;
        }
        return n;
    }

    int parseLiteral(std::string *value) {
        char quote = peek();
        if (quote != '\'' && quote != '"') return fail(kExpectedString);
        // There are no escapes: the value runs to the next quote of the same kind, so a single
        // quote can only appear between double quotes and the reverse. An empty literal is valid.
        size_t start = ++pos_;
        while (!atEnd() && s_[pos_] != quote) pos_++;
        if (atEnd()) {
            // Back to the opening quote, so the error names where the string began and not the end
            // of the path.
            pos_ = start - 1;
            return fail(kUnterminatedString);
        }
        value->assign(s_ + start, pos_ - start);
        pos_++;
        return 0;
    }

    // After an optional "= 'value'": true when there was one.
    int parseOptionalValue(std::string *value, bool *present) {
        skipSpace();
        *present = peek() == '=';
        if (!*present) return 0;
        pos_++;
        skipSpace();
        return parseLiteral(value);
    }

    // The first character picks the form: "@" an attribute, a digit a position, and otherwise a
    // name, which is either last() or a child test. Each branch stops before the closing bracket,
    // which is checked once at the end.
    int parsePredicate(Predicate *p) {
        pos_++;   // '['
        skipSpace();
        if (atEnd()) return fail(kExpectedBracket);
        char c = peek();
        bool with_value;
        if (c == '@') {
            pos_++;
            if (parseNameTest(&p->test, true) < 0) return -1;
            if (parseOptionalValue(&p->value, &with_value) < 0) return -1;
            p->kind = with_value ? PredicateKind::AttributeEquals : PredicateKind::HasAttribute;
        } else if (isPathDigit(c) || (c == '-' && pos_ + 1 < len_ && isPathDigit(s_[pos_ + 1]))) {
            // Only a minus followed by a digit gets here, so "[-1]" is told that positions start
            // at 1. Other uses of a minus are read as a name.
            if (c == '-') return fail(kBadPosition);
            size_t start = pos_;
            p->kind = PredicateKind::Position;
            p->n = readNumber();
            // Refuses a number that runs on into a name, such as "[2nd]" or "[2.5]", instead of
            // taking the 2 and complaining about the bracket.
            if (!atEnd() && isNameChar(s_[pos_])) {
                pos_ = start;
                return fail(kBadPredicate);
            }
            if (p->n == 0) {
                pos_ = start;
                return fail(kBadPosition);
            }
        } else if (c == '.' || c == ']') {
            return fail(kBadPredicate);
        } else {
            // Looks ahead for a parenthesis, then rewinds if there is none. That keeps "last"
            // usable as a tag: "[last]" tests for a child of that name, "[last()]" for the final
            // position.
            size_t start = pos_;
            std::string token = readName();
            skipSpace();
            if (!token.empty() && peek() == '(') {
                if (token != "last") {
                    pos_ = start;
                    return fail(kUnsupportedFunction);
                }
                if (parseLast(p) < 0) return -1;
            } else {
                pos_ = start;
                if (parseNameTest(&p->test, false) < 0) return -1;
                if (parseOptionalValue(&p->value, &with_value) < 0) return -1;
                p->kind = with_value ? PredicateKind::ChildTextEquals : PredicateKind::HasChild;
            }
        }
        skipSpace();
        // At the end of the text peek() gives '\0', so an unclosed predicate fails here as well.
        if (peek() != ']') return fail(kExpectedBracket);
        pos_++;
        return 0;
    }

    // At "(" after "last": "()" and an optional "-N".
    int parseLast(Predicate *p) {
        // Spaces may stand inside the parentheses and around the minus. Without a minus n keeps
        // its default 0, so "last()" and "last()-0" mean the same.
        pos_++;
        skipSpace();
        if (peek() != ')') return fail(kUnsupportedFunction);
        pos_++;
        p->kind = PredicateKind::FromLast;
        skipSpace();
        if (peek() == '-') {
            pos_++;
            skipSpace();
            if (!isPathDigit(peek())) return fail(kBadLastOffset);
            p->n = readNumber();
        }
        return 0;
    }

    // Not a copy: the bytes object made in evaluatePath must stay alive while compile() runs. The
    // finished steps hold strings of their own and do not need it.
    const char *s_;
    size_t len_;
    size_t pos_;
    PyObject *namespaces_;   // borrowed
};

// ---------------------------------------------------------------- evaluating

// The node's namespace URI; an empty one (xmlns="") counts as none.
static const xmlChar *namespaceOrNull(const xmlNode *c) {
    return c->ns && c->ns->href && c->ns->href[0] ? c->ns->href : nullptr;
}

static bool elementMatches(const NameTest &t, const xmlNode *c) {
    // Comments and processing instructions are turned away first, so even "*" selects elements
    // only.
    if (c->type != XML_ELEMENT_NODE) return false;
    if (!t.any_name) {
        if (t.interned ? c->name != t.interned
                       : !xmlStrEqual(c->name, BAD_CAST t.name.c_str()))
            return false;
    }
    // The name has been checked by now, so "{*}b" accepts a b in any namespace or in none.
    if (t.any_ns) return true;
    const xmlChar *href = namespaceOrNull(c);
    if (!t.has_ns) return !href;
    return href && xmlStrEqual(href, BAD_CAST t.href.c_str());
}

// Compares names by content, since run() does not resolve attribute tests. An attribute with the
// right name but the wrong namespace does not end the search: the same local name may occur again
// under another one.
static xmlAttr *findTestedAttribute(const NameTest &t, const xmlNode *c) {
    if (c->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttr *a = c->properties; a; a = a->next) {
        if (!xmlStrEqual(a->name, BAD_CAST t.name.c_str())) continue;
        const xmlChar *href = a->ns && a->ns->href && a->ns->href[0] ? a->ns->href : nullptr;
        if (t.has_ns ? href && xmlStrEqual(href, BAD_CAST t.href.c_str()) : !href) return a;
    }
    return nullptr;
}

static bool attributeValueEquals(xmlAttr *a, const std::string &value) {
    xmlNode *t = a->children;
    // An attribute without children has an empty value, so [@a=''] matches it.
    if (!t) return value.empty();
    // The usual value is a single text node and is compared in place. Otherwise the pieces are
    // joined, with entity references replaced, into a new string that has to be freed here.
    if (t->type == XML_TEXT_NODE && !t->next)
        return xmlStrEqual(t->content ? t->content : BAD_CAST "", BAD_CAST value.c_str()) != 0;
    xmlChar *s = xmlNodeListGetString(a->doc, t, 1);
    bool equal = xmlStrEqual(s ? s : BAD_CAST "", BAD_CAST value.c_str()) != 0;
    xmlFree(s);
    return equal;
}

// True when the text of el and of all its descendants, with their tails,
// joined in document order, is value (comment and PI contents do not count).
static bool textContentEquals(xmlNode *el, const std::string &value) {
    // How much of value has been matched so far. For <b>ab<i>c</i>d</b> against "abcd" it goes 0,
    // 2, 3, 4. It cannot pass value.size(), so the subtraction below does not wrap around.
    size_t offset = 0;
    for (xmlNode *c = firstInSubtree(el); c; c = nextInSubtree(el, c)) {
        if (!isText(c) || !c->content) continue;
        size_t n = strlen(reinterpret_cast<const char *>(c->content));
        // The length test must come first: it keeps memcmp from reading past the end of value.
        if (n > value.size() - offset || memcmp(c->content, value.data() + offset, n) != 0)
            return false;
        offset += n;
    }
    // Text that is merely the beginning of value fails here: "ab" against "abc" stops at 2 of 3.
    // An empty value needs an element without any text.
    return offset == value.size();
}

static bool hasMatchingChild(const Predicate &p, xmlNode *c) {
    if (c->type != XML_ELEMENT_NODE || p.test.absent) return false;
    for (xmlNode *k = c->children; k; k = k->next) {
        if (!elementMatches(p.test, k)) continue;
        // One fitting child is enough. When the text of a child differs the loop goes on, so
        // [b='x'] passes if only the second b holds x.
        if (p.kind == PredicateKind::HasChild || textContentEquals(k, p.value)) return true;
    }
    return false;
}

static bool passes(const Predicate &p, xmlNode *c) {
    switch (p.kind) {
    case PredicateKind::HasAttribute: return findTestedAttribute(p.test, c) != nullptr;
    case PredicateKind::AttributeEquals: {
        xmlAttr *a = findTestedAttribute(p.test, c);
        return a && attributeValueEquals(a, p.value);
    }
    case PredicateKind::HasChild:
    case PredicateKind::ChildTextEquals: return hasMatchingChild(p, c);
    // Positional kinds do not get this far: passesInline stops before the first of them, and
    // filter() handles them itself.
    default: return true;
    }
}

// Nodes in document order without duplicates.  Disjoint: no node is an
// ancestor of another, so the children of the nodes come in document order.
struct NodeList {
    std::vector<xmlNode *> nodes;
    // With p holding q and r, and q holding s, the contexts p and q would list the children q, r,
    // s, while document order is q, s, r. When this flag is false, a Child step therefore has to
    // sort its result.
    bool disjoint = true;
};

// Each step turns one NodeList into the next, starting from the context element. The steps are
// written to as well: resolve() stores pointers into this document's dictionary in them, so
// compiled steps are tied to the document they last ran on. Neither top nor steps is owned.
class Evaluator {
  public:
    Evaluator(xmlNode *top, std::vector<Step> *steps) : top_(top), steps_(steps) {}

    // Fills out with at most limit nodes (the first ones in document order).
    void run(size_t limit, std::vector<xmlNode *> *out) {
        xmlDict *dict = top_->doc ? top_->doc->dict : nullptr;
        for (Step &step : *steps_) {
            resolve(dict, &step.test);
            for (Predicate &p : step.predicates)
                if (p.kind == PredicateKind::HasChild || p.kind == PredicateKind::ChildTextEquals)
                    resolve(dict, &p.test);
        }
        NodeList current;
        current.nodes.push_back(top_);
        for (size_t i = 0; i < steps_->size() && !current.nodes.empty(); i++) {
            bool last = i + 1 == steps_->size();
            NodeList next;
            // The limit applies to the last step alone. For "a/b" with limit 1 the first a may
            // have no b, so all the a nodes have to be kept until the b step has run.
            apply((*steps_)[i], current, last ? limit : SIZE_MAX, &next);
            current.nodes.swap(next.nodes);
            current.disjoint = next.disjoint;
        }
        // Needed when a step had to ignore the limit, for a later predicate or for sorting, and so
        // returned more nodes than asked for.
        if (current.nodes.size() > limit) current.nodes.resize(limit);
        out->swap(current.nodes);
    }

  private:
    // Every element name of a document is interned in its dictionary, so a
    // name the dictionary lacks matches nothing, and the others compare by
    // pointer.
    static void resolve(xmlDict *dict, NameTest *t) {
        if (t->any_name || !dict) return;
        // xmlDictExists looks the name up without adding it, so searching for unknown names does
        // not make the dictionary grow.
        t->interned = xmlDictExists(dict, BAD_CAST t->name.data(), static_cast<int>(t->name.size()));
        t->absent = !t->interned;
    }

    static bool passesInline(const Step &step, xmlNode *c) {
        for (size_t k = 0; k < step.inline_count; k++)
            if (!passes(step.predicates[k], c)) return false;
        return true;
    }

    void apply(const Step &step, const NodeList &in, size_t limit, NodeList *out) {
        // Stopping early is safe when the step yields nodes in document
        // order and no later predicate depends on the whole list.
        bool all_inline = step.inline_count == step.predicates.size();
        // For "a[2]" with limit 1, stopping at the first a would leave filter() a list with no
        // second node. The limit holds only when every predicate has been checked during
        // collection.
        size_t cap = all_inline ? limit : SIZE_MAX;
        switch (step.axis) {
        case Axis::Child:
            // With nested contexts the first child collected need not be the first in the
            // document, so the cut has to wait until normalize() has sorted the list.
            if (!in.disjoint) cap = SIZE_MAX;
            children(step, in, cap, out);
            if (!in.disjoint) normalize(out);
            break;
        case Axis::Descendant: descendants(step, in, cap, out); break;
        case Axis::Self:
            for (xmlNode *c : in.nodes) {
                if (out->nodes.size() >= cap) break;
                if (passesInline(step, c)) out->nodes.push_back(c);
            }
            // A subset of the input in the same order: nodes that were not nested before are not
            // nested now.
            out->disjoint = in.disjoint;
            break;
        case Axis::Parent:
            parents(step, in, out);
            // Document order of the nodes does not carry over to their parents. If p holds q and
            // r, and q holds s, the list s, r gives the parents q, p, yet p comes first. This is
            // also why parents() takes no limit.
            normalize(out);
            break;
        }
        // Each filter sees what the one before it left, so positions are counted among the
        // survivors.
        for (size_t k = step.inline_count; k < step.predicates.size(); k++)
            filter(step.predicates[k], out);
    }

    void children(const Step &step, const NodeList &in, size_t cap, NodeList *out) {
        // Children of nodes that do not contain each other do not contain each other either. For
        // nested input, normalize() works the flag out again.
        out->disjoint = in.disjoint;
        if (step.test.absent) return;
        for (xmlNode *p : in.nodes) {
            if (p->type != XML_ELEMENT_NODE) continue;
            for (xmlNode *c = p->children; c; c = c->next) {
                if (!elementMatches(step.test, c) || !passesInline(step, c)) continue;
                out->nodes.push_back(c);
                if (out->nodes.size() >= cap) return;
            }
        }
    }

    // One walk per outermost context: a context inside another one's
    // subtree comes right after it in the list and is met by its walk.
    void descendants(const Step &step, const NodeList &in, size_t cap, NodeList *out) {
        out->disjoint = true;
        if (step.test.absent) return;
        const std::vector<xmlNode *> &ctx = in.nodes;
        size_t i = 0;
        while (i < ctx.size()) {
            // The next context not yet met. With contexts a, b inside a, and c, the walk of a
            // meets b and moves k to 2, so the next walk starts at c and the subtree of b is not
            // searched twice. This depends on the contexts being in document order.
            size_t k = i + 1;
            xmlNode *open = nullptr;   // the outermost match whose subtree is being walked
            auto closed = [&open](xmlNode *c) {
                if (c == open) open = nullptr;
            };
            xmlNode *top = ctx[i];
            for (xmlNode *c = firstInSubtree(top); c; c = nextInSubtree(top, c, true, closed)) {
                if (k < ctx.size() && c == ctx[k]) k++;
                if (!elementMatches(step.test, c) || !passesInline(step, c)) continue;
                // While open is set the walk is still inside an earlier match, so this match is
                // nested in it. The callback clears open once the walk leaves that subtree.
                if (open)
                    out->disjoint = false;
                else
                    open = c;
                out->nodes.push_back(c);
                if (out->nodes.size() >= cap) return;
            }
            i = k;
        }
    }

    // Never above the context element: a path looks into its subtree only.
    void parents(const Step &step, const NodeList &in, NodeList *out) {
        for (xmlNode *c : in.nodes) {
            // So ".." alone finds nothing, while "a/.." can yield the context element itself.
            if (c == top_) continue;
            xmlNode *p = c->parent;
            if (!p || p->type != XML_ELEMENT_NODE) continue;
            // Siblings next to each other in the list share a parent, and this drops the repeats
            // cheaply. Repeats further apart are left to normalize().
            if (!out->nodes.empty() && out->nodes.back() == p) continue;
            if (passesInline(step, p)) out->nodes.push_back(p);
        }
    }

    // Puts the nodes (all in the context's subtree) back into document
    // order without duplicates, by one walk that stops at the last of them.
    void normalize(NodeList *list) {
        std::vector<xmlNode *> &nodes = list->nodes;
        list->disjoint = true;
        // An empty or single-node list is already sorted, and the walk over the subtree is spared.
        if (nodes.size() <= 1) return;
        std::unordered_set<xmlNode *> wanted(nodes.begin(), nodes.end());
        nodes.clear();
        xmlNode *open = nullptr;
        auto take = [&](xmlNode *c) {
            // Erasing does two jobs: a node that was not asked for is skipped, and the set running
            // empty is what ends the walk.
            if (!wanted.erase(c)) return;
            nodes.push_back(c);
            if (open)
                list->disjoint = false;
            else
                open = c;
        };
        // The context element can be in the list after a Parent step, but the walk below starts
        // beneath it, so it is tried separately. It comes before all its descendants, and any
        // other wanted node is then nested in it.
        take(top_);
        auto closed = [&open](xmlNode *c) {
            if (c == open) open = nullptr;
        };
        for (xmlNode *c = firstInSubtree(top_); c && !wanted.empty(); c = nextInSubtree(top_, c, true, closed))
            take(c);
    }

    // Positions count among the list's nodes of the same parent.
    static void filter(const Predicate &p, NodeList *list) {
        std::vector<xmlNode *> &nodes = list->nodes;
        std::vector<xmlNode *> kept;
        if (!isPositional(p)) {
            for (xmlNode *c : nodes)
                if (passes(p, c)) kept.push_back(c);
        } else {
            // Keyed by parent, so ".//b[1]" gives the first b under each parent and not just the
            // first of the whole document.
            std::unordered_map<xmlNode *, size_t> totals, seen;
            // The totals must be complete before the first node is judged, hence a pass of its
            // own; plain positions do without it.
            if (p.kind == PredicateKind::FromLast)
                for (xmlNode *c : nodes) totals[c->parent]++;
            for (xmlNode *c : nodes) {
                size_t position = ++seen[c->parent];
                size_t wanted = p.n;
                if (p.kind == PredicateKind::FromLast) {
                    size_t total = totals[c->parent];
                    // Keeps the subtraction from wrapping around. With 3 nodes, last()-1 wants
                    // position 2, while last()-3 asks for a node before the first and matches
                    // nothing.
                    if (p.n >= total) continue;
                    wanted = total - p.n;
                }
                if (position == wanted) kept.push_back(c);
            }
        }
        nodes.swap(kept);
    }

    xmlNode *top_;
    std::vector<Step> *steps_;
};

// Compiles path and evaluates it from e; nodes gets at most limit results.
static int evaluatePath(Element *e, PyObject *path, PyObject *namespaces, size_t limit,
                  std::vector<xmlNode *> *nodes) {
    // Comes before any use of e->c_node. That pointer is read only after compile() has finished,
    // whose prefix lookups may run Python code.
    if (checkElement(e) < 0) return -1;
    Ref bytes(utf8(path));
    if (!bytes) return -1;
    std::vector<Step> steps;
    Compiler compiler(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())),
                      namespaces);
    if (compiler.compile(&steps) < 0) return -1;
    Evaluator(e->c_node, &steps).run(limit, nodes);
    return 0;
}

}  // namespace

// --------------------------------------------------------------- entry points

PyObject *elementpathFind(Element *e, PyObject *path, PyObject *namespaces) {
    // One result is enough, so the evaluator may stop at the first match where the path allows it.
    std::vector<xmlNode *> nodes;
    if (evaluatePath(e, path, namespaces, 1, &nodes) < 0) return nullptr;
    if (nodes.empty()) Py_RETURN_NONE;
    return elementFactory(e->doc, nodes[0]);
}

PyObject *elementpathFindall(Element *e, PyObject *path, PyObject *namespaces) {
    std::vector<xmlNode *> nodes;
    if (evaluatePath(e, path, namespaces, SIZE_MAX, &nodes) < 0) return nullptr;
    // Making a proxy may run Python code (a class lookup, _init()) that
    // changes the tree: every result is pinned until its proxy is made.
    std::unique_ptr<NodePin[]> pins(new (std::nothrow) NodePin[nodes.size()]);
    // The nothrow form gives null when memory runs out, which becomes a MemoryError here instead
    // of a C++ exception passing through Python's frames.
    if (!pins) return PyErr_NoMemory();
    // All pins are set before the first proxy is made, since making any one of them could change
    // the tree around the later nodes.
    for (size_t i = 0; i < nodes.size(); i++) pins[i].pin(nodes[i]);
    Ref list(PyList_New(static_cast<Py_ssize_t>(nodes.size())));
    size_t made = 0;
    // A failed PyList_New skips the loop but not the release of the pins below.
    for (; list && made < nodes.size(); made++) {
        PyObject *proxy = elementFactory(e->doc, nodes[made]);
        if (!proxy) {
            // Drops the list with the proxies made so far and leaves by break, so the pins are
            // still released; the function then returns null with the exception set.
            list.reset();
            break;
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(made), proxy);   // steals proxy
    }
    // Inner pins go first: a node found twice is pinned twice.
    for (size_t i = nodes.size(); i > 0; i--) pins[i - 1].release();
    return list.release();
}

PyObject *elementpathIterfind(Element *e, PyObject *path, PyObject *namespaces) {
    // The whole path is evaluated at once, so a bad path raises here and not at the first next().
    // Later changes to the tree do not alter which elements are returned.
    Ref list(elementpathFindall(e, path, namespaces));
    if (!list) return nullptr;
    return PyObject_GetIter(list.get());
}

PyObject *elementpathFindtext(Element *e, PyObject *path, PyObject *deflt,
                              PyObject *namespaces) {
    std::vector<xmlNode *> nodes;
    if (evaluatePath(e, path, namespaces, 1, &nodes) < 0) return nullptr;
    if (nodes.empty()) {
        // A caller that passes no default gets None; either way the result is a new reference.
        PyObject *result = deflt ? deflt : Py_None;
        return newRef(result);
    }
    Ref text(textOf(nodes[0]));
    if (!text) return nullptr;
    // A match without text gives an empty string, which lets the caller tell it from no match,
    // where the default comes back.
    if (text.get() == Py_None) return ArboStr_FromString("");
    return text.release();
}
