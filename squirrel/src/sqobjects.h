// sqobjects.h - the heap object types: strings, tables, arrays, functions, classes, and the rest.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sqopcodes.h"
#include "sqvalue.h"

struct SQVM;

// ---- strings: immutable, interned per shared state, hash cached --------------------------------------
struct SQString final : SQRefCounted {
    static SQString* create(SQSharedState* ss, const char* s, SQInteger len, SQHash hash);
    ~SQString() override;
    static void operator delete(void* p) { ::operator delete(p); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    char* mutableData() { return reinterpret_cast<char*>(this + 1); }

    SQString* chain = nullptr;  // next string in the same intern bucket
    SQHash hash = 0;
    SQInteger len = 0;

private:
    explicit SQString(SQSharedState* ss) : SQRefCounted(ss, OT_STRING) {}
};

SQHash sq_hashstring(const char* s, SQInteger len);

// ---- tables: a chained scatter table in one power-of-two node array (free nodes taken from the
// end), so iteration order follows the classic Squirrel layout ---------------------------------------
struct SQTable final : SQRefCounted {
    struct Node {
        Value key;
        Value val;
        Node* next = nullptr;
    };
    SQTable(SQSharedState* ss, SQInteger sizeHint);
    ~SQTable() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override;

    Value* find(const SQObject& key) const;
    Value* findString(const SQString* key) const {
        const Node* n = &nodes[key->hash & (nodes.size() - 1)];
        do {
            if (n->key._unVal.pRefCounted == key && n->key._type == OT_STRING) return const_cast<Value*>(&n->val);
        } while ((n = n->next));
        return nullptr;
    }
    bool get(const SQObject& key, Value& out) const;
    // Sets an existing slot; false if the key is absent.
    bool set(const SQObject& key, const Value& val);
    void newSlot(const SQObject& key, const Value& val);
    bool remove(const SQObject& key);
    void clear();
    // Iteration: returns the next cursor (> 0) and fills key/val, or -1 at the end.
    SQInteger next(SQInteger cursor, Value& key, Value& val) const;
    SQTable* clone() const;
    SQInteger count() const { return used; }

    std::vector<Node> nodes;
    SQInteger used = 0;
    SQTable* delegate = nullptr;
    void setDelegate(SQTable* d);

private:
    void allocNodes(size_t n);
    void rehash(bool force);
    Node* lookup(const SQObject& key, SQHash h) const;
    Node* firstfree = nullptr;
};

// ---- arrays -------------------------------------------------------------------------------------------
struct SQArray final : SQRefCounted {
    SQArray(SQSharedState* ss, SQInteger size);
    ~SQArray() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override { values.clear(); }
    std::vector<Value> values;
};

// ---- function prototypes (compiled code) ---------------------------------------------------------------
struct SQLocalVarInfo {
    Value name;
    uint32_t startOp = 0;
    uint32_t endOp = 0;
    uint32_t pos = 0;
};

struct SQLineInfo {
    int line;
    uint32_t op;
};

struct SQFunctionProto final : SQRefCounted {
    explicit SQFunctionProto(SQSharedState* ss) : SQRefCounted(ss, OT_FUNCPROTO) {}
    std::vector<SQInstruction> code;
    std::vector<Value> literals;
    std::vector<Value> functions;
    std::vector<SQLocalVarInfo> localvarinfos;
    std::vector<SQLineInfo> lineinfos;
    std::vector<Value> parameters;   // names, 'this' first
    std::vector<Value> outerNames;   // free variable names
    Value name;
    Value sourcename;
    int nparams = 0;        // including 'this'
    int ndefaults = 0;      // trailing parameters with default values
    int stacksize = 0;
    bool varparams = false;
    bool generator = false;
    int lineAt(const SQInstruction* ip) const;
};

// ---- closures -------------------------------------------------------------------------------------------
struct SQClosure final : SQRefCounted {
    SQClosure(SQSharedState* ss, SQFunctionProto* proto);
    ~SQClosure() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override;
    SQFunctionProto* proto;
    std::vector<Value> outers;
    std::vector<Value> defaults;
    Value env;  // weak reference to a bound environment, or null
};

struct SQNativeClosure final : SQRefCounted {
    SQNativeClosure(SQSharedState* ss, SQFUNCTION fn);
    ~SQNativeClosure() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override;
    SQFUNCTION function;
    SQInteger nparamscheck = 0;
    std::vector<SQInteger> typecheck;
    std::vector<Value> outers;
    Value name;
    Value env;
};

// ---- generators -------------------------------------------------------------------------------------------
struct SQTrap {
    size_t frame;           // index of the frame in the call stack
    SQInteger stackbase;    // base of that frame
    const SQInstruction* handler;
    int target;             // register receiving the error
};

enum class SQGeneratorState { Suspended, Running, Dead };

struct SQGenerator final : SQRefCounted {
    SQGenerator(SQSharedState* ss, SQClosure* closure);
    ~SQGenerator() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override;
    Value closure;
    std::vector<Value> stack;     // the frame's registers while suspended
    std::vector<Value> vargs;
    std::vector<SQTrap> traps;    // frame-relative traps while suspended
    const SQInstruction* ip = nullptr;
    SQGeneratorState state = SQGeneratorState::Suspended;
};

// ---- classes and instances ------------------------------------------------------------------------------
enum SQMetaMethod {
    MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_UNM, MT_MODULO, MT_SET, MT_GET, MT_TYPEOF, MT_NEXTI, MT_CMP,
    MT_CALL, MT_CLONED, MT_NEWSLOT, MT_DELSLOT, MT_TOSTRING, MT_NEWMEMBER, MT_INHERITED, MT_LAST
};

struct SQClassMember {
    Value val;
    Value attrs;
};

// Member index encoding in SQClass::members: (index << 1) | isMethod.
struct SQClass final : SQRefCounted {
    SQClass(SQSharedState* ss, SQClass* base);
    ~SQClass() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override;
    bool get(const SQObject& key, Value& out) const;
    // Adds or replaces a member; false if the class is locked and the member is new.
    bool newSlot(const SQObject& key, const Value& val, bool isStatic);
    bool setExisting(const SQObject& key, const Value& val);
    void lock();
    SQInteger next(SQInteger cursor, Value& key, Value& val) const;

    SQClass* base = nullptr;
    SQTable* members;
    std::vector<SQClassMember> defaultvalues;
    std::vector<SQClassMember> methods;
    Value metamethods[MT_LAST];
    Value attributes;
    Value constructor;
    SQUserPointer typetag = nullptr;
    SQInteger udsize = 0;
    SQRELEASEHOOK hook = nullptr;
    bool locked = false;
};

struct SQInstance final : SQRefCounted {
    SQInstance(SQSharedState* ss, SQClass* cls);
    ~SQInstance() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override;
    bool get(const SQObject& key, Value& out) const;
    bool set(const SQObject& key, const Value& val);
    bool instanceOf(const SQClass* c) const;
    SQClass* cls;
    std::vector<Value> values;
    SQUserPointer userpointer = nullptr;
    SQRELEASEHOOK hook = nullptr;
    std::unique_ptr<std::max_align_t[]> udata;
    SQInteger udsize = 0;
};

// ---- weak references, userdata, threads -------------------------------------------------------------------
struct SQWeakRef final : SQRefCounted {
    explicit SQWeakRef(SQSharedState* ss) : SQRefCounted(ss, OT_WEAKREF) {}
    ~SQWeakRef() override;
    SQObject target{OT_NULL, {nullptr}};  // not counted
};

struct SQUserData final : SQRefCounted {
    SQUserData(SQSharedState* ss, SQInteger size);
    ~SQUserData() override;
    void traverse(SQGCVisitor& v) override;
    void clearRefs() override;
    SQTable* delegate = nullptr;
    SQUserPointer typetag = nullptr;
    SQRELEASEHOOK hook = nullptr;
    SQInteger size;
    std::unique_ptr<std::max_align_t[]> data;
};

// Returns a value as seen through containers: weak references read as their target.
inline const SQObject& sq_deref(const SQObject& v) {
    if (v._type == OT_WEAKREF) return static_cast<SQWeakRef*>(v._unVal.pRefCounted)->target;
    return v;
}
