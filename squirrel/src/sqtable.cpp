// sqtable.cpp - hash tables: open addressing with linear probing over one node array.
#include "sqvm.h"

namespace {

// A deleted node keeps a null key with this payload so probe chains stay intact.
constexpr SQInteger kTombstone = 1;

inline bool isEmpty(const SQTable::Node& n) { return n.key._type == OT_NULL && n.key._unVal.nInteger == 0; }
inline bool isFree(const SQTable::Node& n) { return n.key._type == OT_NULL; }

inline SQHash hashKey(const SQObject& k) {
    if (k._type == OT_STRING) return static_cast<SQString*>(k._unVal.pRefCounted)->hash;
    uint64_t x = (uint64_t)k._unVal.nInteger ^ (uint64_t)k._type;
    x = (x ^ (x >> 33)) * 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

inline bool sameKey(const SQObject& a, const SQObject& b) {
    return a._type == b._type && a._unVal.nInteger == b._unVal.nInteger;
}

}  // namespace

SQTable::SQTable(SQSharedState* ss, SQInteger sizeHint) : SQRefCounted(ss, OT_TABLE) {
    if (sizeHint > 0) {
        size_t cap = 4;
        while (cap * 3 < (size_t)sizeHint * 4 + 4) cap <<= 1;
        nodes.resize(cap);
    }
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
        if (isFree(n)) continue;
        v.visit(n.key);
        v.visit(n.val);
    }
}

void SQTable::clearRefs() {
    setDelegate(nullptr);
    std::vector<Node> old;
    old.swap(nodes);
    used = tombstones = 0;
}

size_t SQTable::mainPosition(const SQObject& key) const { return hashKey(key) & (nodes.size() - 1); }

Value* SQTable::find(const SQObject& key) const {
    if (nodes.empty()) return nullptr;
    size_t mask = nodes.size() - 1;
    size_t i = hashKey(key) & mask;
    for (;;) {
        const Node& n = nodes[i];
        if (sameKey(n.key, key)) return const_cast<Value*>(&n.val);
        if (isEmpty(n)) return nullptr;
        i = (i + 1) & mask;
    }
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

void SQTable::rehash(size_t newCapacity) {
    std::vector<Node> old;
    old.swap(nodes);
    nodes.resize(newCapacity);
    used = tombstones = 0;
    size_t mask = newCapacity - 1;
    for (auto& n : old) {
        if (isFree(n)) continue;
        size_t i = hashKey(n.key) & mask;
        while (!isEmpty(nodes[i])) i = (i + 1) & mask;
        nodes[i].key = std::move(n.key);
        nodes[i].val = std::move(n.val);
        ++used;
    }
}

SQTable::Node* SQTable::insertNode(const SQObject& key) {
    if ((size_t)(used + tombstones + 1) * 4 > nodes.size() * 3) {
        size_t cap = 4;
        while (cap * 3 < (size_t)(used + 1) * 4 + 4) cap <<= 1;
        if (cap < nodes.size() && tombstones == 0) cap = nodes.size() * 2;
        rehash(cap);
    }
    size_t mask = nodes.size() - 1;
    size_t i = hashKey(key) & mask;
    Node* firstFree = nullptr;
    for (;;) {
        Node& n = nodes[i];
        if (sameKey(n.key, key)) return &n;
        if (isFree(n)) {
            if (!firstFree) firstFree = &n;
            if (isEmpty(n)) break;
        }
        i = (i + 1) & mask;
    }
    if (!isEmpty(*firstFree)) --tombstones;
    firstFree->key = Value(key);
    ++used;
    return firstFree;
}

void SQTable::newSlot(const SQObject& key, const Value& val) {
    Value* v = find(key);
    if (v) {
        *v = val;
        return;
    }
    insertNode(key)->val = val;
}

bool SQTable::remove(const SQObject& key) {
    if (nodes.empty()) return false;
    size_t mask = nodes.size() - 1;
    size_t i = hashKey(key) & mask;
    for (;;) {
        Node& n = nodes[i];
        if (sameKey(n.key, key)) {
            Value oldKey = std::move(n.key);
            Value oldVal = std::move(n.val);
            n.key._type = OT_NULL;
            n.key._unVal.nInteger = kTombstone;
            --used;
            ++tombstones;
            return true;
        }
        if (isEmpty(n)) return false;
        i = (i + 1) & mask;
    }
}

void SQTable::clear() {
    std::vector<Node> old;
    old.swap(nodes);
    used = tombstones = 0;
}

SQInteger SQTable::next(SQInteger cursor, Value& key, Value& val) const {
    for (size_t i = (size_t)cursor; i < nodes.size(); ++i) {
        if (isFree(nodes[i])) continue;
        key = nodes[i].key;
        val = sq_deref(nodes[i].val);
        return (SQInteger)i + 1;
    }
    return -1;
}

SQTable* SQTable::clone() const {
    SQTable* t = new SQTable(ss, 0);
    t->nodes.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (isFree(nodes[i])) continue;
        t->nodes[i].key = nodes[i].key;
        t->nodes[i].val = nodes[i].val;
    }
    // Tombstones are not copied, so probe chains may break: rebuild.
    t->used = used;
    if (tombstones) t->rehash(nodes.size());
    t->setDelegate(delegate);
    return t;
}
