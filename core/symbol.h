// Interned names. Every identifier of every program maps to one Symbol for
// the whole process, so scopes compare names by pointer, never by text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brelk {

class Value;

struct Symbol {
    Symbol(std::string n, uint64_t bit) : name(std::move(n)), scope_bit(bit) {}
    std::string name;
    // The binding of this name in the one global table (owned reference,
    // managed by SymbolTable), or null when the global table lacks it.
    Value* global_value = nullptr;
    // How many tables other than the global one bind this name right now.
    // While none do, a lookup goes straight to the global binding instead of
    // walking the chain of scopes, which under dynamic scoping is as long as
    // the chain of calls.
    mutable uint32_t local_bindings = 0;
    // One of 64 bits, given out in turn: a table sums the bits of the names
    // bound along its chain, so a lookup can tell at once that no table on
    // its chain binds a name (see SymbolTable::get).
    const uint64_t scope_bit;
};

Symbol* intern(std::string_view name);

}  // namespace brelk
