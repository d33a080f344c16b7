// sqobjproto.cpp - the generic object protocol: indexing with delegation and metamethods,
// arithmetic and comparison on every type, conversion to text, cloning and iteration.
#include <cmath>
#include <cstdio>
#include <string>

#include "sqvm.h"

namespace {

char opChar(int op) {
    switch (op) {
        case OP_ADD: return '+';
        case OP_SUB: return '-';
        case OP_MUL: return '*';
        case OP_DIV: return '/';
        default: return '%';
    }
}

SQMetaMethod arithMeta(int op) {
    switch (op) {
        case OP_ADD: return MT_ADD;
        case OP_SUB: return MT_SUB;
        case OP_MUL: return MT_MUL;
        case OP_DIV: return MT_DIV;
        default: return MT_MODULO;
    }
}

}  // namespace

// Looks a key up on the value itself first: a table or instance slot, or an array element. When
// that misses, fallbackGet tries delegates and metamethods, and the root table is the last resort
// only when fetchRoot is set. Returns false on a plain miss without raising an error, so callers
// decide whether a miss is an error.
bool SQVM::get(const Value& self, const Value& key, Value& dest, bool raw, bool fetchRoot) {
    switch (self._type) {
        case OT_TABLE:
            if (self.as<SQTable>()->get(key, dest)) return true;
            break;
        case OT_ARRAY:
            // Only numeric keys index array elements. Any other key, such as a method name, drops
            // through to fallbackGet and so to the array delegate.
            if (key.isNumeric()) {
                SQInteger i = key.toInteger();
                auto& vals = self.as<SQArray>()->values;
                // An out-of-range numeric index ends the lookup here with false. It never reaches
                // the array delegate or the root table.
                if (i < 0 || i >= (SQInteger)vals.size()) return false;
                dest = sq_deref(vals[(size_t)i]);
                return true;
            }
            break;
        case OT_INSTANCE:
            if (self.as<SQInstance>()->get(key, dest)) return true;
            break;
        default: break;
    }
    if (fallbackGet(self, key, dest, raw)) return true;
    if (fetchRoot && roottable._type == OT_TABLE) return roottable.as<SQTable>()->get(key, dest);
    return false;
}

// Second stage of a lookup, chosen by type. Passing raw skips every shared per-type delegate table
// and every _get metamethod, leaving only the value's own members and explicit delegate chain.
bool SQVM::fallbackGet(const Value& self, const Value& key, Value& dest, bool raw) {
    switch (self._type) {
        case OT_CLASS:
            if (self.as<SQClass>()->get(key, dest)) return true;
            if (raw) return false;
            // A class first searches its own members, then the shared class delegate.
            return ss->classDelegate.as<SQTable>()->get(key, dest);
        case OT_TABLE:
        case OT_USERDATA: {
            SQTable* d = self._type == OT_TABLE ? self.as<SQTable>()->delegate : self.as<SQUserData>()->delegate;
            if (d) {
                Value dv(d);
                // Recursing through get with fetchRoot false searches the delegate, then its own
                // delegate via this function again, and so on down the chain. It never consults
                // the root table part way through.
                if (get(dv, key, dest, raw, false)) return true;
                if (raw) return false;
                Value mm;
                // The _get metamethod is looked up in the delegate, not in the table itself, and
                // is called with the original self and the key.
                if (d->get(ss->metanames[MT_GET], mm)) {
                    // A failing _get should count as a miss and not leave its error behind. So
                    // lasterror is restored and the lookup goes on to the shared table delegate.
                    Value saved = lasterror;
                    if (callMetaMethod(mm, self, &key, 1, dest)) return true;
                    lasterror = saved;
                }
            }
            // Userdata has no shared delegate, so it ends here with false.
            if (self._type == OT_TABLE && !raw) return ss->tableDelegate.as<SQTable>()->get(key, dest);
            return false;
        }
        case OT_ARRAY:
            if (raw) return false;
            return ss->arrayDelegate.as<SQTable>()->get(key, dest);
        case OT_STRING: {
            if (key.isNumeric()) {
                SQInteger i = key.toInteger();
                SQString* s = self.as<SQString>();
                if (i < 0 || i >= s->len) return false;
                // Indexing a string yields one byte as an integer, sign-extended through signed
                // char. For example, a byte of 0xFF yields -1, not 255.
                dest = Value::integer((SQInteger)(signed char)s->data()[i]);
                return true;
            }
            if (raw) return false;
            return ss->stringDelegate.as<SQTable>()->get(key, dest);
        }
        case OT_INSTANCE: {
            if (raw) return false;
            // For instances the _get metamethod comes from the class's metamethod array rather
            // than from a delegate table. The shared instance delegate is tried after it.
            Value mm = self.as<SQInstance>()->cls->metamethods[MT_GET];
            if (!mm.isNull()) {
                Value saved = lasterror;
                if (callMetaMethod(mm, self, &key, 1, dest)) return true;
                lasterror = saved;
            }
            return ss->instanceDelegate.as<SQTable>()->get(key, dest);
        }
        case OT_INTEGER:
        case OT_FLOAT:
        case OT_BOOL:
            if (raw) return false;
            return ss->numberDelegate.as<SQTable>()->get(key, dest);
        case OT_GENERATOR:
            if (raw) return false;
            return ss->generatorDelegate.as<SQTable>()->get(key, dest);
        case OT_CLOSURE:
        case OT_NATIVECLOSURE:
            if (raw) return false;
            return ss->closureDelegate.as<SQTable>()->get(key, dest);
        case OT_THREAD:
            if (raw) return false;
            return ss->threadDelegate.as<SQTable>()->get(key, dest);
        case OT_WEAKREF:
            if (raw) return false;
            return ss->weakrefDelegate.as<SQTable>()->get(key, dest);
        default: return false;
    }
}

// Assigns to an existing slot. Unlike newSlot it does not create keys, except in the root table
// when fetchRoot is set. Every failure path ends by raising an error, so a false return always
// carries an error.
bool SQVM::set(const Value& self, const Value& key, const Value& val, bool fetchRoot) {
    switch (self._type) {
        case OT_TABLE: {
            SQTable* t = self.as<SQTable>();
            // When the table's own set reports false, each delegate in the chain is tried in turn.
            // The first one that accepts the assignment wins.
            if (t->set(key, val)) return true;
            for (SQTable* d = t->delegate; d; d = d->delegate)
                if (d->set(key, val)) return true;
            Value mm;
            if (getMetaMethod(self, MT_SET, mm)) {
                Value args[2] = {key, val}, ignored;
                if (callMetaMethod(mm, self, args, 2, ignored)) return true;
                // A _set metamethod that exists but fails turns into an index error immediately.
                // The root table is not tried.
                return raiseIdxError(key);
            }
            break;
        }
        case OT_INSTANCE: {
            if (self.as<SQInstance>()->set(key, val)) return true;
            Value mm = self.as<SQInstance>()->cls->metamethods[MT_SET];
            if (!mm.isNull()) {
                Value args[2] = {key, val}, ignored;
                if (callMetaMethod(mm, self, args, 2, ignored)) return true;
                return raiseIdxError(key);
            }
            break;
        }
        case OT_ARRAY: {
            if (!key.isNumeric())
                return raiseError("indexing %s with %s", sq_typename(self._type), sq_typename(key._type));
            SQInteger i = key.toInteger();
            auto& vals = self.as<SQArray>()->values;
            // Arrays never grow through assignment. An index outside 0..size-1 raises an index
            // error instead.
            if (i < 0 || i >= (SQInteger)vals.size()) return raiseIdxError(key);
            vals[(size_t)i] = val;
            return true;
        }
        case OT_USERDATA: {
            Value mm;
            if (getMetaMethod(self, MT_SET, mm)) {
                Value args[2] = {key, val}, ignored;
                // A failing userdata _set is not turned into an error here. It falls through to
                // the root table attempt and then the index error.
                if (callMetaMethod(mm, self, args, 2, ignored)) return true;
            }
            break;
        }
        case OT_CLASS:
            // Classes only accept assignment to members that already exist. New members go through
            // newSlot.
            if (self.as<SQClass>()->setExisting(key, val)) return true;
            break;
        default: break;
    }
    if (fetchRoot && roottable._type == OT_TABLE && roottable.as<SQTable>()->set(key, val)) return true;
    return raiseIdxError(key);
}

// Creates a slot, the `<-` operator, and rejects a null key for every type. isStatic only matters
// for class members.
bool SQVM::newSlot(const Value& self, const Value& key, const Value& val, bool isStatic) {
    if (key._type == OT_NULL) return raiseError("null cannot be used as index");
    switch (self._type) {
        case OT_TABLE: {
            SQTable* t = self.as<SQTable>();
            Value mm;
            // _newslot is consulted only when the table has a delegate, the key is not already
            // present, and the delegate defines _newslot. In every other case the slot is written
            // directly into the table.
            if (t->delegate && !t->find(key) && t->delegate->get(ss->metanames[MT_NEWSLOT], mm)) {
                Value args[2] = {key, val}, ignored;
                return callMetaMethod(mm, self, args, 2, ignored);
            }
            t->newSlot(key, val);
            return true;
        }
        case OT_CLASS:
            // When the class refuses the new member, the error reports that the class has already
            // been instantiated.
            if (!self.as<SQClass>()->newSlot(key, val, isStatic))
                return raiseError("trying to modify a class that has already been instantiated");
            return true;
        case OT_INSTANCE: return raiseError("class instances do not support the new slot operator");
        default: return raiseError("indexing %s with %s", sq_typename(self._type), sq_typename(key._type));
    }
}

// Removes a key and returns the removed value in res. A _delslot metamethod on a table or userdata
// takes over completely, and its result becomes res.
bool SQVM::deleteSlot(const Value& self, const Value& key, Value& res) {
    switch (self._type) {
        case OT_TABLE:
        case OT_USERDATA: {
            Value mm;
            if (getMetaMethod(self, MT_DELSLOT, mm)) return callMetaMethod(mm, self, &key, 1, res);
            if (self._type == OT_USERDATA) return raiseError("cannot delete a slot from %s", sq_typename(self._type));
            SQTable* t = self.as<SQTable>();
            // The old value is fetched before removal so that it can be returned. A missing key
            // raises an index error instead of silently succeeding.
            if (!t->get(key, res)) return raiseIdxError(key);
            t->remove(key);
            return true;
        }
        case OT_INSTANCE:
        case OT_CLASS: return raiseError("cannot delete a slot from %s", sq_typename(self._type));
        default: return raiseError("attempt to delete a slot from a %s", sq_typename(self._type));
    }
}

// Joins two string values in the VM's scratch buffer and interns the result. Both operands must
// already be strings, and the length limit is checked by the caller, arith.
Value SQVM::stringConcat(const Value& a, const Value& b) {
    SQString* x = a.as<SQString>();
    SQString* y = b.as<SQString>();
    SQInteger n = x->len + y->len;
    char* buf = ss->scratch(n + 1);
    memcpy(buf, x->data(), (size_t)x->len);
    memcpy(buf + x->len, y->data(), (size_t)y->len);
    return Value(ss->intern(buf, n));
}

// Binary arithmetic for ADD, SUB, MUL, DIV and MOD. Any other op code is treated as modulo.
// Integer pairs come first, then mixed numbers, then string concatenation for '+', and finally a
// metamethod on the left operand.
bool SQVM::arith(int op, Value& dest, const Value& a, const Value& b) {
    // Type tags are combined with OR. The result equals OT_INTEGER for two integers, and clearing
    // the integer and float bits leaves zero for any mix of those two types.
    int mask = a._type | b._type;
    if (mask == OT_INTEGER) {
        SQInteger x = a.i(), y = b.i();
        switch (op) {
            // Integer add, subtract and multiply are done in uint64_t so that overflow wraps
            // around instead of being undefined. For example, the largest SQInteger plus 1 becomes
            // the smallest.
            case OP_ADD: dest = Value::integer((SQInteger)((uint64_t)x + (uint64_t)y)); return true;
            case OP_SUB: dest = Value::integer((SQInteger)((uint64_t)x - (uint64_t)y)); return true;
            case OP_MUL: dest = Value::integer((SQInteger)((uint64_t)x * (uint64_t)y)); return true;
            case OP_DIV:
                if (y == 0) return raiseError("division by zero");
                // Division by -1 is done as an unsigned negation because the smallest integer
                // divided by -1 does not fit. That case wraps back to the same value.
                dest = Value::integer(y == -1 ? (SQInteger)(0ULL - (uint64_t)x) : x / y);
                return true;
            default:
                if (y == 0) return raiseError("modulo by zero");
                // x % -1 is always 0. Answering it directly avoids the overflowing
                // smallest-integer % -1 case.
                dest = Value::integer(y == -1 ? 0 : x % y);
                return true;
        }
    }
    if ((mask & ~(OT_INTEGER | OT_FLOAT)) == 0) {
        SQFloat x = a.toFloat(), y = b.toFloat();
        switch (op) {
            case OP_ADD: dest = Value::number(x + y); return true;
            case OP_SUB: dest = Value::number(x - y); return true;
            case OP_MUL: dest = Value::number(x * y); return true;
            // Float division by zero is not checked. It follows IEEE rules, giving an infinity or
            // NaN.
            case OP_DIV: dest = Value::number(x / y); return true;
            default: dest = Value::number(std::fmod(x, y)); return true;
        }
    }
    // '+' with a string on either side converts both operands with toString and concatenates them.
    // For example, 1 + "a" gives "1a".
    if (op == OP_ADD && (a._type == OT_STRING || b._type == OT_STRING)) {
        Value sa, sb;
        if (!toString(a, sa) || !toString(b, sb)) return false;
        // The combined length is checked against maxStringLength before any buffer is taken.
        if (sa.as<SQString>()->len + sb.as<SQString>()->len > ss->maxStringLength) return raiseError("string too long");
        dest = stringConcat(sa, sb);
        return true;
    }
    // Only the left operand's metamethod is consulted: _add, _sub and the rest, picked by
    // arithMeta. The right operand is passed as the single argument.
    if (a._type == OT_TABLE || a._type == OT_USERDATA || a._type == OT_INSTANCE) {
        Value mm;
        if (getMetaMethod(a, arithMeta(op), mm)) {
            if (callMetaMethod(mm, a, &b, 1, dest)) return true;
        }
    }
    return raiseError("arith op %c on between '%s' and '%s'", opChar(op), sq_typename(a._type), sq_typename(b._type));
}

bool SQVM::negate(const Value& o, Value& dest) {
    switch (o._type) {
        // Integer negation also uses unsigned arithmetic, so negating the smallest integer wraps
        // to itself.
        case OT_INTEGER: dest = Value::integer((SQInteger)(0ULL - (uint64_t)o.i())); return true;
        case OT_FLOAT: dest = Value::number(-o.f()); return true;
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE: {
            Value mm;
            if (getMetaMethod(o, MT_UNM, mm)) return callMetaMethod(mm, o, nullptr, 0, dest);
            break;
        }
        default: break;
    }
    return raiseError("attempt to negate a %s", sq_typename(o._type));
}

// Used for == and !=. It never calls metamethods or raises errors.
bool SQVM::isEqual(const Value& a, const Value& b) {
    if (a._type == b._type) {
        if (a._type == OT_FLOAT) return a.f() == b.f();
        // For every same type except float, the raw payload word is compared. Reference values are
        // therefore equal only when that word matches.
        return a._unVal.nInteger == b._unVal.nInteger;
    }
    // Mixed integer and float compare as floats, so 1 == 1.0 is true.
    if (a.isNumeric() && b.isNumeric()) return a.toFloat() == b.toFloat();
    return false;
}

// Three-way comparison into result, which is negative, zero or positive. Returns false only after
// an error has been raised, by _cmp or for incomparable types.
bool SQVM::compare(const Value& a, const Value& b, SQInteger& result) {
    SQObjectType t1 = a._type, t2 = b._type;
    if (t1 == t2) {
        switch (t1) {
            case OT_STRING: {
                SQString* x = a.as<SQString>();
                SQString* y = b.as<SQString>();
                if (x == y) {
                    result = 0;
                    return true;
                }
                size_t n = (size_t)std::min(x->len, y->len);
                int c = memcmp(x->data(), y->data(), n);
                // Equal prefixes are decided by length. For example, "ab" against "abc" compares 2
                // equal bytes, then the shorter string gives -1.
                result = c != 0 ? c : (x->len < y->len ? -1 : x->len > y->len ? 1 : 0);
                return true;
            }
            case OT_INTEGER: result = a.i() < b.i() ? -1 : a.i() > b.i() ? 1 : 0; return true;
            case OT_FLOAT: result = a.f() < b.f() ? -1 : a.f() > b.f() ? 1 : 0; return true;
            // false sorts before true.
            case OT_BOOL: result = (SQInteger)a._unVal.nBool - (SQInteger)b._unVal.nBool; return true;
            case OT_NULL: result = 0; return true;
            case OT_TABLE:
            case OT_USERDATA:
            case OT_INSTANCE: {
                Value mm;
                if (getMetaMethod(a, MT_CMP, mm)) {
                    Value r;
                    if (!callMetaMethod(mm, a, &b, 1, r)) return false;
                    // An integer result from _cmp is passed through as it is. A float result is
                    // reduced to its sign, and any other type raises an error.
                    if (r._type == OT_INTEGER) result = r.i();
                    else if (r._type == OT_FLOAT) result = r.f() < 0 ? -1 : r.f() > 0 ? 1 : 0;
                    else return raiseError("_cmp must return an integer");
                    return true;
                }
                // Without _cmp, tables, userdata and instances fall through to the payload
                // ordering below.
                [[fallthrough]];
            }
            default:
                // Same-type values without a natural order are ordered by their payload read as
                // unsigned. This gives an order that does not depend on content.
                if (a._unVal.nInteger == b._unVal.nInteger) result = 0;
                else result = (uint64_t)a._unVal.nInteger < (uint64_t)b._unVal.nInteger ? -1 : 1;
                return true;
        }
    }
    if (a.isNumeric() && b.isNumeric()) {
        SQFloat x = a.toFloat(), y = b.toFloat();
        result = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    // null sorts before any other type it is compared with.
    if (t1 == OT_NULL) {
        result = -1;
        return true;
    }
    if (t2 == OT_NULL) {
        result = 1;
        return true;
    }
    return raiseCompareError(a, b);
}

// Evaluates one comparison kind to a bool. EQ and NE use isEqual, and all other kinds go through
// compare.
bool SQVM::cmpOp(int kind, const Value& a, const Value& b, bool& res) {
    if (kind == CMP_EQ) {
        res = isEqual(a, b);
        return true;
    }
    if (kind == CMP_NE) {
        res = !isEqual(a, b);
        return true;
    }
    // When a float is involved, the operators are applied directly so that NaN makes every
    // ordering false. Through compare, NaN <= 1 would get result 0 and come out true.
    if (a.isNumeric() && b.isNumeric() && (a._type == OT_FLOAT || b._type == OT_FLOAT)) {
        SQFloat x = a.toFloat(), y = b.toFloat();
        switch (kind) {
            case CMP_LT: res = x < y; break;
            case CMP_LE: res = x <= y; break;
            case CMP_GT: res = x > y; break;
            default: res = x >= y; break;
        }
        return true;
    }
    SQInteger r;
    if (!compare(a, b, r)) return false;
    switch (kind) {
        case CMP_LT: res = r < 0; break;
        case CMP_LE: res = r <= 0; break;
        case CMP_GT: res = r > 0; break;
        default: res = r >= 0; break;
    }
    return true;
}

// Converts any value to a string value. Only a _tostring metamethod that fails can make this
// false, and a _tostring result that is not a string falls back to the default address text.
bool SQVM::toString(const Value& o, Value& dest) {
    char buf[96];
    switch (o._type) {
        case OT_STRING: dest = o; return true;
        case OT_INTEGER: {
            // decimal digits without going through printf
            char* end = buf + sizeof buf;
            char* p = end;
            // The magnitude is taken in unsigned arithmetic, so the smallest integer converts
            // without overflow. For example, -5 gives u = 5, the digit '5' is written, then '-' is
            // put in front.
            uint64_t u = o.i() < 0 ? 0ULL - (uint64_t)o.i() : (uint64_t)o.i();
            do {
                *--p = (char)('0' + u % 10);
                u /= 10;
            } while (u);
            if (o.i() < 0) *--p = '-';
            dest = Value(ss->intern(p, end - p));
            return true;
        }
        // Floats use %g, so 1.0 prints as "1" and large values switch to exponent form.
        case OT_FLOAT: snprintf(buf, sizeof buf, "%g", (double)o.f()); break;
        case OT_BOOL: dest = ss->str(o._unVal.nBool ? "true" : "false"); return true;
        case OT_NULL: dest = ss->str("null"); return true;
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE: {
            Value mm;
            if (getMetaMethod(o, MT_TOSTRING, mm)) {
                Value r;
                if (callMetaMethod(mm, o, nullptr, 0, r) && r._type == OT_STRING) {
                    dest = r;
                    return true;
                }
            }
            // Without a usable _tostring, the text is the type name and the object's address.
            snprintf(buf, sizeof buf, "(%s : 0x%p)", sq_typename(o._type), (void*)o.ref());
            break;
        }
        default: snprintf(buf, sizeof buf, "(%s : 0x%p)", sq_typename(o._type), (void*)o.ref()); break;
    }
    dest = ss->str(buf);
    return true;
}

// A _typeof metamethod on a table, userdata or instance replaces the built-in type name. Its
// result is returned unchecked.
bool SQVM::typeOf(const Value& o, Value& dest) {
    if (o._type == OT_TABLE || o._type == OT_USERDATA || o._type == OT_INSTANCE) {
        Value mm;
        if (getMetaMethod(o, MT_TYPEOF, mm)) return callMetaMethod(mm, o, nullptr, 0, dest);
    }
    dest = ss->str(sq_typename(o._type));
    return true;
}

// Shallow copy: element and slot values are copied, not the objects they refer to. Tables and
// instances then get a chance to run _cloned on the copy.
bool SQVM::clone(const Value& o, Value& dest) {
    switch (o._type) {
        case OT_TABLE: dest = Value(o.as<SQTable>()->clone()); break;
        case OT_ARRAY: {
            // Arrays copy their value vector and return before the _cloned step, so arrays never
            // trigger it.
            SQArray* a = new SQArray(ss, 0);
            a->values = o.as<SQArray>()->values;
            dest = Value(a);
            return true;
        }
        case OT_INSTANCE: {
            SQInstance* src = o.as<SQInstance>();
            // The copy shares the original's class, and only the per-instance values are
            // duplicated.
            SQInstance* n = new SQInstance(ss, src->cls);
            n->values = src->values;
            dest = Value(n);
            break;
        }
        default: return raiseError("cloning a %s", sq_typename(o._type));
    }
    Value mm;
    if (getMetaMethod(dest, MT_CLONED, mm)) {
        Value ignored;
        // _cloned is called on the new object with the original as its argument. Its result is
        // discarded, but its failure fails the clone.
        if (!callMetaMethod(mm, dest, &o, 1, ignored)) return false;
    }
    return true;
}

// Backs the `in` operator. It is a raw lookup without the root table, so shared delegates and _get
// are ignored, and types outside the listed set always answer false.
bool SQVM::exists(const Value& self, const Value& key) {
    Value dest;
    switch (self._type) {
        case OT_TABLE:
        case OT_ARRAY:
        case OT_INSTANCE:
        case OT_CLASS:
        case OT_STRING:
        case OT_USERDATA: return get(self, key, dest, true, false);
        default: return false;
    }
}

// Advances one foreach step. regs holds three consecutive registers: key, value and iterator
// state. done is set when the sequence is exhausted, and a false return always comes with a raised
// error.
bool SQVM::foreachNext(const Value& container, Value* regs, bool& done) {
    done = false;
    Value& key = regs[0];
    Value& val = regs[1];
    Value& iter = regs[2];
    switch (container._type) {
        case OT_TABLE: {
            // An iterator register that is not an integer, such as the initial null, starts at
            // position 0. next returns the following cursor, or a negative value at the end.
            SQInteger cursor = iter._type == OT_INTEGER ? iter.i() : 0;
            SQInteger r = container.as<SQTable>()->next(cursor, key, val);
            if (r < 0) done = true;
            else iter.setInteger(r);
            return true;
        }
        case OT_ARRAY: {
            SQInteger i = iter._type == OT_INTEGER ? iter.i() : 0;
            auto& vals = container.as<SQArray>()->values;
            // The bound is rechecked on every step, so the loop follows the array's current size.
            if (i >= (SQInteger)vals.size()) {
                done = true;
                return true;
            }
            key.setInteger(i);
            val = sq_deref(vals[(size_t)i]);
            iter.setInteger(i + 1);
            return true;
        }
        case OT_CLASS: {
            SQInteger cursor = iter._type == OT_INTEGER ? iter.i() : 0;
            SQInteger r = container.as<SQClass>()->next(cursor, key, val);
            if (r < 0) done = true;
            else iter.setInteger(r);
            return true;
        }
        case OT_STRING: {
            SQInteger i = iter._type == OT_INTEGER ? iter.i() : 0;
            SQString* s = container.as<SQString>();
            if (i >= s->len) {
                done = true;
                return true;
            }
            key.setInteger(i);
            // Each step yields the byte index as key and the sign-extended byte as value, the same
            // as string indexing in fallbackGet.
            val.setInteger((SQInteger)(signed char)s->data()[i]);
            iter.setInteger(i + 1);
            return true;
        }
        case OT_GENERATOR: {
            SQGenerator* g = container.as<SQGenerator>();
            if (g->state == SQGeneratorState::Dead) {
                done = true;
                return true;
            }
            // A generator that is currently running, for example one iterating itself, cannot be
            // resumed and raises an error.
            if (g->state == SQGeneratorState::Running) return raiseError("cannot iterate a generator");
            Value res;
            bool yielded;
            Value hold = container;
            if (!resumeGenerator(g, res, yielded)) return false;
            // A resume that finishes without yielding ends the loop. Its result is not delivered
            // as a value.
            if (!yielded) {
                done = true;
                return true;
            }
            // Keys for generators just count the yields from 0, using the iterator register.
            SQInteger i = iter._type == OT_INTEGER ? iter.i() : 0;
            key.setInteger(i);
            val = std::move(res);
            iter.setInteger(i + 1);
            return true;
        }
        case OT_INSTANCE:
        case OT_USERDATA: {
            Value mm;
            if (getMetaMethod(container, MT_NEXTI, mm)) {
                Value idx;
                // _nexti receives the previous index, null on the first step. A null result ends
                // the loop, and any other result becomes both the key and the next iterator state.
                Value prev = iter;
                if (!callMetaMethod(mm, container, &prev, 1, idx)) return raiseError("_nexti failed");
                if (idx.isNull()) {
                    done = true;
                    return true;
                }
                Value v;
                // The value for each index is fetched through the normal get, so delegates and
                // _get take part.
                if (!get(container, idx, v, false, false)) return raiseError("_nexti returned an invalid idx");
                key = idx;
                val = v;
                iter = idx;
                return true;
            }
            if (container._type == OT_INSTANCE) {
                // without _nexti an instance iterates its class members with its own values
                SQInstance* in = container.as<SQInstance>();
                SQInteger cursor = iter._type == OT_INTEGER ? iter.i() : 0;
                Value k, idx;
                // The members table is walked only for its keys. The values come from the instance
                // itself through in->get.
                SQInteger r = in->cls->members->next(cursor, k, idx);
                if (r < 0) {
                    done = true;
                    return true;
                }
                in->get(k, val);
                key = k;
                iter.setInteger(r);
                return true;
            }
            break;
        }
        default: break;
    }
    return raiseError("cannot iterate %s", sq_typename(container._type));
}
