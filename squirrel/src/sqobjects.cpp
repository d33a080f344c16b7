// sqobjects.cpp - construction, destruction and reference traversal of the heap object types.
#include <cstdlib>
#include <new>

#include "sqvm.h"

// ---- object header -----------------------------------------------------------------------------------------
SQRefCounted::~SQRefCounted() {
    // If a weak reference points at this object, its target is reset to null so it reads as null
    // from then on. Tracked objects are then removed from the shared state's list.
    if (weakref) {
        weakref->target._type = OT_NULL;
        weakref->target._unVal.nInteger = 0;
        weakref = nullptr;
    }
    if (tracked) ss->untrack(this);
}

// Destruction is routed through the object's shared state rather than a direct delete.
void sq_destroyobject(SQRefCounted* o) { o->ss->destroy(o); }

// Closures, native closures and function prototypes all report "function". "unknown" is returned
// only for a value outside the enum.
const char* sq_typename(SQObjectType t) {
    switch (t) {
        case OT_NULL: return "null";
        case OT_INTEGER: return "integer";
        case OT_FLOAT: return "float";
        case OT_BOOL: return "bool";
        case OT_STRING: return "string";
        case OT_TABLE: return "table";
        case OT_ARRAY: return "array";
        case OT_USERDATA: return "userdata";
        case OT_CLOSURE:
        case OT_NATIVECLOSURE: return "function";
        case OT_GENERATOR: return "generator";
        case OT_USERPOINTER: return "userpointer";
        case OT_THREAD: return "thread";
        case OT_FUNCPROTO: return "function";
        case OT_CLASS: return "class";
        case OT_INSTANCE: return "instance";
        case OT_WEAKREF: return "weakref";
    }
    return "unknown";
}

// ---- strings -------------------------------------------------------------------------------------------------
// The classic string hash: long strings sample every (len/32 + 1)-th character.
SQHash sq_hashstring(const char* s, SQInteger len) {
    // Seeds the hash with the length, then folds in characters from the start with stride (len >>
    // 5) | 1. For len 10 the stride is 1 and all 10 characters are hashed. For len 100 the stride
    // is 3 and 33 characters are hashed. Bytes above 127 mix in as negative signed char values
    // widened to unsigned short.
    SQHash h = (SQHash)len;
    size_t l = (size_t)len;
    size_t step = (l >> 5) | 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    for (; l >= step; l -= step) h = h ^ ((h << 5) + (h >> 2) + (unsigned short)(signed char)*(p++));
    return h;
}

SQString* SQString::create(SQSharedState* ss, const char* s, SQInteger len, SQHash hash) {
    // Header and characters share one block: the text sits right after the object (data() is this
    // + 1) and ends with a NUL. SQString's operator delete frees that block with ::operator
    // delete, matching this allocation.
    void* mem = ::operator new(sizeof(SQString) + (size_t)len + 1);
    SQString* str = new (mem) SQString(ss);
    if (len) memcpy(str->mutableData(), s, (size_t)len);
    str->mutableData()[len] = 0;
    str->len = len;
    str->hash = hash;
    return str;
}

// Destroying a string removes it from the shared state's intern table.
SQString::~SQString() { ss->unintern(this); }

// ---- arrays ----------------------------------------------------------------------------------------------------
SQArray::SQArray(SQSharedState* ss, SQInteger size) : SQRefCounted(ss, OT_ARRAY), values((size_t)size) {
    ss->track(this);
}
SQArray::~SQArray() = default;
void SQArray::traverse(SQGCVisitor& v) {
    for (auto& x : values) v.visit(x);
}

// ---- function prototypes -----------------------------------------------------------------------------------------
int SQFunctionProto::lineAt(const SQInstruction* ip) const {
    if (lineinfos.empty()) return -1;
    uint32_t op = (uint32_t)(ip - code.data());
    int line = lineinfos[0].line;
    for (auto& li : lineinfos) {
        if (li.op > op) break;
        line = li.line;
    }
    return line;
}

// ---- closures ---------------------------------------------------------------------------------------------------
SQClosure::SQClosure(SQSharedState* ss, SQFunctionProto* p) : SQRefCounted(ss, OT_CLOSURE), proto(p) {
    sq_addrefobj(p);
    ss->track(this);
}
SQClosure::~SQClosure() { sq_releaseobj(proto); }
// The prototype is not visited here; only outers, default values and env are.
void SQClosure::traverse(SQGCVisitor& v) {
    for (auto& x : outers) v.visit(x);
    for (auto& x : defaults) v.visit(x);
    v.visit(env);
}
// Drops every contained reference except proto, which stays counted until destruction.
void SQClosure::clearRefs() {
    outers.clear();
    defaults.clear();
    env.setNull();
}

SQNativeClosure::SQNativeClosure(SQSharedState* ss, SQFUNCTION fn) : SQRefCounted(ss, OT_NATIVECLOSURE), function(fn) {
    ss->track(this);
}
SQNativeClosure::~SQNativeClosure() = default;
void SQNativeClosure::traverse(SQGCVisitor& v) {
    for (auto& x : outers) v.visit(x);
    v.visit(env);
}
void SQNativeClosure::clearRefs() {
    outers.clear();
    env.setNull();
}

// ---- generators --------------------------------------------------------------------------------------------------
SQGenerator::SQGenerator(SQSharedState* ss, SQClosure* c) : SQRefCounted(ss, OT_GENERATOR), closure(c) {
    ss->track(this);
}
SQGenerator::~SQGenerator() = default;
void SQGenerator::traverse(SQGCVisitor& v) {
    v.visit(closure);
    for (auto& x : stack) v.visit(x);
    for (auto& x : vargs) v.visit(x);
}
// Clearing also marks the generator Dead.
void SQGenerator::clearRefs() {
    closure.setNull();
    stack.clear();
    vargs.clear();
    state = SQGeneratorState::Dead;
}

// ---- classes -------------------------------------------------------------------------------------------------------
SQClass::SQClass(SQSharedState* ss, SQClass* b) : SQRefCounted(ss, OT_CLASS), base(b) {
    members = base ? base->members->clone() : new SQTable(ss, 0);
    sq_addrefobj(members);
    if (base) {
        sq_addrefobj(base);
        defaultvalues = base->defaultvalues;
        methods = base->methods;
        for (int i = 0; i < MT_LAST; ++i) metamethods[i] = base->metamethods[i];
        constructor = base->constructor;
        udsize = base->udsize;
        typetag = base->typetag;
        hook = base->hook;
    }
    ss->track(this);
}
SQClass::~SQClass() {
    sq_releaseobj(members);
    if (base) sq_releaseobj(base);
}
void SQClass::traverse(SQGCVisitor& v) {
    v.visit(members);
    if (base) v.visit(base);
    for (auto& m : defaultvalues) {
        v.visit(m.val);
        v.visit(m.attrs);
    }
    for (auto& m : methods) {
        v.visit(m.val);
        v.visit(m.attrs);
    }
    for (auto& m : metamethods) v.visit(m);
    v.visit(attributes);
    v.visit(constructor);
}
void SQClass::clearRefs() {
    members->clearRefs();
    if (base) {
        // base is set to null before the release, so the class never holds a pointer to an object
        // it no longer counts.
        SQClass* b = base;
        base = nullptr;
        sq_releaseobj(b);
    }
    defaultvalues.clear();
    methods.clear();
    for (auto& m : metamethods) m.setNull();
    attributes.setNull();
    constructor.setNull();
}

// members maps each key to an encoded index, (index << 1) | isMethod. The low bit picks the vector
// and the rest is the position, e.g. 5 means methods[2] and 4 means defaultvalues[2]. Weak
// references read as their target.
bool SQClass::get(const SQObject& key, Value& out) const {
    Value* idx = members->find(key);
    if (!idx) return false;
    SQInteger enc = idx->i();
    const SQClassMember& m = (enc & 1) ? methods[(size_t)(enc >> 1)] : defaultvalues[(size_t)(enc >> 1)];
    out = sq_deref(m.val);
    return true;
}

// Metamethod names are compared by string pointer, which relies on strings being interned. Returns
// the MT index, or -1 if the key is not a metamethod name.
static int metamethodIndex(SQSharedState* ss, const SQObject& key) {
    if (key._type != OT_STRING) return -1;
    for (int i = 0; i < MT_LAST; ++i)
        if (ss->metanames[i]._unVal.pRefCounted == key._unVal.pRefCounted) return i;
    return -1;
}

// Closures, native closures and static members count as methods. An existing key keeps its slot
// when the new value is of the same kind. Otherwise a new entry is appended and the key's index is
// rewritten. For example, replacing field x with a closure when methods is empty sets x's index to
// 1. A locked class rejects only new keys.
bool SQClass::newSlot(const SQObject& key, const Value& val, bool isStatic) {
    Value* idx = members->find(key);
    bool isMethod = val._type == OT_CLOSURE || val._type == OT_NATIVECLOSURE || isStatic;
    if (locked && !idx) return false;
    if (idx && (idx->i() & 1) == (isMethod ? 1 : 0)) {
        SQInteger enc = idx->i();
        if (enc & 1)
            methods[(size_t)(enc >> 1)].val = val;
        else
            defaultvalues[(size_t)(enc >> 1)].val = val;
    } else if (isMethod) {
        methods.push_back({val, Value()});
        members->newSlot(key, Value::integer((SQInteger)((methods.size() - 1) << 1) | 1));
    } else {
        defaultvalues.push_back({val, Value()});
        members->newSlot(key, Value::integer((SQInteger)((defaultvalues.size() - 1) << 1)));
    }
    // Functions stored under a metamethod name or the constructor name also fill the direct lookup
    // slots.
    if (val._type == OT_CLOSURE || val._type == OT_NATIVECLOSURE) {
        int mm = metamethodIndex(ss, key);
        if (mm >= 0) metamethods[mm] = val;
        if (key._type == OT_STRING && key._unVal.pRefCounted == ss->constructorName._unVal.pRefCounted) constructor = val;
    }
    return true;
}

// Works only on existing members. Passing isStatic keeps a method slot in methods even when the
// new value is not a function. Assigning a function to a field moves it to methods, exactly as
// newSlot does.
bool SQClass::setExisting(const SQObject& key, const Value& val) {
    Value* idx = members->find(key);
    if (!idx) return false;
    newSlot(key, val, (idx->i() & 1) != 0 && val._type != OT_CLOSURE && val._type != OT_NATIVECLOSURE);
    return true;
}

// Locking spreads up the whole base chain.
void SQClass::lock() {
    locked = true;
    if (base) base->lock();
}

// Iterates with the members table's cursor and decodes each key's index to its current value.
SQInteger SQClass::next(SQInteger cursor, Value& key, Value& val) const {
    Value idx;
    SQInteger r = members->next(cursor, key, idx);
    if (r < 0) return r;
    SQInteger enc = idx.i();
    val = sq_deref((enc & 1) ? methods[(size_t)(enc >> 1)].val : defaultvalues[(size_t)(enc >> 1)].val);
    return r;
}

// ---- instances ---------------------------------------------------------------------------------------------------------
SQInstance::SQInstance(SQSharedState* ss, SQClass* c) : SQRefCounted(ss, OT_INSTANCE), cls(c) {
    sq_addrefobj(c);
    values.reserve(c->defaultvalues.size());
    for (auto& m : c->defaultvalues) values.push_back(m.val);
    if (c->udsize > 0) {
        udsize = c->udsize;
        udata.reset(new std::max_align_t[(size_t)(udsize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]);
        userpointer = udata.get();
    }
    hook = c->hook;
    ss->track(this);
}
SQInstance::~SQInstance() {
    if (hook) hook(userpointer, udsize);
    sq_releaseobj(cls);
}
void SQInstance::traverse(SQGCVisitor& v) {
    v.visit(cls);
    for (auto& x : values) v.visit(x);
}
void SQInstance::clearRefs() { values.clear(); }

// Methods are read from the class, and fields from this instance's own copies. A field index past
// values, as for a field added to the class after the instance was built, reads as null but still
// returns true.
bool SQInstance::get(const SQObject& key, Value& out) const {
    Value* idx = cls->members->find(key);
    if (!idx) return false;
    SQInteger enc = idx->i();
    if (enc & 1)
        out = sq_deref(cls->methods[(size_t)(enc >> 1)].val);
    else if ((size_t)(enc >> 1) < values.size())
        out = sq_deref(values[(size_t)(enc >> 1)]);
    else
        out.setNull();
    return true;
}

// Only fields held by this instance can be set. Methods and field indexes past values return
// false.
bool SQInstance::set(const SQObject& key, const Value& val) {
    Value* idx = cls->members->find(key);
    if (!idx) return false;
    SQInteger enc = idx->i();
    if ((enc & 1) || (size_t)(enc >> 1) >= values.size()) return false;
    values[(size_t)(enc >> 1)] = val;
    return true;
}

// Walks the base chain, so an instance counts as an instance of its class and of every ancestor.
bool SQInstance::instanceOf(const SQClass* c) const {
    for (const SQClass* k = cls; k; k = k->base)
        if (k == c) return true;
    return false;
}

// ---- weak references and userdata -----------------------------------------------------------------------------------------
SQWeakRef::~SQWeakRef() {
    // Clears the target's back-link, so the target's destructor will not write into this destroyed
    // weak reference.
    if (ISREFCOUNTED(target._type)) target._unVal.pRefCounted->weakref = nullptr;
}

SQUserData::SQUserData(SQSharedState* ss, SQInteger sz) : SQRefCounted(ss, OT_USERDATA), size(sz) {
    // Storage is allocated in max_align_t units, so data() is aligned for any type.
    data.reset(new std::max_align_t[(size_t)(sz + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1]);
    ss->track(this);
}
SQUserData::~SQUserData() {
    // The release hook runs before the delegate is released.
    if (hook) hook(data.get(), size);
    if (delegate) sq_releaseobj(delegate);
}
void SQUserData::traverse(SQGCVisitor& v) {
    if (delegate) v.visit(delegate);
}
void SQUserData::clearRefs() {
    if (delegate) {
        SQTable* d = delegate;
        delegate = nullptr;
        sq_releaseobj(d);
    }
}
