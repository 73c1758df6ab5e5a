// Moving nodes: linking a node (with its tail) into a new place, and
// re-homing the moved subtree in its new document: names re-interned in the
// target dictionary, namespaces reconciled with the new scope, entity
// references pointed at the target's declarations, proxies switched over.
#include "tree/move.h"

#include "memory/proxies.h"
#include "names/namespaces.h"
#include "tree/linking.h"
#include "tree/sibling_index.h"
#include "tree/text.h"

#include <libxml/entities.h>
#include <libxml/valid.h>

#include <string>
#include <unordered_map>
#include <vector>

// --------------------------------------------------------- re-homing

// The declaration in scope at parent that ns repeats (the same prefix for
// the same namespace), or nullptr.
static xmlNs *repeatedInScope(xmlNode *parent, const xmlNs *ns) {
    xmlNs *in_scope = xmlSearchNs(parent->doc, parent, ns->prefix);
    return in_scope && sameHref(in_scope->href, ns->href) ? in_scope : nullptr;
}

namespace {

// A map of declarations: a moved subtree mostly holds or uses a few, kept
// in place without allocating; more go to a hash table.
class NsMap {
  public:
    // The value stored for key, or nullptr.
    xmlNs *find(xmlNs *key) const {
        for (int i = 0; i < in_place_; i++)
            if (keys_[i] == key) return values_[i];
        if (more_.empty()) return nullptr;
        auto found = more_.find(key);
        return found == more_.end() ? nullptr : found->second;
    }
    bool contains(xmlNs *key) const { return find(key) != nullptr; }
    bool empty() const { return in_place_ == 0; }
    // key must not be stored yet; value must not be nullptr.
    void add(xmlNs *key, xmlNs *value) {
        if (in_place_ < kInPlace) {
            keys_[in_place_] = key;
            values_[in_place_++] = value;
        } else {
            more_.emplace(key, value);
        }
    }

  private:
    static constexpr int kInPlace = 4;
    xmlNs *keys_[kInPlace];
    xmlNs *values_[kInPlace];
    int in_place_ = 0;
    std::unordered_map<xmlNs *, xmlNs *> more_;
};

// Maps namespaces the moved subtree used from outside to declarations valid
// in its new place.
class NsReconciler {
  public:
    NsReconciler(Document *doc, xmlNode *top) : doc_(doc), top_(top) {}

    // A top still on shared declarations takes them over: one that repeats
    // the declaration in scope at its new place gives way to it as below,
    // any other becomes a declaration of its own.
    int takeOverShared() {
        if (!hasSharedDeclarations(top_)) return 0;
        xmlNode *parent = top_->parent;
        bool under_element = parent && parent->type == XML_ELEMENT_NODE;
        xmlNs *shared = top_->nsDef;
        top_->nsDef = nullptr;
        for (xmlNs *ns = shared; ns; ns = ns->next) {
            xmlNs *in_scope = under_element ? repeatedInScope(parent, ns) : nullptr;
            if (!in_scope) in_scope = appendDeclaration(top_, ns->href, ns->prefix);
            if (!in_scope) {
                PyErr_NoMemory();
                return -1;
            }
            repeats_.add(ns, in_scope);
        }
        return 0;
    }

    // A declaration of the top that repeats the one in scope at its new
    // place (the same prefix for the same namespace) gives way to it: the
    // walk points its uses there, and dropRepeats() drops it afterwards.
    void findRepeats() {
        xmlNode *parent = top_->parent;
        if (!parent || parent->type != XML_ELEMENT_NODE || subtreeIsHeld(top_)) return;
        for (xmlNs *ns = top_->nsDef; ns; ns = ns->next) {
            // The xml prefix is the document's own, and the top is still in
            // its old one.
            if (ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml")) continue;
            xmlNs *in_scope = repeatedInScope(parent, ns);
            if (in_scope && in_scope != ns) repeats_.add(ns, in_scope);
        }
    }

    void declaredBy(xmlNode *c) {
        for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
            if (!inside_.contains(ns) && !(c == top_ && repeats_.contains(ns))) inside_.add(ns, ns);
    }

    // Once every use in the subtree points elsewhere.
    void dropRepeats() {
        if (repeats_.empty()) return;
        xmlNs **link = &top_->nsDef;
        while (xmlNs *ns = *link) {
            if (!repeats_.contains(ns)) {
                link = &ns->next;
                continue;
            }
            *link = ns->next;
            ns->next = nullptr;
            xmlFreeNs(ns);
        }
    }

    void enter(xmlNode *c) {
        if (c != top_) scope_.enter(c);
    }
    void leave(xmlNode *c) {
        if (c != top_) scope_.leave(c);
    }

    // The namespace for node c to use instead of ns, or nullptr with an
    // exception set.  A declaration made for the top that a node on the way
    // down hides again is declared anew on c.
    xmlNs *map(xmlNode *c, xmlNs *ns, bool is_attribute) {
        xmlNs *result = mapForTop(ns, is_attribute);
        if (!result || inside_.contains(ns) || !scope_.shadows(result->prefix)) return result;
        result = declareWithFreshPrefix(doc_, c, ns->href);
        if (result) scope_.ignore(result);
        return result;
    }

  private:
    xmlNs *mapForTop(xmlNs *ns, bool is_attribute) {
        if (!ns || inside_.contains(ns)) return ns;
        if (xmlNs *in_scope = repeats_.find(ns)) return in_scope;
        if (xmlNs *found = mapped_.find(is_attribute ? tagged(ns) : ns)) return found;
        xmlNs *result = (!is_attribute && !ns->prefix)
                             ? findOrBuildDefaultNs(doc_, top_, ns->href)
                             : findOrBuildNodeNs(doc_, top_, ns->href, ns->prefix, is_attribute);
        if (!result) return nullptr;
        // The search starts at the top, whose repeats are still declared.
        if (xmlNs *in_scope = repeats_.find(result)) result = in_scope;
        mapped_.add(is_attribute ? tagged(ns) : ns, result);
        return result;
    }

    // Attributes need a prefixed declaration: keep their mapping apart.
    static xmlNs *tagged(xmlNs *ns) {
        return reinterpret_cast<xmlNs *>(reinterpret_cast<uintptr_t>(ns) | 1);
    }
    Document *doc_;
    xmlNode *top_;
    NsMap inside_;   // the declarations made inside the subtree, each its own value
    NsMap repeats_;  // the top's repeated declarations, to the ones in scope
    NsMap mapped_;
    PrefixScope scope_;
};

}  // namespace

// The default namespace declaration of c itself, or nullptr.
static xmlNs *ownDefault(xmlNode *c) {
    for (xmlNs *ns = c->nsDef; ns; ns = ns->next)
        if (!ns->prefix) return ns;
    return nullptr;
}

// The default namespace declaration in scope for the children of parent
// (xmlns="" included), or nullptr.  A parent without namespace has none in
// scope (else it would read in it), one in the default namespace names it
// itself: only a prefixed parent needs a walk.
static xmlNs *defaultDeclarationBelow(xmlNode *parent) {
    if (!parent || parent->type != XML_ELEMENT_NODE) return nullptr;
    if (xmlNs *own = ownDefault(parent)) return own;
    if (!parent->ns) return nullptr;
    if (!parent->ns->prefix) return parent->ns;
    for (xmlNode *c = parent->parent; c && c->type == XML_ELEMENT_NODE; c = c->parent)
        if (xmlNs *ns = ownDefault(c)) return ns;
    return nullptr;
}

static bool isEmptyDefault(const xmlNs *ns) { return !ns || !ns->href || !ns->href[0]; }

static int noMemory() {
    PyErr_NoMemory();
    return -1;
}

// Brings one element in line with the default namespace in scope at it
// (in_scope, nullptr for none): an element without namespace under a
// default one gets xmlns=""; one in a default namespace that another
// declaration hides (an xmlns="" added above it) gets a declaration of its
// own.  Sets *below to the declaration in scope for its children; -1 with
// an exception set on failure.
static int keepDefaultAt(xmlNode *c, xmlNs *in_scope, xmlNs **below) {
    xmlNs *own = ownDefault(c);
    xmlNs *scope = own ? own : in_scope;
    // An element that declares a default it does not stand in is left as
    // it was made.
    if (!c->ns && !own && !isEmptyDefault(scope)) {
        if (!(scope = newNs(c, reinterpret_cast<const xmlChar *>(""), nullptr))) return noMemory();
    } else if (c->ns && !c->ns->prefix && c->ns != scope) {
        if (!isEmptyDefault(scope) && xmlStrEqual(scope->href, c->ns->href)) {
            c->ns = scope;   // the same namespace, declared nearer
        } else if (own) {
            xmlNs *fresh = declareWithFreshPrefix(nullptr, c, c->ns->href);
            if (!fresh) return -1;
            c->ns = fresh;
        } else {
            if (!(scope = newNs(c, c->ns->href, nullptr))) return noMemory();
            c->ns = scope;
        }
    }
    *below = scope;
    return 0;
}

// Elements without a namespace that now sit under a default namespace would
// read back in it, and elements under those that stand in a default one
// would read back in none: each is brought in line with its scope.
int undeclareInheritedDefault(xmlNode *top) {
    awaitTreeReaders(top->doc);
    if (top->type != XML_ELEMENT_NODE) return 0;
    xmlNs *inherited = defaultDeclarationBelow(top->parent);
    if (isEmptyDefault(inherited)) return 0;
    // One walk in document order with the declaration in scope at each
    // depth: an xmlns="" added for one element hides the default from its
    // descendants, a declaration added for one of those opens it again.
    std::vector<xmlNs *> scopes;
    xmlNs *in_scope = inherited;
    auto closed = [&scopes, &in_scope](xmlNode *done) {
        if (done->type != XML_ELEMENT_NODE || !done->children) return;
        in_scope = scopes.back();
        scopes.pop_back();
    };
    try {
        for (xmlNode *c = top; c; c = nextInSubtree(top, c, true, closed)) {
            if (c->type != XML_ELEMENT_NODE) continue;
            xmlNs *below;
            if (keepDefaultAt(c, in_scope, &below) < 0) return -1;
            if (c->children) {
                scopes.push_back(in_scope);
                in_scope = below;
            }
        }
    } catch (const std::bad_alloc &) {
        // Moves call this last, on a tree that must stay consistent.
        return noMemory();
    }
    return 0;
}

static bool isPlainValue(const xmlAttr *a) {
    for (xmlNode *t = a->children; t; t = t->next)
        if (t->type != XML_TEXT_NODE) return false;
    return true;
}

// A move between documents re-interns the subtree's names in the target's
// dictionary before anything else changes: out of memory, a name that the
// target could not take would be lost half-way.  Every string the walk below
// visits that `from` owns goes over to `to`, the first *count of them at
// most; *count is set to the number moved.  False when `to` ran out of room.
// Going back is the same walk the other way, over the strings moved: `from`
// still holds each, so the way back allocates nothing.
static bool switchDictionary(xmlDict *from, xmlDict *to, xmlNode *top, bool with_tail, size_t *count) {
    size_t limit = *count, moved = 0;
    auto one = [&](auto &field) -> bool {   // a const xmlChar * or xmlChar * field
        const xmlChar *s = field;
        if (!s || moved == limit || !xmlDictOwns(from, s)) return true;
        const xmlChar *there = xmlDictLookup(to, s, -1);
        if (!there) return false;
        field = const_cast<std::remove_reference_t<decltype(field)>>(there);
        moved++;
        return true;
    };
    // A node's name, its text (libxml2 interns short and blank ones), its
    // attributes' names and texts; a value with entity references stays as
    // it is, since the move makes it plain text first.
    auto node = [&](xmlNode *c) -> bool {
        if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE && c->type != XML_COMMENT_NODE &&
            !one(c->name))
            return false;
        if (c->type != XML_ELEMENT_NODE && c->type != XML_ENTITY_REF_NODE &&
            c->content != reinterpret_cast<xmlChar *>(&c->properties) && !one(c->content))
            return false;
        if (c->type != XML_ELEMENT_NODE) return true;
        for (xmlAttr *a = c->properties; a; a = a->next) {
            if (!one(a->name)) return false;
            if (!isPlainValue(a)) continue;
            for (xmlNode *t = a->children; t; t = t->next)
                if (!one(t->content)) return false;
        }
        return true;
    };
    bool ok = true;
    for (xmlNode *c = top; ok && c; c = nextInSubtree(top, c)) ok = node(c);
    for (xmlNode *t = with_tail ? top->next : nullptr; ok && t && isText(t); t = t->next) ok = node(t);
    *count = moved;
    return ok;
}

// 0, or -1 with MemoryError set and every name back where it was.
static int moveNamesToDictionary(xmlDoc *from, xmlDoc *to, xmlNode *top, bool with_tail) {
    if (from == to || !from->dict || from->dict == to->dict) return 0;
    size_t count = SIZE_MAX;
    if (switchDictionary(from->dict, to->dict, top, with_tail, &count)) return 0;
    (void)switchDictionary(to->dict, from->dict, top, with_tail, &count);
    PyErr_NoMemory();
    return -1;
}

// Its names are in the target's dictionary already (moveNamesToDictionary).
static void rehomeNode(xmlNode *c, xmlDoc *to) {
    if (c->type == XML_ENTITY_REF_NODE) {
        // Its children point at the declaration, which stays in the old DTD.
        xmlEntity *ent = xmlGetDocEntity(to, c->name);
        c->children = c->last = reinterpret_cast<xmlNode *>(ent);
        c->content = ent ? ent->content : nullptr;   // borrowed from the declaration too
    }
    c->doc = to;
}

// The text of a value's nodes with entity references expanded, as
// xmlNodeListGetString gives it (which, out of memory, drops parts in
// silence); throws std::bad_alloc.  Entities nest a few levels at most:
// libxml2 refuses deeper ones when it parses them.
static void appendValueText(xmlDoc *doc, const xmlNode *list, std::string &out, int depth) {
    for (const xmlNode *t = list; t; t = t->next) {
        if (t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) {
            if (t->content) out += reinterpret_cast<const char *>(t->content);
        } else if (t->type == XML_ENTITY_REF_NODE) {
            xmlEntity *ent = xmlGetDocEntity(doc, t->name);
            if (!ent && t->content) out += reinterpret_cast<const char *>(t->content);
            if (ent && depth < 40) appendValueText(doc, ent->children, out, depth + 1);
        }
    }
}

// An attribute value with entity references becomes plain text: the
// declarations stay behind in the old document.
static int flattenAttributeValue(xmlDoc *from, xmlAttr *a) {
    if (isPlainValue(a)) return 0;
    xmlNode *text;
    try {
        std::string value;
        appendValueText(from, a->children, value, 0);
        text = newTextNode(from, BAD_CAST value.c_str(), static_cast<int>(value.size()));
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
    if (!text) return -1;
    xmlFreeNodeList(a->children);
    text->parent = reinterpret_cast<xmlNode *>(a);
    a->children = a->last = text;
    return 0;
}

// A declaration of ns->href already in scope at c that the use may take
// (prefixed for an attribute), or nullptr: what a move falls back on when
// memory runs out.  Allocates nothing.
static xmlNs *declaredInScope(xmlNode *c, xmlNs *ns, bool is_attribute) {
    xmlNs *found = ns && ns->href ? xmlSearchNsByHref(c->doc, c, ns->href) : nullptr;
    return found && (found->prefix || !is_attribute) ? found : nullptr;
}

int moveNodeToDocument(Document *target, xmlDoc *source_doc, xmlNode *top) {
    xmlDoc *to = target->c_doc;
    awaitTreeReaders(source_doc, to);
    if (source_doc != to) subtreeGoing(top);   // its names are interned anew
    // A failure on the way does not stop the walk: every node must still
    // join the target.  A namespace that cannot be declared at the new place
    // is replaced by one of its URI in scope there, or else not used: the
    // element goes without it, the attribute goes (two attributes of one
    // name would not read back).  Once the reconciler's own bookkeeping
    // runs out of memory, only that fallback is left.  The failure is
    // reported at the end.
    int rc = 0;
    bool reconciling = true;
    auto failed = [&rc]() {
        if (!PyErr_Occurred()) PyErr_NoMemory();
        rc = -1;
    };
    NsReconciler ns(target, top);
    auto mapped = [&](xmlNode *c, xmlNs *use, bool is_attribute) -> xmlNs * {
        if (!use) return nullptr;
        xmlNs *result = nullptr;
        if (reconciling) {
            try {
                if (!(result = ns.map(c, use, is_attribute))) failed();
            } catch (const std::bad_alloc &) {
                reconciling = false;
            }
        }
        if (!result && !(result = declaredInScope(c, use, is_attribute))) failed();
        return result;
    };
    if (top->type == XML_ELEMENT_NODE) {
        // What it could not take over is declared anew by the walk.
        try {
            if (ns.takeOverShared() < 0) failed();
            ns.findRepeats();
        } catch (const std::bad_alloc &) {
            reconciling = false;
        }
    }
    xmlNode *c = top;
    while (c) {
        // The node joins the target first: namespace searches from it (the
        // xml namespace belongs to the document) then look in the target.
        if (source_doc != to) rehomeNode(c, to);
        if (c->type == XML_ELEMENT_NODE) {
            if (reconciling) {
                try {
                    ns.declaredBy(c);
                    ns.enter(c);
                } catch (const std::bad_alloc &) {
                    reconciling = false;
                }
            }
            c->ns = mapped(c, c->ns, false);
            for (xmlAttr *a = c->properties, *next; a; a = next) {
                next = a->next;
                if (source_doc != to) {
                    if (a->atype == XML_ATTRIBUTE_ID) {
                        xmlRemoveID(source_doc, a);
                        a->atype = XML_ATTRIBUTE_CDATA;
                    }
                    if (flattenAttributeValue(source_doc, a) < 0) {
                        // Its entity references cannot go over: it goes,
                        // freed as the old document's (which holds its name).
                        if (xmlDictOwns(to->dict, a->name)) a->name = xmlDictLookup(source_doc->dict, a->name, -1);
                        xmlRemoveProp(a);
                        rc = -1;
                        continue;
                    }
                    a->doc = to;
                    for (xmlNode *t = a->children; t; t = t->next) rehomeNode(t, to);
                }
                if (a->ns && !(a->ns = mapped(c, a->ns, true))) xmlRemoveProp(a);
            }
        }
        if (source_doc != to) rehomeHolders(c, target);
        // On in document order, leaving the scopes of finished elements.
        c = nextInSubtree(top, c, true, [&ns, &reconciling](xmlNode *done) {
            if (!reconciling) return;
            try {
                ns.leave(done);
            } catch (const std::bad_alloc &) {
                reconciling = false;
            }
        });
    }
    // Uses the fallback found may be on the repeated declarations.
    if (reconciling) ns.dropRepeats();
    if (!reconciling) failed();
    if (undeclareInheritedDefault(top) < 0) rc = -1;
    return rc;
}

// -------------------------------------------------------------- moving nodes

int checkNoCycle(xmlNode *parent, xmlNode *node) {
    // A running parse writes into its own document's names and dictionary.
    if (node->doc != parent->doc && subtreeIsHeld(node)) {
        PyErr_SetString(PyExc_ValueError, "cannot move an element that is still being parsed to another document");
        return -1;
    }
    // Only an element with children can hold the parent; one of another
    // document cannot either.  Appending leaves to a deep tree costs no walk.
    bool may_contain = node->type == XML_ELEMENT_NODE && node->children && node->doc == parent->doc;
    if (!may_contain) {
        if (parent != node) return 0;
        PyErr_SetString(PyExc_ValueError, "cannot append parent to itself");
        return -1;
    }
    for (xmlNode *c = parent; c; c = c->parent) {
        if (c == node) {
            PyErr_SetString(PyExc_ValueError, "cannot append parent to itself");
            return -1;
        }
    }
    return 0;
}

namespace {
enum class Place { LastChild, Before, After };
}

// Moves node (with its tail text) to a place relative to pos, into pos's
// document.  The node's old place is released if that left a detached
// subtree without proxies.
static int moveNode(Element *node, xmlNode *pos, Document *target, Place place) {
    xmlNode *c_node = node->c_node;
    Document *source = node->doc;
    if (moveNamesToDictionary(source->c_doc, target->c_doc, c_node, true) < 0) return -1;
    Py_INCREF(source);   // proxies switching documents must not free it midway
    unlinkWithTail(c_node);
    // The tail goes along as the chain unlinkWithTail left after the node.
    xmlNode *tail = c_node->next;
    c_node->next = nullptr;
    if (tail) tail->prev = nullptr;
    DetachedTree *old_tree = leaveDetachedTree(source, c_node);
    switch (place) {
    case Place::LastChild: linkLastChild(pos, c_node); break;
    case Place::Before: linkBefore(pos, c_node); break;
    case Place::After: linkAfter(pos, c_node); break;
    }
    int tails = 0;
    for (xmlNode *t = tail, *last = c_node, *next; t; last = t, t = next, tails++) {
        next = t->next;
        t->prev = t->next = nullptr;
        linkAfter(last, t);
    }
    joinDetachedTreeOfParent(c_node);
    int rc = moveNodeToDocument(target, source->c_doc, c_node);
    // Every tail is re-homed even after a failure, so that none is left
    // pointing into the old document; the failure is still reported.
    xmlNode *t = c_node->next;
    for (int i = 0; i < tails; i++, t = t->next)
        if (source->c_doc != target->c_doc && moveNodeToDocument(target, source->c_doc, t) < 0) rc = -1;
    releaseDetachedTree(source, old_tree);
    Py_DECREF(source);
    return rc;
}

int settleInOwnDocument(Element *e) { return settleTreeOf(e->doc, e->c_node); }

int settleTreeOf(Document *source, xmlNode *c_node) {
    if (!bookkeeping(source)->nursery) return 0;
    awaitTreeReaders(source->c_doc);
    xmlNode *top = c_node;
    while (top->parent) top = top->parent;
    xmlDoc *c_doc = newBlankDocWith(source->c_doc->dict);
    if (!c_doc) {
        PyErr_NoMemory();
        return -1;
    }
    Ref target_ref(reinterpret_cast<PyObject *>(newDocument(c_doc, source->parser)));
    if (!target_ref) return -1;
    Document *target = reinterpret_cast<Document *>(target_ref.get());
    // Copies of shared declarations first, so that nothing of the move
    // below allocates once the first node has gone over.
    if (ownDeclarations(top) < 0) return -1;
    if (int *counter = prefixCounterOf(source, top)) bookkeeping(target)->ns_counter = *counter;
    Py_INCREF(source);   // proxies switching documents must not free it midway
    DetachedTree *old_tree = leaveDetachedTree(source, top);   // nullptr: top was its tree's top
    xmlNode *doc_node = reinterpret_cast<xmlNode *>(c_doc);
    // The top, then its tail (the parentless text after it), become the
    // document's children; every one is re-homed even after a failure.
    int rc = 0;
    for (xmlNode *c = top, *next; c; c = next) {
        next = c->next;
        xmlUnlinkNode(c);
        linkLastChild(doc_node, c);
        if (moveNodeToDocument(target, source->c_doc, c) < 0) rc = -1;
    }
    releaseDetachedTree(source, old_tree);
    Py_DECREF(source);
    // Proxies that a failed move left behind still point into the new
    // document: it must not be freed under them.
    if (rc < 0) (void)target_ref.release();
    return rc;
}

// Only elements, comments, PIs and entity references may be placed in a tree.
static int checkMovable(Element *node) {
    if (checkElement(node) < 0) return -1;
    if (node->c_node->type == XML_DOCUMENT_NODE) {
        PyErr_SetString(PyExc_TypeError, "cannot move a document");
        return -1;
    }
    return 0;
}

int appendChild(Element *parent, Element *child) {
    if (checkElement(parent) < 0 || checkMovable(child) < 0) return -1;
    awaitTreeReadersOf(parent, child);
    if (checkNoCycle(parent->c_node, child->c_node) < 0) return -1;
    return moveNode(child, parent->c_node, parent->doc, Place::LastChild);
}

int insertChildBefore(Element *parent, Element *child, xmlNode *before) {
    if (!before) return appendChild(parent, child);
    if (checkElement(parent) < 0 || checkMovable(child) < 0) return -1;
    awaitTreeReadersOf(parent, child);
    if (checkNoCycle(parent->c_node, child->c_node) < 0) return -1;
    if (before == child->c_node) return 0;
    return moveNode(child, before, parent->doc, Place::Before);
}

int addSibling(Element *sibling, Element *node, bool after) {
    if (checkElement(sibling) < 0 || checkMovable(node) < 0) return -1;
    awaitTreeReadersOf(sibling, node);
    if (sibling->c_node == node->c_node) return 0;
    if (!sibling->c_node->parent && settleInOwnDocument(sibling) < 0) return -1;
    if (!sibling->c_node->parent || sibling->c_node->parent->type == XML_DOCUMENT_NODE) {
        // Only comments and PIs may stand beside the root.
        if (node->c_node->type != XML_COMMENT_NODE && node->c_node->type != XML_PI_NODE) {
            PyErr_SetString(PyExc_TypeError, "Only processing instructions and comments can be siblings of the root element");
            return -1;
        }
        if (!sibling->c_node->parent) {
            PyErr_SetString(PyExc_TypeError, "cannot add a sibling to an element without a tree");
            return -1;
        }
    }
    if (checkNoCycle(sibling->c_node, node->c_node) < 0) return -1;
    xmlNode *pos = sibling->c_node;
    if (after) {
        // After the sibling's tail: the tail stays with the sibling.
        while (pos->next && isText(pos->next)) pos = pos->next;
    }
    return moveNode(node, pos, sibling->doc, after ? Place::After : Place::Before);
}

int replaceChild(Element *parent, Element *old_child, Element *new_child) {
    if (checkElement(parent) < 0 || checkElement(old_child) < 0 || checkMovable(new_child) < 0)
        return -1;
    awaitTreeReadersOf(parent, new_child);
    xmlNode *c_old = old_child->c_node;
    if (c_old->parent != parent->c_node) {
        PyErr_SetString(PyExc_ValueError, "Element is not a child of this node.");
        return -1;
    }
    if (c_old == new_child->c_node) return 0;
    if (checkNoCycle(parent->c_node, new_child->c_node) < 0) return -1;
    // The new node goes before the old one; the old one leaves with its tail.
    if (moveNode(new_child, c_old, parent->doc, Place::Before) < 0) return -1;
    return unlinkAndRelease(parent->doc, c_old);
}
