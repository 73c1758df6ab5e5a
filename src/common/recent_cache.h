// A few answers remembered, the oldest replaced first.  Hot lookups that
// see the same handful of keys over and over keep their last answers here.
// Entry is the caller's record, empty while unused; what it keeps alive it
// holds through owning members (Ref for a Python object), so that replacing
// an entry releases what the old answer held.  The rule by which a
// remembered answer stops holding is the named predicate StillHolds, so
// that each cache says in one place when it goes stale.
//
// A cache lives as long as the process and is never destroyed: its entries
// hold interpreter references, which must not be released at exit, when the
// interpreter may be gone already.
#ifndef ARBO_RECENT_CACHE_H
#define ARBO_RECENT_CACHE_H

template <class Entry, bool (*StillHolds)(const Entry &), unsigned Size = 8>
class RecentCache {
  public:
    // The entry for which matches(entry) is true and that still holds, or
    // nullptr.  StillHolds is asked only of entries that match.
    template <class Matches> Entry *find(Matches matches) {
        for (Entry &entry : storage_.entries)
            if (matches(entry) && StillHolds(entry)) return &entry;
        return nullptr;
    }

    // The entry to overwrite with a new answer (assigning it releases what
    // the old one held): the oldest.
    Entry &replaceOldest() {
        Entry &entry = storage_.entries[next_];
        next_ = (next_ + 1) % Size;
        return entry;
    }

  private:
    union Storage {
        Storage() : entries() {}
        ~Storage() {}
        Entry entries[Size];
    };
    Storage storage_;
    unsigned next_ = 0;
};

#endif
