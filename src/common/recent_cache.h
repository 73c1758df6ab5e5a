// A few answers remembered, the oldest replaced first.  Hot lookups that
// see the same handful of keys over and over keep their last answers here.
// Entry is the caller's record (a plain struct, zeroed while unused); the
// rule by which a remembered answer stops holding is the named predicate
// StillHolds, so that each cache says in one place when it goes stale.
#ifndef ARBO_RECENT_CACHE_H
#define ARBO_RECENT_CACHE_H

template <class Entry, bool (*StillHolds)(const Entry &), unsigned Size = 8>
class RecentCache {
  public:
    // The entry for which matches(entry) is true and that still holds, or
    // nullptr.  StillHolds is asked only of entries that match.
    template <class Matches> Entry *find(Matches matches) {
        for (Entry &entry : entries_)
            if (matches(entry) && StillHolds(entry)) return &entry;
        return nullptr;
    }

    // The entry to overwrite with a new answer: the oldest.  The caller
    // releases what it held.
    Entry &replaceOldest() {
        Entry &entry = entries_[next_];
        next_ = (next_ + 1) % Size;
        return entry;
    }

  private:
    Entry entries_[Size] = {};
    unsigned next_ = 0;
};

#endif
