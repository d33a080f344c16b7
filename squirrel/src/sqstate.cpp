// sqstate.cpp - shared state: string interning, object lifetime, and the cycle collector.
#include <algorithm>

#include "sqvm.h"

namespace {
const char* const kMetaNames[MT_LAST] = {"_add",   "_sub",   "_mul",    "_div",      "_unm",    "_modulo",
                                         "_set",   "_get",   "_typeof", "_nexti",    "_cmp",    "_call",
                                         "_cloned", "_newslot", "_delslot", "_tostring", "_newmember",
                                         "_inherited"};
// The high bit of gcscratch marks an object as reachable during collectCycles; the low 31 bits
// hold its remaining reference count, which is why the checks mask with ~kReachable.
constexpr uint32_t kReachable = 0x80000000u;
}  // namespace

SQSharedState::SQSharedState() {
    // The bucket count must stay a power of two, because intern and unintern pick a bucket with
    // hash & (size - 1); doubling on growth keeps that true.
    strbuckets.assign(256, nullptr);
    // metanames[i] is the interned form of kMetaNames[i], so getMetaMethod can look up a
    // metamethod by its enum index with a pointer-equal key.
    for (int i = 0; i < MT_LAST; ++i) metanames[i] = str(kMetaNames[i]);
    constructorName = str("constructor");
}

SQSharedState::~SQSharedState() = default;

SQString* SQSharedState::intern(const char* s, SQInteger len) {
    // A string is reused only when hash, length and bytes all match; otherwise a new one is
    // created and pushed at the head of its bucket chain.
    SQHash h = sq_hashstring(s, len);
    size_t b = h & (strbuckets.size() - 1);
    for (SQString* p = strbuckets[b]; p; p = p->chain)
        if (p->hash == h && p->len == len && memcmp(p->data(), s, (size_t)len) == 0) return p;
    SQString* n = SQString::create(this, s, len, h);
    n->chain = strbuckets[b];
    strbuckets[b] = n;
    // Buckets double once strings outnumber them: the 257th string with 256 buckets moves every
    // chain into 512 buckets, each re-placed by hash & 511.
    if (++nstrings > (SQInteger)strbuckets.size()) {
        std::vector<SQString*> old(strbuckets.size() * 2, nullptr);
        // After the swap, `old` holds the full chains and strbuckets is the empty doubled array
        // they are relinked into.
        old.swap(strbuckets);
        for (SQString* head : old) {
            while (head) {
                SQString* nx = head->chain;
                size_t nb = head->hash & (strbuckets.size() - 1);
                head->chain = strbuckets[nb];
                strbuckets[nb] = head;
                head = nx;
            }
        }
    }
    return n;
}

void SQSharedState::unintern(SQString* s) {
    // Walks a pointer-to-link so the head and inner nodes unlink the same way; a string not found
    // in its chain leaves the table and count unchanged.
    SQString** pp = &strbuckets[s->hash & (strbuckets.size() - 1)];
    while (*pp) {
        if (*pp == s) {
            *pp = s->chain;
            --nstrings;
            return;
        }
        pp = &(*pp)->chain;
    }
}

void SQSharedState::track(SQRefCounted* o) {
    o->tracked = true;
    o->gcprev = nullptr;
    // Tracked objects form a doubly linked list headed by gclist, so untrack can unlink any member
    // without a search.
    o->gcnext = gclist;
    if (gclist) gclist->gcprev = o;
    gclist = o;
}

void SQSharedState::untrack(SQRefCounted* o) {
    if (o->gcprev) o->gcprev->gcnext = o->gcnext;
    else gclist = o->gcnext;
    if (o->gcnext) o->gcnext->gcprev = o->gcprev;
    o->tracked = false;
}

void SQSharedState::destroy(SQRefCounted* o) {
    // A delete that runs while another is in progress is queued instead, so long release chains
    // become a loop here rather than deep recursion; the outermost call drains the queue.
    if (destroying) {
        pendingDestroy.push_back(o);
        return;
    }
    destroying = true;
    delete o;
    while (!pendingDestroy.empty()) {
        SQRefCounted* p = pendingDestroy.back();
        pendingDestroy.pop_back();
        delete p;
    }
    destroying = false;
}

char* SQSharedState::scratch(SQInteger size) {
    // The buffer only grows, with 64 bytes of slack; a later larger request can move it, so
    // earlier returned pointers must not be kept.
    if ((SQInteger)scratchpad.size() < size) scratchpad.resize((size_t)size + 64);
    return scratchpad.data();
}

namespace {

// Subtracts references held between tracked objects, leaving in gcscratch the count held from outside.
class InternalRefs : public SQGCVisitor {
public:
    void visit(SQRefCounted* o) override {
        // Only tracked objects are decremented, and never below zero; the reachable bit is masked
        // off before the test.
        if (o->tracked && (o->gcscratch & ~kReachable) > 0) --o->gcscratch;
    }
};

class MarkReachable : public SQGCVisitor {
public:
    explicit MarkReachable(std::vector<SQRefCounted*>& work) : work_(work) {}
    void visit(SQRefCounted* o) override {
        // Each tracked object is flagged and queued at most once, so the worklist in collectCycles
        // ends even with cycles.
        if (o->tracked && !(o->gcscratch & kReachable)) {
            o->gcscratch |= kReachable;
            work_.push_back(o);
        }
    }

private:
    std::vector<SQRefCounted*>& work_;
};

}  // namespace

// Trial deletion: objects whose every reference comes from other unreachable tracked objects are cycles.
SQInteger SQSharedState::collectCycles() {
    std::vector<SQRefCounted*> all;
    for (SQRefCounted* o = gclist; o; o = o->gcnext) {
        o->gcscratch = o->refs;
        all.push_back(o);
    }
    InternalRefs sub;
    for (SQRefCounted* o : all) o->traverse(sub);
    std::vector<SQRefCounted*> work;
    MarkReachable mark(work);
    for (SQRefCounted* o : all) {
        // Whatever count remains comes from outside the tracked set, which makes the object a root
        // for marking.
        if ((o->gcscratch & ~kReachable) > 0 && !(o->gcscratch & kReachable)) {
            o->gcscratch |= kReachable;
            work.push_back(o);
        }
    }
    while (!work.empty()) {
        SQRefCounted* o = work.back();
        work.pop_back();
        o->traverse(mark);
    }
    std::vector<SQRefCounted*> garbage;
    for (SQRefCounted* o : all)
        if (!(o->gcscratch & kReachable)) garbage.push_back(o);
    // Example: tables A and B that only hold each other start at refs 1, drop to 0 after
    // subtraction and stay unmarked. The extra reference lifts each to 2, clearRefs drops each to
    // 1, and the final release destroys both; without it, clearing A could free B while it is
    // still in `garbage`.
    for (SQRefCounted* o : garbage) sq_addrefobj(o);
    for (SQRefCounted* o : garbage) o->clearRefs();
    for (SQRefCounted* o : garbage) sq_releaseobj(o);
    return (SQInteger)garbage.size();
}

// Closing the VM: drop every reference every container holds, so all objects die, cycles included.
void SQSharedState::releaseAll() {
    closing = true;
    registry.setNull();
    consttable.setNull();
    tableDelegate.setNull();
    arrayDelegate.setNull();
    stringDelegate.setNull();
    numberDelegate.setNull();
    closureDelegate.setNull();
    generatorDelegate.setNull();
    threadDelegate.setNull();
    classDelegate.setNull();
    instanceDelegate.setNull();
    weakrefDelegate.setNull();
    errorHandler.setNull();
    setDebugHook(Value());
    // The host references are copied and the map cleared first, so releases that run destructors
    // do not touch a map still being iterated; each object is released as many times as it was
    // held.
    std::vector<std::pair<SQRefCounted*, SQInteger>> held(hostRefs.begin(), hostRefs.end());
    hostRefs.clear();
    for (auto& [o, n] : held)
        while (n-- > 0) sq_releaseobj(o);
    std::vector<SQRefCounted*> all;
    for (SQRefCounted* o = gclist; o; o = o->gcnext) all.push_back(o);
    // Same add-ref, clear, release order as collectCycles, so no object is freed while `all` still
    // points to it.
    for (SQRefCounted* o : all) sq_addrefobj(o);
    for (SQRefCounted* o : all) o->clearRefs();
    for (SQRefCounted* o : all) sq_releaseobj(o);
}
