// Names as a document's dictionary interns them, for importers that compare
// element names by pointer (arbo.reify's child lookup and object paths).  A
// name the dictionary lacks is borne by no node of the document.  What is
// remembered holds a reference to its dictionary (libxml2's own count, which
// keeps no document alive), so that an interned string cannot be freed and
// come back as another while it is remembered.
#include "names/names.h"
#include "tree/sibling_index.h"
#include "recent_cache.h"

#include <climits>
#include <cstring>

// Holds one reference to a dictionary; moves hand it on.
namespace {
class DictRef {
  public:
    DictRef() = default;
    explicit DictRef(xmlDict *dict) : dict_(dict) {
        if (dict_) xmlDictReference(dict_);
    }
    ~DictRef() {
        if (dict_) xmlDictFree(dict_);
    }
    DictRef(DictRef &&other) noexcept : dict_(other.dict_) { other.dict_ = nullptr; }
    DictRef &operator=(DictRef &&other) noexcept {
        if (this != &other) {
            if (dict_) xmlDictFree(dict_);
            dict_ = other.dict_;
            other.dict_ = nullptr;
        }
        return *this;
    }
    DictRef(const DictRef &) = delete;
    DictRef &operator=(const DictRef &) = delete;
    xmlDict *get() const { return dict_; }

  private:
    xmlDict *dict_ = nullptr;
};
}  // namespace

static xmlDict *dictionaryOf(const xmlNode *c_node) { return c_node->doc ? c_node->doc->dict : nullptr; }

// The interned form of name[0..length), or nullptr when the dictionary lacks it.
static const xmlChar *lookUp(xmlDict *dict, const xmlChar *name, size_t length) {
    if (!dict || length > INT_MAX) return nullptr;
    return xmlDictExists(dict, name, static_cast<int>(length));
}

// ------------------------------------------------------------ by str name

// Attribute reads use the same few names over and over, and hashing a name
// costs more than the rest of a lookup: the names last found are remembered
// with their interned form, keyed by the str object and the dictionary.
// Only names found are remembered: a name absent now comes in with the next
// element that bears it.
namespace {
struct InternedName {
    DictRef dict;   // nullptr while unused
    Ref name;       // the str looked up
    const xmlChar *interned;
};
}  // namespace

// What an entry holds it keeps alive: it holds as long as it is remembered.
static bool namesHeld(const InternedName &) { return true; }

static RecentCache<InternedName, namesHeld> interned_names;

static const xmlChar *internedName(xmlNode *c_node, PyObject *name, bool remember) {
    xmlDict *dict = dictionaryOf(c_node);
    if (!dict) return nullptr;
    if (const InternedName *entry = interned_names.find(
            [=](const InternedName &e) { return e.name.get() == name && e.dict.get() == dict; }))
        return entry->interned;
    const xmlChar *interned =
        lookUp(dict, BAD_CAST PyBytes_AS_STRING(name), static_cast<size_t>(PyBytes_GET_SIZE(name)));
    if (interned && remember)
        interned_names.replaceOldest() = InternedName{DictRef(dict), Ref::borrowed(name), interned};
    return interned;
}

xmlNode *findChildByName(xmlNode *parent, const xmlChar *href, PyObject *name, int remember) {
    const xmlChar *interned = internedName(parent, name, remember != 0);
    return interned ? firstNamedSibling(parent->children, href, interned) : nullptr;
}

// ------------------------------------------------------------ name tables

void releaseNameTable(ArboNameTable *table) {
    if (table->dictionary) xmlDictFree(static_cast<xmlDict *>(table->dictionary));
    table->dictionary = nullptr;
}

const xmlChar *internedStepName(ArboNameTable *table, xmlNode *c_node, Py_ssize_t i, const xmlChar *name) {
    xmlDict *dict = dictionaryOf(c_node);
    if (!dict) return nullptr;
    const xmlChar **names = table ? table->names : nullptr;
    if (names && table->dictionary != dict) {
        releaseNameTable(table);
        xmlDictReference(dict);
        table->dictionary = dict;
        memset(names, 0, static_cast<size_t>(table->count) * sizeof(const xmlChar *));
    }
    if (names && names[i]) return names[i];
    const xmlChar *found = lookUp(dict, name, strlen(reinterpret_cast<const char *>(name)));
    if (names) names[i] = found;
    return found;
}
