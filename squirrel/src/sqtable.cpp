// sqtable.cpp - hash tables: Lua-style chained scatter table. Colliding keys chain through free
// nodes taken from the end of the array; deleted keys stay in their chain as null keys.
#include "sqvm.h"

namespace {

constexpr size_t kMinNodes = 4;

inline SQHash hashKey(const SQObject& k) {
    switch (k._type) {
        case OT_STRING: return static_cast<SQString*>(k._unVal.pRefCounted)->hash;
        case OT_FLOAT: return (SQHash)(SQInteger)k._unVal.fFloat;
        case OT_BOOL:
        case OT_INTEGER: return (SQHash)k._unVal.nInteger;
        default: return (SQHash)((SQInteger)(uintptr_t)k._unVal.pRefCounted >> 3);
    }
}

inline bool sameKey(const SQObject& a, const SQObject& b) {
    return a._type == b._type && a._unVal.nInteger == b._unVal.nInteger;
}

}  // namespace

SQTable::SQTable(SQSharedState* ss, SQInteger sizeHint) : SQRefCounted(ss, OT_TABLE) {
    size_t n = kMinNodes;
    while ((SQInteger)n < sizeHint) n <<= 1;
    allocNodes(n);
    ss->track(this);
}

SQTable::~SQTable() {
    if (delegate) sq_releaseobj(delegate);
}

void SQTable::setDelegate(SQTable* d) {
    if (d) sq_addrefobj(d);
    SQTable* old = delegate;
    delegate = d;
    if (old) sq_releaseobj(old);
}

void SQTable::traverse(SQGCVisitor& v) {
    if (delegate) v.visit(delegate);
    for (auto& n : nodes) {
        v.visit(n.key);
        v.visit(n.val);
    }
}

void SQTable::clearRefs() {
    setDelegate(nullptr);
    std::vector<Node> old;
    old.swap(nodes);
    allocNodes(kMinNodes);
    used = 0;
}

void SQTable::allocNodes(size_t n) {
    std::vector<Node> fresh(n);
    nodes.swap(fresh);
    firstfree = &nodes[n - 1];
}

SQTable::Node* SQTable::lookup(const SQObject& key, SQHash h) const {
    const Node* n = &nodes[h & (nodes.size() - 1)];
    do {
        if (sameKey(n->key, key)) return const_cast<Node*>(n);
    } while ((n = n->next));
    return nullptr;
}

Value* SQTable::find(const SQObject& key) const {
    if (key._type == OT_STRING) return findString(static_cast<SQString*>(key._unVal.pRefCounted));
    Node* n = lookup(key, hashKey(key));
    return n ? &n->val : nullptr;
}

bool SQTable::get(const SQObject& key, Value& out) const {
    Value* v = find(key);
    if (!v) return false;
    out = sq_deref(*v);
    return true;
}

bool SQTable::set(const SQObject& key, const Value& val) {
    Value* v = find(key);
    if (!v) return false;
    *v = val;
    return true;
}

// Grows when more than 3/4 full, shrinks when under 1/4, or rebuilds in place when forced.
void SQTable::rehash(bool force) {
    size_t oldsize = nodes.size();
    size_t basis = oldsize < 4 ? 4 : oldsize;
    // a key placed by newSlot but not yet counted is still in the array
    SQInteger nelems = used + (force ? 1 : 0);
    size_t newsize;
    if ((size_t)nelems >= basis - basis / 4) newsize = basis * 2;
    else if ((size_t)nelems <= basis / 4 && basis > kMinNodes) newsize = basis / 2;
    else if (force) newsize = basis;
    else return;
    std::vector<Node> old;
    old.swap(nodes);
    allocNodes(newsize);
    used = 0;
    for (auto& n : old)
        if (n.key._type != OT_NULL) newSlot(n.key, n.val);
}

void SQTable::newSlot(const SQObject& key, const Value& val) {
    SQHash h = hashKey(key);
    size_t mask = nodes.size() - 1;
    Node* n = lookup(key, h);
    if (n) {
        n->val = val;
        return;
    }
    Node* mp = &nodes[h & mask];
    if (mp->key._type != OT_NULL) {
        n = firstfree;
        Node* othern = &nodes[hashKey(mp->key) & mask];
        if (mp > n && othern != mp) {
            // the colliding node is out of its main position: move it to the free node
            while (othern->next != mp) othern = othern->next;
            othern->next = n;
            n->key = std::move(mp->key);
            n->val = std::move(mp->val);
            n->next = mp->next;
            mp->key.setNull();
            mp->val.setNull();
            mp->next = nullptr;
        } else {
            // the new key goes to the free node, chained after its main position
            n->next = mp->next;
            mp->next = n;
            mp = n;
        }
    }
    mp->key = Value(key);
    for (;;) {
        if (firstfree->key._type == OT_NULL && firstfree->next == nullptr) {
            mp->val = val;
            ++used;
            return;
        }
        if (firstfree == &nodes[0]) break;
        --firstfree;
    }
    // no free node left: rebuild (the new key, still without value, counts and moves too) and retry
    rehash(true);
    newSlot(key, val);
}

bool SQTable::remove(const SQObject& key) {
    Node* n = lookup(key, hashKey(key));
    if (!n) return false;
    Value oldKey = std::move(n->key);
    Value oldVal = std::move(n->val);
    n->key.setNull();
    n->val.setNull();
    --used;
    rehash(false);
    return true;
}

void SQTable::clear() {
    std::vector<Node> old;
    old.swap(nodes);
    allocNodes(old.size());
    used = 0;
}

SQInteger SQTable::next(SQInteger cursor, Value& key, Value& val) const {
    for (size_t i = (size_t)(cursor < 0 ? 0 : cursor); i < nodes.size(); ++i) {
        if (nodes[i].key._type == OT_NULL) continue;
        key = nodes[i].key;
        val = sq_deref(nodes[i].val);
        return (SQInteger)i + 1;
    }
    return -1;
}

SQTable* SQTable::clone() const {
    SQTable* t = new SQTable(ss, (SQInteger)nodes.size());
    for (auto& n : nodes)
        if (n.key._type != OT_NULL) t->newSlot(n.key, n.val);
    t->setDelegate(delegate);
    return t;
}
