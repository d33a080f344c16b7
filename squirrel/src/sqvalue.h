// sqvalue.h - the tagged value every register, slot and element holds, and the object header.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "squirrel.h"

struct SQSharedState;
struct SQWeakRef;
class SQGCVisitor;

// Every heap object starts with this header: an intrusive reference count, the shared state it belongs
// to, and (for containers) a link in the shared state's list that the cycle collector walks.
struct SQRefCounted {
    explicit SQRefCounted(SQSharedState* ss, SQObjectType type) : ss(ss), otype(type) {}
    SQRefCounted(const SQRefCounted&) = delete;
    SQRefCounted& operator=(const SQRefCounted&) = delete;
    virtual ~SQRefCounted();
    // Reports every counted reference this object holds (cycle collector).
    virtual void traverse(SQGCVisitor&) {}
    // Drops every reference this object holds (cycle collector, VM close).
    virtual void clearRefs() {}

    uint32_t refs = 0;
    uint32_t gcscratch = 0;
    SQSharedState* ss;
    SQObjectType otype;
    bool tracked = false;
    SQRefCounted* gcprev = nullptr;
    SQRefCounted* gcnext = nullptr;
    SQWeakRef* weakref = nullptr;
};

void sq_destroyobject(SQRefCounted* o);

inline void sq_addrefobj(SQRefCounted* o) { ++o->refs; }
inline void sq_releaseobj(SQRefCounted* o) {
    if (--o->refs == 0) sq_destroyobject(o);
}

// A Squirrel value: 16 bytes, same layout as the public SQObject. Copying adjusts reference counts.
struct Value : SQObject {
    Value() {
        _type = OT_NULL;
        _unVal.nInteger = 0;
    }
    Value(const Value& o) {
        _type = o._type;
        _unVal = o._unVal;
        if (ISREFCOUNTED(_type)) ++_unVal.pRefCounted->refs;
    }
    Value(const SQObject& o) {
        _type = o._type;
        _unVal = o._unVal;
        if (ISREFCOUNTED(_type)) ++_unVal.pRefCounted->refs;
    }
    Value(Value&& o) noexcept {
        _type = o._type;
        _unVal = o._unVal;
        o._type = OT_NULL;
        o._unVal.nInteger = 0;
    }
    explicit Value(SQRefCounted* obj) {
        _type = obj->otype;
        _unVal.pRefCounted = obj;
        ++obj->refs;
    }
    static Value integer(SQInteger i) {
        Value v;
        v._type = OT_INTEGER;
        v._unVal.nInteger = i;
        return v;
    }
    static Value number(SQFloat f) {
        Value v;
        v._type = OT_FLOAT;
        v._unVal.fFloat = f;
        return v;
    }
    static Value boolean(bool b) {
        Value v;
        v._type = OT_BOOL;
        v._unVal.nBool = b ? 1 : 0;
        return v;
    }
    static Value userpointer(SQUserPointer p) {
        Value v;
        v._type = OT_USERPOINTER;
        v._unVal.pUserPointer = p;
        return v;
    }
    ~Value() {
        if (ISREFCOUNTED(_type)) sq_releaseobj(_unVal.pRefCounted);
    }
    Value& operator=(const Value& o) {
        SQObjectType ot = _type;
        SQObjectValue ov = _unVal;
        _type = o._type;
        _unVal = o._unVal;
        if (ISREFCOUNTED(_type)) ++_unVal.pRefCounted->refs;
        if (ISREFCOUNTED(ot)) sq_releaseobj(ov.pRefCounted);
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            SQObjectType ot = _type;
            SQObjectValue ov = _unVal;
            _type = o._type;
            _unVal = o._unVal;
            o._type = OT_NULL;
            o._unVal.nInteger = 0;
            if (ISREFCOUNTED(ot)) sq_releaseobj(ov.pRefCounted);
        }
        return *this;
    }
    void setInteger(SQInteger i) {
        if (ISREFCOUNTED(_type)) {
            *this = Value::integer(i);
            return;
        }
        _type = OT_INTEGER;
        _unVal.nInteger = i;
    }
    void setFloat(SQFloat f) {
        if (ISREFCOUNTED(_type)) {
            *this = Value::number(f);
            return;
        }
        _type = OT_FLOAT;
        _unVal.nInteger = 0;
        _unVal.fFloat = f;
    }
    void setBool(bool b) {
        if (ISREFCOUNTED(_type)) {
            *this = Value::boolean(b);
            return;
        }
        _type = OT_BOOL;
        _unVal.nInteger = b ? 1 : 0;
    }
    void setNull() {
        if (ISREFCOUNTED(_type)) {
            SQRefCounted* o = _unVal.pRefCounted;
            _type = OT_NULL;
            _unVal.nInteger = 0;
            sq_releaseobj(o);
            return;
        }
        _type = OT_NULL;
        _unVal.nInteger = 0;
    }
    SQObjectType type() const { return _type; }
    bool isNull() const { return _type == OT_NULL; }
    bool isNumeric() const { return (_type & SQOBJECT_NUMERIC) != 0; }
    SQInteger i() const { return _unVal.nInteger; }
    SQFloat f() const { return _unVal.fFloat; }
    SQRefCounted* ref() const { return _unVal.pRefCounted; }
    template <class T>
    T* as() const {
        return static_cast<T*>(_unVal.pRefCounted);
    }
    SQInteger toInteger() const { return _type == OT_FLOAT ? (SQInteger)_unVal.fFloat : _unVal.nInteger; }
    SQFloat toFloat() const { return _type == OT_INTEGER ? (SQFloat)_unVal.nInteger : _unVal.fFloat; }
    // Same type and same raw payload (identity; strings are interned).
    bool rawEquals(const Value& o) const { return _type == o._type && _unVal.nInteger == o._unVal.nInteger; }
};

// Truth of a value: null, false, 0 and 0.0 are false.
inline bool sq_isfalse(const SQObject& o) {
    switch (o._type) {
        case OT_NULL: return true;
        case OT_BOOL: return o._unVal.nBool == 0;
        case OT_INTEGER: return o._unVal.nInteger == 0;
        case OT_FLOAT: return o._unVal.fFloat == 0.0f;
        default: return false;
    }
}

const char* sq_typename(SQObjectType t);

// Reports references to the cycle collector.
class SQGCVisitor {
public:
    virtual ~SQGCVisitor() = default;
    virtual void visit(SQRefCounted* o) = 0;
    void visit(const SQObject& v) {
        if (ISREFCOUNTED(v._type)) visit(v._unVal.pRefCounted);
    }
};
